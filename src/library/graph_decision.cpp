// graph_decision: per-edge and per-node scores for routing and network
// decisions. Each step rounds once, in the order written; fma where fused;
// exp and ln are the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::graph_decision {

// The two reserved arguments are decoded (so they must be finite) but unused.
double multi_constraint_relax(double distance, double primary_weight, double secondary_weight,
                              [[maybe_unused]] double reserved_a, [[maybe_unused]] double reserved_b, double mix) {
  const double t = rt::fma(mix, primary_weight, distance);
  return rt::fma(1 - mix, secondary_weight, t);
}

double flow_augment_amount(double residual_capacity, double path_bottleneck) {
  return rt::min(residual_capacity, path_bottleneck);
}

double dynamic_edge_weight_decay(double weight, double decay_rate, double elapsed_time) {
  return rt::exp((-elapsed_time) * decay_rate) * weight;
}

double flow_residual_capacity(double capacity, double flow) { return rt::max(0.0, capacity - flow); }

double probabilistic_route_score(double cost, double success_probability, double failure_penalty) {
  return rt::fma(1 - success_probability, failure_penalty, cost);
}

// Both ends inclusive.
double temporal_edge_validity(double time, double valid_from, double valid_until) {
  return (valid_from <= time && time <= valid_until) ? 1.0 : 0.0;
}

// Only the upper bound 1 is applied to the load share.
double network_criticality(double importance, double load, double capacity) {
  if (capacity <= 0) return importance;
  return importance * rt::min(1.0, load / capacity);
}

double resource_constrained_cost(double path_cost, double edge_cost, double resource_use, double resource_limit,
                                 double penalty_rate) {
  const double base = edge_cost + path_cost;
  const double excess = resource_use - resource_limit;
  const double penalised = rt::fma(excess, penalty_rate, base);
  return excess > 0 ? penalised : base;
}

double supply_chain_slack(double available_time, double lead_time, double buffer_time) {
  return (available_time - lead_time) - buffer_time;
}

// A base that is not positive is replaced by 1e-300, so the power stays a
// tiny positive number instead of failing.
double decision_graph_utility(double factor_a, double factor_b, double base, double exponent) {
  const double b = base > 0 ? base : 1e-300;
  const double product = factor_a * factor_b;
  return product * rt::exp(exponent * rt::ln(b));
}

const Module& module() {
  static const Module m{"graph_decision",
                        {
                            fn("multi_constraint_relax", &multi_constraint_relax),
                            fn("flow_augment_amount", &flow_augment_amount),
                            fn("dynamic_edge_weight_decay", &dynamic_edge_weight_decay),
                            fn("flow_residual_capacity", &flow_residual_capacity),
                            fn("probabilistic_route_score", &probabilistic_route_score),
                            fn("temporal_edge_validity", &temporal_edge_validity),
                            fn("network_criticality", &network_criticality),
                            fn("resource_constrained_cost", &resource_constrained_cost),
                            fn("supply_chain_slack", &supply_chain_slack),
                            fn("decision_graph_utility", &decision_graph_utility),
                        }};
  return m;
}

}  // namespace vorn::lib::graph_decision
