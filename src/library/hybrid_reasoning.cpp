// hybrid_reasoning: scores that combine a learned model, a simulation, an
// optimiser and symbolic rules. Each step rounds once, in the order written;
// fma exactly where a step is fused; exp and ln are the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::hybrid_reasoning {

namespace {

// 1 inside [lo, hi] (bounds included), else exp of minus the larger distance
// to a bound; on equal distances x - hi is taken.
double bounded_closeness(double x, double lo, double hi) {
  if (lo <= x && x <= hi) return 1.0;
  return rt::exp(-rt::max(lo - x, x - hi));
}

// s * (min(p, 1) + 1e-9)^n; the offset keeps the base off 0 and 1.
double chain_power(double p, double n, double s) {
  if (p < 0) fail("step_confidence must not be negative, got " + num::format_float64(p));
  if (p == 0) return 0.0;
  return s * rt::exp(n * rt::ln(rt::min(p, 1.0) + 1e-9));
}

}  // namespace

// Blends a learned model's prediction with a simulation's: w * ml + (1 - w) * sim. The weight is
// not clamped, so outside [0, 1] it extrapolates.
// Returns: the blended value.
double ml_simulation_blend(double ml_value, double simulation_value, double ml_weight) {
  return rt::fma(ml_value, ml_weight, (1 - ml_weight) * simulation_value);
}

// Gates a score by an optimiser's objective: below the threshold the score is scaled by the
// objective, otherwise it passes unchanged.
// Returns: objective * score when objective < threshold, else score.
double optimization_objective_gate(double objective, double threshold, double score) {
  return objective < threshold ? objective * score : score;
}

// Quadratic penalty for exceeding a symbolic rule's limit, weight (value - limit)^2 when value >
// limit, else 0.
// Returns: the penalty (at least 0 for a non-negative weight).
double rule_violation_penalty(double value, double limit, double weight) {
  const double d = value - limit;
  if (d <= 0) return 0.0;
  return d * (d * weight);
}

// Value estimate mixing a one-step simulated rollout with a fallback: w (reward + discount *
// next_value) + (1 - w) fallback_value.
// Returns: the value estimate.
double simulation_rollout_value(double reward, double discount, double next_value, double fallback_value,
                                double rollout_weight) {
  return rt::fma(rollout_weight, rt::fma(discount, next_value, reward), (1 - rollout_weight) * fallback_value);
}

// Expected extra cost of falling back to simulation when the model is unsure: (1 - confidence) *
// simulation_cost - ml_cost (negative when the model alone is the dearer choice).
// Returns: the cost difference.
double ml_confidence_simulation_cost(double confidence, double ml_cost, double simulation_cost) {
  return rt::fma(1 - confidence, simulation_cost, -ml_cost);
}

// Effect of a counterfactual change, (counterfactual - factual) / (distance + 1), discounted by how
// far the counterfactual is from the facts.
// Returns: the score.
double counterfactual_reasoning_score(double factual_outcome, double counterfactual_outcome, double distance) {
  return (counterfactual_outcome - factual_outcome) / (distance + 1);
}

// Soft satisfaction of a bound constraint: 1 inside [lower, upper] (bounds included), else e^(-d)
// with d the distance to the violated bound.
// Returns: the score in (0, 1].
double symbolic_constraint_score(double value, double lower, double upper) {
  return bounded_closeness(value, lower, upper);
}

// Coherence of a chain of reasoning steps, scale * (min(p, 1) + 1e-9)^length with p the per-step
// confidence (the offset keeps the base off 0). A confidence of 0 answers 0.0; a negative one is
// refused.
// Returns: the coherence.
double reasoning_chain_coherence(double step_confidence, double chain_length, double scale) {
  return chain_power(step_confidence, chain_length, scale);
}

// Combined uncertainty: the model's and the simulation's uncertainties added in quadrature, plus an
// extra term added linearly, sqrt(u_ml^2 + u_sim^2) + u_extra.
// Returns: the total uncertainty.
double hybrid_uncertainty_estimate(double ml_uncertainty, double simulation_uncertainty, double extra_uncertainty) {
  return std::sqrt(rt::fma(ml_uncertainty, ml_uncertainty, simulation_uncertainty * simulation_uncertainty)) +
         extra_uncertainty;
}

// Chooses how much reasoning to spend: 0 (stop) when confidence is below 0.3 or the budget cannot
// pay the first step, 2 (both steps) when confidence is above 0.7 and the two costs together fit the budget, 1
// (first step only) otherwise.
// Returns: 0.0, 1.0 or 2.0.
double meta_reasoning_switch(double confidence, double budget, double first_cost, double second_cost) {
  if (confidence < 0.3) return 0.0;
  if (budget < first_cost) return 0.0;
  if (confidence > 0.7) return first_cost + second_cost <= budget ? 2.0 : 1.0;
  return 1.0;
}

const Module& module() {
  static const Module m{"hybrid_reasoning",
                        {
                            fn("ml_simulation_blend", &ml_simulation_blend),
                            fn("optimization_objective_gate", &optimization_objective_gate),
                            fn("rule_violation_penalty", &rule_violation_penalty),
                            fn("simulation_rollout_value", &simulation_rollout_value),
                            fn("ml_confidence_simulation_cost", &ml_confidence_simulation_cost),
                            fn("counterfactual_reasoning_score", &counterfactual_reasoning_score),
                            fn("symbolic_constraint_score", &symbolic_constraint_score),
                            fn("reasoning_chain_coherence", &reasoning_chain_coherence),
                            fn("hybrid_uncertainty_estimate", &hybrid_uncertainty_estimate),
                            fn("meta_reasoning_switch", &meta_reasoning_switch),
                        }};
  return m;
}

}  // namespace vorn::lib::hybrid_reasoning
