// Module decision_ml_fusion: scalar formulas joining model predictions with
// simulation and decision quantities. exp and ln are the runtime's
// (core/rtmath.h); a negative probability or temperature, an empty range and
// a non-positive total are refused.
#include <cmath>
#include <limits>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::decision_ml_fusion {

// Turns a model probability into a simulation weight by temperature scaling, p^(1/temperature)
// (runtime exponential and logarithm). A p of 0 answers 0.0; a temperature of 0 gives the limit:
// 0.0 for p below 1 and 1.0 at 1. A p outside [0, 1] or a negative temperature is refused.
// Returns: the weight.
double ml_to_simulation_weight(double p, double temperature) {
  if (p < 0) fail("p must not be negative, got " + num::format_float64(p));
  if (p > 1) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  if (temperature < 0) fail("temperature must not be negative, got " + num::format_float64(temperature));
  if (p > 0 && temperature > 0) return rt::exp(rt::ln(p) / temperature);
  if (p == 0) return 0.0;
  return p < 1 ? 0.0 : (p == 1 ? 1.0 : std::numeric_limits<double>::infinity());
}

// Risk-adjusted objective of a simulated outcome: mean - risk_weight * spread.
// Returns: the objective value.
double simulation_to_objective(double mean, double risk_weight, double spread) {
  return rt::fma(-risk_weight, spread, mean);
}

// Expected payoff under a model's probability p of an event: scale * (p * if_true + (1 - p) *
// if_false). A p outside [0, 1] is refused.
// Returns: the expected value.
double expected_value_under_model(double scale, double if_true, double if_false, double p) {
  if (!(p >= 0 && p <= 1)) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  return scale * rt::fma(p, if_true, (1 - p) * if_false);
}

// Regret of acting on a prediction: |predicted - actual| * cost per unit of error.
// Returns: the regret, 0 or more for a non-negative cost.
double regret_from_prediction(double predicted, double actual, double cost) {
  return std::fabs(predicted - actual) * cost;
}

// Utility gain over a counterfactual: a - b (utility of the action taken minus that of the
// alternative).
// Returns: the difference.
double counterfactual_utility(double a, double b) { return a - b; }

// Advantage estimate a - b (return or Q value minus the baseline or state value).
// Returns: the advantage.
double policy_gradient_advantage(double a, double b) { return a - b; }

// Potential-based shaping term gamma * Phi(s') - Phi(s), from the discount, the next state's
// potential and the current one.
// Returns: the shaping reward to add.
double reward_shaping_potential(double gamma, double next_potential, double potential) {
  return rt::fma(gamma, next_potential, -potential);
}

// Weighted min-max normalisation of one objective: weight * |value - lo| / (hi - lo). A range hi -
// lo at or below 0 is refused.
// Returns: the scalarised objective term.
double multi_objective_scalarize(double value, double lo, double weight, double hi) {
  const double span = hi - lo;
  if (!(span > 0))
    fail("hi must be above lo, got " + num::format_float64(hi) + " and " + num::format_float64(lo));
  return (std::fabs(value - lo) * weight) / span;
}

// Gate between two answers by confidence: the first value when confidence is at most the threshold,
// otherwise the fallback (the last argument). Mind the direction, kept as the rule states it: a
// confidence above the threshold takes the fallback, so the third value acts as a score a trusted
// answer keeps low (an uncertainty, a distance).
// Returns: the chosen value.
double model_confidence_gate(double confident, double threshold, double confidence, double fallback) {
  return confidence <= threshold ? confident : fallback;
}

// UCB1-style score mean + exploration * sqrt(ln total / visits) (runtime logarithm). An untried arm
// (0 visits) has an infinite bonus, refused as a non-finite result (it once answered mean + 1e9, a
// finite stand-in); a negative visit count is refused, as is a total at or below 0 (an arm with
// visits lies within a positive total).
// Returns: the upper-confidence score.
double adaptive_exploration_rate(double mean, double visits, double total, double exploration) {
  if (visits < 0) fail("visits must not be negative, got " + num::format_float64(visits));
  if (visits == 0) return std::numeric_limits<double>::infinity();
  if (total <= 0) fail("total must be positive, got " + num::format_float64(total));
  return rt::fma(exploration, std::sqrt(rt::ln(total) / visits), mean);
}

const Module& module() {
  static const Module m{"decision_ml_fusion",
                        {
                            fn("ml_to_simulation_weight", &ml_to_simulation_weight),
                            fn("simulation_to_objective", &simulation_to_objective),
                            fn("expected_value_under_model", &expected_value_under_model),
                            fn("regret_from_prediction", &regret_from_prediction),
                            fn("counterfactual_utility", &counterfactual_utility),
                            fn("policy_gradient_advantage", &policy_gradient_advantage),
                            fn("reward_shaping_potential", &reward_shaping_potential),
                            fn("multi_objective_scalarize", &multi_objective_scalarize),
                            fn("model_confidence_gate", &model_confidence_gate),
                            fn("adaptive_exploration_rate", &adaptive_exploration_rate),
                        }};
  return m;
}

}  // namespace vorn::lib::decision_ml_fusion
