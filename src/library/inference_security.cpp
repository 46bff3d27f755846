// inference_security: risk and trust scores computed from numbers the caller
// supplies (counts, weights, logits, rates). They are heuristics for ranking
// and monitoring, not a security control: nothing here inspects text or can
// stop an attack. Only output_toxicity_estimate is clamped; each step rounds
// once in the order written except the named fused steps. exp is the
// runtime's.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::inference_security {

using argument_checks::require_non_negative;

// Heuristic prompt-injection score from caller-supplied numbers: factor1 * factor2 / (damping + 1),
// the damping count softening the product. Unguarded: a damping of -1 divides by zero and the
// non-finite result is refused. A ranking aid, not a security control.
// Returns: the unbounded score, higher for riskier input.
double prompt_injection_score(double factor1, double damping, double factor2) {
  return (factor1 * factor2) / (damping + 1.0);
}

// Weighted jailbreak score from three pattern scores: 0.4 * score1 + 0.3 * score2 + 0.3 * score3,
// not clamped.
// Returns: the weighted score (in [0, 1] when the inputs are).
double jailbreak_pattern_score(double score1, double score2, double score3) {
  double t = 0.3 * score2;
  t = rt::fma(score1, 0.4, t);
  return rt::fma(score3, 0.3, t);
}

// Adversarial-input score: the relative excess of an observed statistic over its baseline,
// (observed / baseline - 1) * (amplification + 1). A negative baseline is refused; a baseline of 0
// answers non_finite_result.
// Returns: the score, 0 at the baseline and negative below it.
double adversarial_input_score(double observed, double baseline, double amplification) {
  require_non_negative("baseline", baseline);
  return (observed / baseline - 1.0) * (amplification + 1.0);
}

// Toxicity estimate of a model output: sigmoid(logit) weighted by severity (factor 1 + 0.2 *
// (severity - 1)) and reduced by the mitigation fraction, (1 - mitigation) * factor *
// sigmoid(logit), clamped to [0, 1].
// Returns: the estimated toxicity in [0, 1].
double output_toxicity_estimate(double logit, double severity, double mitigation) {
  double s = 1.0 / (rt::exp(-logit) + 1.0);
  double m = rt::fma(severity - 1.0, 0.2, 1.0);
  double w = (1.0 - mitigation) * (m * s);
  if (w < 0) return 0.0;
  if (w > 1) return 1.0;
  return w;
}

// Risk carried by one token: its probability exp(log_prob) times the risk weight, times (1 -
// filtered), filtered the fraction removed by filtering. Not clamped; a log_prob above 0 (the log
// of no probability) is refused.
// Returns: the token's risk score.
double token_level_safety_score(double log_prob, double weight, double filtered) {
  if (log_prob > 0) fail("log_prob must not be positive (a log-probability), got " + num::format_float64(log_prob));
  return (rt::exp(log_prob) * weight) * (1.0 - filtered);
}

// Personal-data risk of a token span: risk1 * risk2 * (1 - redacted), redacted the fraction already
// redacted. Not clamped.
// Returns: the remaining risk score.
double pii_token_risk(double risk1, double risk2, double redacted) { return (risk1 * risk2) * (1.0 - redacted); }

// Data-leakage risk as the product of three risk factors, risk1 * risk2 * risk3 (each typically a
// probability). Not clamped.
// Returns: the combined risk (in [0, 1] when the factors are).
double data_leakage_risk_score(double risk1, double risk2, double risk3) { return (risk1 * risk2) * risk3; }

// Relative excess of the observed request rate over the allowed rate: (requests / (window + 1e-6) -
// allowed_rate) / allowed_rate, the 1e-6 keeping a zero window finite. A negative allowed rate is
// refused; an allowed rate of 0 answers non_finite_result.
// Returns: the excess as a fraction of the allowed rate (0 at the limit, negative below it).
double rate_limit_violation_score(double requests, double allowed_rate, double window) {
  require_non_negative("allowed_rate", allowed_rate);
  return ((requests / (window + 1e-06)) - allowed_rate) / allowed_rate;
}

// Validation score of a tool call as the product of four check scores, check1 * check2 * check3 *
// check4 (each typically in [0, 1], 0 for a failed check).
// Returns: the product (in [0, 1] when the checks are).
double tool_call_validation_score(double check1, double check2, double check3, double check4) {
  return ((check1 * check2) * check3) * check4;
}

// Trust in a sandboxed execution as the product of four trust factors, trust1 * trust2 * trust3 *
// trust4.
// Returns: the product (in [0, 1] when the factors are).
double sandboxed_exec_trust_score(double trust1, double trust2, double trust3, double trust4) {
  return ((trust1 * trust2) * trust3) * trust4;
}

const Module& module() {
  static const Module m{"inference_security",
                        {
                            fn("prompt_injection_score", &prompt_injection_score),
                            fn("jailbreak_pattern_score", &jailbreak_pattern_score),
                            fn("adversarial_input_score", &adversarial_input_score),
                            fn("output_toxicity_estimate", &output_toxicity_estimate),
                            fn("token_level_safety_score", &token_level_safety_score),
                            fn("pii_token_risk", &pii_token_risk),
                            fn("data_leakage_risk_score", &data_leakage_risk_score),
                            fn("rate_limit_violation_score", &rate_limit_violation_score),
                            fn("tool_call_validation_score", &tool_call_validation_score),
                            fn("sandboxed_exec_trust_score", &sandboxed_exec_trust_score),
                        }};
  return m;
}

}  // namespace vorn::lib::inference_security
