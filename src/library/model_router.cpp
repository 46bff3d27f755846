// Module model_router: scores for routing requests among served models.
// exp is the runtime's; a zero or negative divisor is refused.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::model_router {

using argument_checks::require_positive;

// Capability match of a model for a request: max(0, a * b) (such as capability level times
// relevance) when the requirement d does not exceed what the model offers c (d <= c), else 0.0.
// Returns: the match score, 0 when the model falls short.
//
// The product is always formed, so an overflowing a * b stays non-finite
// (inf * 0) even when d > c.
double capability_match_score(double a, double b, double c, double d) {
  const double p = rt::max(0.0, a * b);
  return p * (d <= c ? 1.0 : 0.0);
}

// Load score of a served model, (a + c) / divisor (such as active plus queued requests over
// capacity). A divisor at or below 0 is refused.
// Returns: the load score.
double model_load_score(double a, double divisor, double c) {
  require_positive("capacity divisor", divisor);
  return (a + c) / divisor;
}

// Score for falling back to another model, the sum of two relative excesses (b - c) / (c + 1e-9) +
// (a - d) / (d + 1e-9), such as observed error rate over its threshold and observed latency over
// its budget. Unguarded: c or d equal to -1e-9 gives a non-finite result, which is refused.
// Returns: the score; positive when the observations exceed their limits.
//
// No guard: a denominator of exactly 0 (c or d = -1e-09) is non-finite.
double fallback_trigger_score(double a, double b, double c, double d) {
  return (b - c) / (c + 1e-09) + (a - d) / (d + 1e-09);
}

// Weight of a model in an ensemble: a / divisor (its score over the sum of scores) when b <= c
// (such as its latency within the budget), else 0. A divisor at or below 0 is refused.
// Returns: the normalised weight, or 0 for an excluded model.
//
// The quotient is always formed: a zero weight keeps the sign of a / divisor.
double ensemble_weight(double a, double b, double c, double divisor) {
  require_positive("score sum divisor", divisor);
  return (b <= c ? 1.0 : 0.0) * (a / divisor);
}

// Net score of a pipeline stage, a - b - c (such as a benefit less latency and cost penalties).
// Returns: the score.
double hybrid_pipeline_stage_score(double a, double b, double c) { return (a - b) - c; }

// Utility of choosing a model, weight * a - (1 - weight) * b: quality a traded against cost b by
// the weight in [0, 1].
// Returns: the utility.
double model_selection_utility(double a, double b, double weight) { return rt::fma(a, weight, -((1 - weight) * b)); }

// Margin between the two best routing scores, (a - b) / (a + b). A sum at or below 0 is refused.
// Returns: the relative margin (0 when the two are tied).
double routing_uncertainty(double a, double b) {
  const double s = a + b;
  require_positive("score sum a + b", s);
  return (a - b) / s;
}

// Latency tier of a request: 0 when latency <= tier1_bound, 1 when latency <= tier2_bound, else 2.
// Returns: the tier, 0.0, 1.0 or 2.0.
double latency_tier_assignment(double latency, double tier1_bound, double tier2_bound) {
  if (latency <= tier1_bound) return 0.0;
  return latency <= tier2_bound ? 1.0 : 2.0;
}

// Freshness of a model by exponential decay with the time since its reference time, exp(-0.693
// (current - reference) / half_life) (0.693, not exactly ln 2: one half-life gives 0.50007). A
// current time before the reference gives 1.0; a half-life at or below 0 is refused.
// Returns: the freshness, in (0, 1].
//
// -0.693 per half-life, not -ln 2: one half-life gives 0.50007.
double model_freshness_score(double reference_time, double current_time, double half_life) {
  require_positive("half_life", half_life);
  const double e = current_time - reference_time;
  const double t = e < 0 ? -0.0 : e * -0.693;
  return rt::exp(t / half_life);
}

// Fraction of traffic to mirror to a shadow model, c / b (such as the shadow's capacity over the
// total traffic), capped at cap. A b at or below 0 is refused.
// Returns: the shadow fraction, at most cap.
double shadow_routing_fraction(double cap, double b, double c) {
  require_positive("total traffic b", b);
  const double r = c / b;
  return cap < r ? cap : r;
}

const Module& module() {
  static const Module m{"model_router", {
      fn("capability_match_score", &capability_match_score),
      fn("model_load_score", &model_load_score),
      fn("fallback_trigger_score", &fallback_trigger_score),
      fn("ensemble_weight", &ensemble_weight),
      fn("hybrid_pipeline_stage_score", &hybrid_pipeline_stage_score),
      fn("model_selection_utility", &model_selection_utility),
      fn("routing_uncertainty", &routing_uncertainty),
      fn("latency_tier_assignment", &latency_tier_assignment),
      fn("model_freshness_score", &model_freshness_score),
      fn("shadow_routing_fraction", &shadow_routing_fraction),
  }};
  return m;
}

}  // namespace vorn::lib::model_router
