// Module decision_ml_fusion: scalar formulas joining model predictions with
// simulation and decision quantities. exp and ln are the runtime's
// (core/rtmath.h); degenerate divisors answer fixed values.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::decision_ml_fusion {

// p^(1/temperature) for a positive probability and temperature; otherwise
// a hard threshold at 0.5.
double ml_to_simulation_weight(double p, double temperature) {
  if (p > 0 && temperature > 0) return rt::exp(rt::ln(p) / temperature);
  return p >= 0.5 ? 1.0 : 0.0;
}

double simulation_to_objective(double mean, double risk_weight, double spread) {
  return rt::fma(-risk_weight, spread, mean);
}

double expected_value_under_model(double scale, double if_true, double if_false, double p) {
  return scale * rt::fma(p, if_true, (1 - p) * if_false);
}

double regret_from_prediction(double predicted, double actual, double cost) {
  return std::fabs(predicted - actual) * cost;
}

double counterfactual_utility(double a, double b) { return a - b; }

double policy_gradient_advantage(double a, double b) { return a - b; }

double reward_shaping_potential(double gamma, double next_potential, double potential) {
  return rt::fma(gamma, next_potential, -potential);
}

double multi_objective_scalarize(double value, double lo, double weight, double hi) {
  const double span = hi - lo;
  if (span > 0) return (std::fabs(value - lo) * weight) / span;
  return 0.0;
}

double model_confidence_gate(double confident, double threshold, double confidence, double fallback) {
  return confidence <= threshold ? confident : fallback;
}

// Upper-confidence score: a large bonus before any visit, the mean alone
// before any total, else mean + exploration sqrt(ln total / visits).
double adaptive_exploration_rate(double mean, double visits, double total, double exploration) {
  if (visits <= 0) return mean + 1e9;
  if (total <= 0) return mean;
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
