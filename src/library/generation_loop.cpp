// generation_loop: per-token rules of a sampling loop. Acceptance and stop
// tests answer exactly 1.0 or 0.0; flags compare with 0.5. A probability
// outside [0, 1] (a log-probability above 0) or a negative count is refused.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::generation_loop {

namespace {
double truth(bool b) { return b ? 1.0 : 0.0; }

void require_probability(const char* name, double p) {
  if (!(p >= 0 && p <= 1)) fail(std::string(name) + " must lie in [0, 1], got " + num::format_float64(p));
}
}  // namespace

// Temperature scaling of a logit before softmax sampling, logit / temperature. A temperature of 0
// (greedy decoding) scales without bound (non_finite_result); a negative one is refused.
// Returns: the scaled logit.
double temperature_logit_scale(double logit, double temperature) {
  if (temperature < 0) fail("temperature must not be negative, got " + num::format_float64(temperature));
  return logit / temperature;
}

// Top-k filter test for a token: kept when its rank (1-based, 1 the most likely) is at most top_k.
// Returns: 1.0 when rank <= top_k, else 0.0.
double top_k_accept(double rank, double top_k) { return truth(rank <= top_k); }

// Nucleus (top-p) filter test for a token: kept while the cumulative probability of the tokens
// ranked before it is below top_p. The token's own prob takes no part; each of the three must lie
// in [0, 1].
// Returns: 1.0 when cumulative_prob < top_p, else 0.0.
double top_p_cumulative_accept(double cumulative_prob, double prob, double top_p) {
  require_probability("cumulative_prob", cumulative_prob);
  require_probability("prob", prob);
  require_probability("top_p", top_p);
  return truth(cumulative_prob < top_p);
}

// Min-p filter test: a token is kept when its probability is at least min_p times the largest token
// probability. Each of the three must lie in [0, 1].
// Returns: 1.0 when prob >= min_p * max_prob, else 0.0.
double min_p_accept(double prob, double max_prob, double min_p) {
  require_probability("prob", prob);
  require_probability("max_prob", max_prob);
  require_probability("min_p", min_p);
  return truth(min_p * max_prob <= prob);
}

// Repetition penalty on a token already generated (seen flag at least 0.5): a positive logit is
// divided by the penalty and a zero or negative one multiplied by it, so both move toward less
// likely. Unseen tokens keep the logit; a penalty at or below 0 is refused for a seen one.
// Returns: the penalised logit.
double repetition_penalty_logit(double logit, double penalty, double seen) {
  if (seen < 0.5) return logit;
  if (penalty <= 0) fail("penalty must be positive, got " + num::format_float64(penalty));
  return logit <= 0 ? logit * penalty : logit / penalty;
}

// Presence penalty: subtracts the penalty once from the logit of a token that has appeared (present
// flag at least 0.5), whatever its count.
// Returns: logit - penalty when present, else logit.
double presence_penalty_logit(double logit, double penalty, double present) {
  return present < 0.5 ? logit : logit - penalty;
}

// Frequency penalty: subtracts penalty times the number of times the token has appeared (a
// negative count is refused).
// Returns: logit - penalty * count.
double frequency_penalty_logit(double logit, double penalty, double count) {
  argument_checks::require_non_negative("count", count);
  return rt::fma(-penalty, count, logit);
}

// Stop test of the generation loop: stop when the end-of-sequence probability reaches the
// threshold. An eos_prob outside [0, 1] is refused.
// Returns: 1.0 when eos_prob >= threshold, else 0.0.
double eos_stop_score(double eos_prob, double threshold) {
  require_probability("eos_prob", eos_prob);
  return truth(threshold <= eos_prob);
}

// Eta-sampling filter test: a token is kept when its probability is at least epsilon * e^(-entropy
// / 2), the cut-off shrinking as the distribution's entropy (nats) grows. A prob outside [0, 1] is
// refused.
// Returns: 1.0 when kept, else 0.0.
double eta_sampling_accept(double prob, double entropy, double epsilon) {
  require_probability("prob", prob);
  return truth(epsilon * rt::exp(entropy * -0.5) <= prob);
}

// Locally typical sampling filter test: a token is kept when its surprisal -log_prob lies within
// tau of the distribution's entropy (both in nats). A log_prob above 0 (a probability above 1) is
// refused.
// Returns: 1.0 when |-log_prob - entropy| <= tau, else 0.0.
double typical_sampling_accept(double log_prob, double entropy, double tau) {
  if (log_prob > 0) fail("log_prob must not be above 0, got " + num::format_float64(log_prob));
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
