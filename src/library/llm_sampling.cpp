// Module llm_sampling: closed-form rules of next-token selection, one logit,
// token or beam per call. Token ids and counts are plain Float64 values.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::llm_sampling {

namespace {

// A probability or probability cut lies in [0, 1].
void require_probability(const char* name, double p) {
  if (!(p >= 0 && p <= 1)) fail(std::string(name) + " = " + num::format_float64(p) + " is outside [0, 1]");
}

}  // namespace

// Temperature scaling of one logit, logit / temperature. A temperature of 0 (greedy selection)
// scales without bound (non_finite_result); a negative one is refused.
// Returns: the scaled logit.
double temperature_scale(double logit, double temperature) {
  if (temperature < 0) fail("temperature must not be negative, got " + num::format_float64(temperature));
  return logit / temperature;
}

// Top-k cut-off of a sampling step: the caller passes the k-th largest logit (or probability) and
// gets it back as the threshold; tokens below it are dropped.
// Returns: the value unchanged.
double top_k_threshold(double value) { return value; }

// Nucleus (top-p) keep test for a token in descending-probability order: kept while the probability
// mass before it, cumulative, is below top_p. The probability argument is accepted but not used; a
// top_p outside [0, 1] is refused.
// Returns: 1.0 to keep the token, 0.0 to drop it.
double top_p_cumulative([[maybe_unused]] double probability, double cumulative, double top_p) {
  require_probability("top_p", top_p);
  return cumulative < top_p ? 1.0 : 0.0;
}

// One step of a greedy argmax scan: answers token_id when logit is at least best_logit (ties go to
// the later token), else -1.
// Returns: the token id as a Float64, or -1.0 when the token is not the best.
double greedy_token_id(double best_logit, double logit, double token_id) {
  return best_logit <= logit ? token_id : -1.0;
}

// Beam search score update, the running log-probability score plus the new token's log_prob.
// Returns: the updated beam score.
double beam_score_update(double score, double log_prob) { return score + log_prob; }

// Repetition penalty (CTRL style) for a token already generated: a positive logit is divided by the
// penalty, a zero or negative one multiplied by it. A count of 0 (not generated yet) leaves the
// logit unchanged; a negative count is refused, and so is a penalty at or below 0 for a generated
// token.
// Returns: the penalised logit.
double repetition_penalty_scale(double logit, double penalty, double count) {
  argument_checks::require_non_negative("count", count);
  if (count <= 0) return logit;
  if (!(penalty > 0)) fail("penalty must be positive, got " + num::format_float64(penalty));
  return logit > 0 ? logit / penalty : logit * penalty;
}

// Power base^exponent as exp(exponent ln base) with the runtime's functions (no exact whole-number
// case). A negative base takes a whole-number exponent with its sign, -exp(exponent ln |base|) for
// an odd one, and a zero base answers 0.0 for a positive exponent and 1.0 for 0. Zero to a negative
// power is unbounded (non_finite_result); a negative base to a fractional power has no real value
// and is refused.
// Returns: base raised to exponent.
double pow_approx(double base, double exponent) {
  if (base > 0) return rt::pow_exp_ln(base, exponent);
  if (base == 0) return argument_checks::power_of_zero(exponent);
  argument_checks::require_real_power(base, exponent);
  const double m = rt::pow_exp_ln(-base, exponent);
  return std::fmod(exponent, 2.0) != 0 ? -m : m;
}

// Beam score normalised by the GNMT length penalty, score / ((length + 5) / 6)^alpha, the power as
// `llm_sampling.pow_approx` takes it for a positive base. A length at or below -5, which makes the
// base non-positive, is refused; a penalty that underflows to 0 answers non_finite_result.
// Returns: the length-normalised score.
double length_penalty(double score, double length, double alpha) {
  const double base = (length + 5) / 6;
  if (!(base > 0)) fail("length must be above -5, got " + num::format_float64(length));
  return score / rt::pow_exp_ln(base, alpha);
}

// Min-p sampling threshold, max_probability * min_p: tokens whose probability is below it are
// dropped. A max_probability or min_p outside [0, 1] is refused.
// Returns: the probability threshold.
double min_p_threshold(double max_probability, double min_p) {
  require_probability("max_probability", max_probability);
  require_probability("min_p", min_p);
  return max_probability * min_p;
}

// Locally typical sampling score of a token, |log_prob + entropy|: how far its surprisal -log_prob
// is from the distribution's entropy (natural-log units). Smaller is more typical.
// Returns: the absolute deviation from the entropy.
double typical_p_score(double log_prob, double entropy) { return std::fabs(log_prob + entropy); }

// Frequency and presence penalties (OpenAI style) on one logit: logit - count * frequency_penalty,
// minus presence_penalty once when count > 0. A negative count is refused.
// Returns: the penalised logit.
//
// logit - count * frequency_penalty with the exact product, then the presence penalty once the
// token has occurred.
double token_frequency_penalty(double logit, double count, double frequency_penalty, double presence_penalty) {
  argument_checks::require_non_negative("count", count);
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
