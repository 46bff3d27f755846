// graph_decision: per-edge and per-node scores for routing and network
// decisions. Each step rounds once, in the order written; fma where fused;
// exp and ln are the runtime's.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::graph_decision {

// Relaxes an edge under two blended weights: distance + mix * primary_weight + (1 - mix) *
// secondary_weight. The two reserved arguments must be finite but take no part.
// Returns: the relaxed distance.
double multi_constraint_relax(double distance, double primary_weight, double secondary_weight,
                              [[maybe_unused]] double reserved_a, [[maybe_unused]] double reserved_b, double mix) {
  const double t = rt::fma(mix, primary_weight, distance);
  return rt::fma(1 - mix, secondary_weight, t);
}

// Flow that can be pushed along an augmenting path: the smaller of the edge's residual capacity and
// the path's bottleneck.
// Returns: min(residual_capacity, path_bottleneck).
double flow_augment_amount(double residual_capacity, double path_bottleneck) {
  return rt::min(residual_capacity, path_bottleneck);
}

// Exponentially decayed edge weight, weight e^(-decay_rate * elapsed_time).
// Returns: the decayed weight.
double dynamic_edge_weight_decay(double weight, double decay_rate, double elapsed_time) {
  return rt::exp((-elapsed_time) * decay_rate) * weight;
}

// Residual capacity of an edge, capacity less flow, never below 0.
// Returns: max(0, capacity - flow).
double flow_residual_capacity(double capacity, double flow) { return rt::max(0.0, capacity - flow); }

// Expected cost of a route that may fail: cost + (1 - success_probability) * failure_penalty. A
// success_probability outside [0, 1] is refused.
// Returns: the expected cost.
double probabilistic_route_score(double cost, double success_probability, double failure_penalty) {
  if (!(success_probability >= 0 && success_probability <= 1)) fail("success_probability must lie in [0, 1], got " + num::format_float64(success_probability));
  return rt::fma(1 - success_probability, failure_penalty, cost);
}

// Whether a time-dependent edge is usable at a time, valid_from <= time <= valid_until (both ends
// inclusive).
// Returns: 1.0 when valid, else 0.0.
double temporal_edge_validity(double time, double valid_from, double valid_until) {
  return (valid_from <= time && time <= valid_until) ? 1.0 : 0.0;
}

// Criticality of a network element, its importance times its load share load / capacity capped at 1
// (no lower bound). A capacity of 0 carries any load at the cap and answers the importance; a
// negative capacity is refused.
// Returns: the criticality.
double network_criticality(double importance, double load, double capacity) {
  if (capacity < 0) fail("capacity must not be negative, got " + num::format_float64(capacity));
  if (capacity == 0) return importance;
  return importance * rt::min(1.0, load / capacity);
}

// Path cost with a resource constraint: path_cost + edge_cost, plus penalty_rate times the excess
// of resource_use over resource_limit when positive.
// Returns: the penalised cost.
double resource_constrained_cost(double path_cost, double edge_cost, double resource_use, double resource_limit,
                                 double penalty_rate) {
  const double base = edge_cost + path_cost;
  const double excess = resource_use - resource_limit;
  const double penalised = rt::fma(excess, penalty_rate, base);
  return excess > 0 ? penalised : base;
}

// Schedule slack of a supply step, available time less lead time less buffer time (negative when
// late).
// Returns: available_time - lead_time - buffer_time.
double supply_chain_slack(double available_time, double lead_time, double buffer_time) {
  return (available_time - lead_time) - buffer_time;
}

// Utility of a decision node, factor_a * factor_b * base^exponent. A base of 0 takes 0^exponent (0
// for a positive exponent, 1 for 0, unbounded for a negative one: non_finite_result); a negative
// base is refused.
// Returns: the utility.
double decision_graph_utility(double factor_a, double factor_b, double base, double exponent) {
  if (base < 0) fail("base must not be negative, got " + num::format_float64(base));
  const double product = factor_a * factor_b;
  if (base == 0) return product * argument_checks::power_of_zero(exponent);
  return product * rt::exp(exponent * rt::ln(base));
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
