// generation_loop: per-token rules of a sampling loop. Acceptance and stop
// tests answer exactly 1.0 or 0.0; flags compare with 0.5.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::generation_loop {

namespace {
double truth(bool b) { return b ? 1.0 : 0.0; }
}  // namespace

// A temperature of zero or below sharpens by 1e9 instead of dividing.
double temperature_logit_scale(double logit, double temperature) {
  return temperature > 0 ? logit / temperature : logit * 1e9;
}

double top_k_accept(double rank, double top_k) { return truth(rank <= top_k); }

// prob is decoded (and must be finite) but plays no part.
double top_p_cumulative_accept(double cumulative_prob, [[maybe_unused]] double prob, double top_p) {
  return truth(cumulative_prob < top_p);
}

double min_p_accept(double prob, double max_prob, double min_p) { return truth(min_p * max_prob <= prob); }

// Sign-aware: positive logits are divided, zero and negative ones multiplied.
double repetition_penalty_logit(double logit, double penalty, double seen) {
  if (penalty <= 0 || seen < 0.5) return logit;
  return logit <= 0 ? logit * penalty : logit / penalty;
}

double presence_penalty_logit(double logit, double penalty, double present) {
  return present < 0.5 ? logit : logit - penalty;
}

double frequency_penalty_logit(double logit, double penalty, double count) { return rt::fma(-penalty, count, logit); }

double eos_stop_score(double eos_prob, double threshold) { return truth(threshold <= eos_prob); }

double eta_sampling_accept(double prob, double entropy, double epsilon) {
  return truth(epsilon * rt::exp(entropy * -0.5) <= prob);
}

double typical_sampling_accept(double log_prob, double entropy, double tau) {
  return truth(std::fabs((-log_prob) - entropy) <= tau);
}

const Module& module() {
  static const Module m{"generation_loop",
                        {
                            fn("temperature_logit_scale", &temperature_logit_scale),
                            fn("top_k_accept", &top_k_accept),
                            fn("top_p_cumulative_accept", &top_p_cumulative_accept),
                            fn("min_p_accept", &min_p_accept),
                            fn("repetition_penalty_logit", &repetition_penalty_logit),
                            fn("presence_penalty_logit", &presence_penalty_logit),
                            fn("frequency_penalty_logit", &frequency_penalty_logit),
                            fn("eos_stop_score", &eos_stop_score),
                            fn("eta_sampling_accept", &eta_sampling_accept),
                            fn("typical_sampling_accept", &typical_sampling_accept),
                        }};
  return m;
}

}  // namespace vorn::lib::generation_loop
