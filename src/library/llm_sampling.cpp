// Module llm_sampling: closed-form rules of next-token selection, one logit,
// token or beam per call. Token ids and counts are plain Float64 values.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::llm_sampling {

// A temperature at or below zero sharpens to a near-greedy logit.
double temperature_scale(double logit, double temperature) {
  if (temperature > 0) return logit / temperature;
  return logit * 1e9;
}

double top_k_threshold(double value) { return value; }

// 1 keeps the token: the mass before it is still below top_p.
double top_p_cumulative([[maybe_unused]] double probability, double cumulative, double top_p) {
  return cumulative < top_p ? 1.0 : 0.0;
}

double greedy_token_id(double best_logit, double logit, double token_id) {
  return best_logit <= logit ? token_id : -1.0;
}

double beam_score_update(double score, double log_prob) { return score + log_prob; }

double repetition_penalty_scale(double logit, double penalty, double count) {
  if (count <= 0 || penalty <= 0) return logit;
  return logit > 0 ? logit / penalty : logit * penalty;
}

// e^(exponent ln base) for a positive base, 1 otherwise; no whole-number case.
double pow_approx(double base, double exponent) {
  if (base <= 0) return 1.0;
  return rt::pow_exp_ln(base, exponent);
}

double length_penalty(double score, double length, double alpha) {
  const double lp = pow_approx((length + 5) / 6, alpha);
  return lp > 0 ? score / lp : score;
}

double min_p_threshold(double max_probability, double min_p) { return max_probability * min_p; }

double typical_p_score(double log_prob, double entropy) { return std::fabs(log_prob + entropy); }

// logit - count * frequency_penalty with the exact product, then the
// presence penalty once the token has occurred.
double token_frequency_penalty(double logit, double count, double frequency_penalty, double presence_penalty) {
  const double penalised = rt::fma(-count, frequency_penalty, logit);
  return count > 0 ? penalised - presence_penalty : penalised;
}

const Module& module() {
  static const Module m{"llm_sampling", {
      fn("temperature_scale", &temperature_scale),
      fn("top_k_threshold", &top_k_threshold),
      fn("top_p_cumulative", &top_p_cumulative),
      fn("greedy_token_id", &greedy_token_id),
      fn("beam_score_update", &beam_score_update),
      fn("repetition_penalty_scale", &repetition_penalty_scale),
      fn("length_penalty", &length_penalty),
      fn("pow_approx", &pow_approx),
      fn("min_p_threshold", &min_p_threshold),
      fn("typical_p_score", &typical_p_score),
      fn("token_frequency_penalty", &token_frequency_penalty),
  }};
  return m;
}

}  // namespace vorn::lib::llm_sampling
