// Module operations_research: closed-form operations-research quantities
// (objective values, transport and assignment costs, EOQ, newsvendor,
// Little's law, M/M/1). The two M/M/1 measures refuse a queue without a
// steady state, a negative rho and a service rate that is not above 0; every
// other degenerate input surfaces as a non-finite result.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::operations_research {

// Linear objective c1 * x1 + c2 * x2 at a point (one fused multiply-add).
// Returns: the objective value.
double simplex_objective_value_2(double c1, double x1, double c2, double x2) { return rt::fma(c1, x1, c2 * x2); }

// Linear objective c1 * x1 + c2 * x2 + c3 * x3 at a point.
// Returns: the objective value.
double simplex_objective_value_3(double c1, double x1, double c2, double x2, double c3, double x3) {
  return rt::fma(c3, x3, rt::fma(c1, x1, c2 * x2));
}

// Cost of shipping a quantity at a unit cost: cost * quantity.
// Returns: the cost, in the unit cost's currency.
double transportation_cost(double cost, double quantity) { return cost * quantity; }

// Total cost of a 2 x 2 transportation plan: the sum of c_i * q_i over the four routes, each route
// given as its unit cost and shipped quantity.
// Returns: the total cost.
double total_transportation_cost_2x2(double c1, double q1, double c2, double q2, double c3, double q3, double c4,
                                     double q4) {
  return rt::fma(c4, q4, rt::fma(c3, q3, rt::fma(c1, q1, c2 * q2)));
}

// Total cost of a three-task assignment: the sum of the three chosen costs.
// Returns: cost_1 + cost_2 + cost_3.
double assignment_cost_3(double cost_1, double cost_2, double cost_3) { return (cost_1 + cost_2) + cost_3; }

// Economic order quantity sqrt(2 * demand * order_cost / holding), with demand per period, the
// fixed cost per order and the holding cost per unit per period. Unguarded: a zero or negative
// holding cost is refused with non_finite_result.
// Returns: the order quantity, in units.
double eoq_quantity(double demand, double order_cost, double holding) {
  return std::sqrt(((2 * demand) * order_cost) / holding);
}

// Total ordering plus holding cost per period at the economic order quantity: sqrt(2 * demand *
// order_cost * holding). A negative product is refused with non_finite_result.
// Returns: the cost per period.
double eoq_total_cost(double demand, double order_cost, double holding) {
  return std::sqrt(((2 * demand) * order_cost) * holding);
}

// Newsvendor critical ratio underage / (underage + overage), the optimal service level, from the
// unit costs of ordering too few and too many. Unguarded: a zero sum is refused with
// non_finite_result.
// Returns: the ratio, in [0, 1] for non-negative costs.
double newsvendor_critical_ratio(double underage, double overage) { return underage / (underage + overage); }

// Little's law L = lambda * W: the mean number in the system from the arrival rate and the mean
// time in the system.
// A negative arrival_rate is refused with the generic failure.
// Returns: the mean number in the system.
double little_law_l(double arrival_rate, double time_in_system) {
  argument_checks::require_non_negative("arrival_rate", arrival_rate);
  return arrival_rate * time_in_system;
}

// Little's law W = L / lambda: the mean time in the system from the mean number in it and the
// arrival rate. Unguarded: a zero arrival rate is refused with non_finite_result.
// A negative arrival_rate is refused with the generic failure.
// Returns: the mean time in the system, in the reciprocal of the rate's time unit.
double little_law_w(double number_in_system, double arrival_rate) {
  argument_checks::require_non_negative("arrival_rate", arrival_rate);
  return number_in_system / arrival_rate;
}

// Traffic intensity rho = arrival_rate / service_rate of a single server. Unguarded: a zero service
// rate is refused with non_finite_result.
// A negative arrival_rate is refused with the generic failure.
// Returns: rho (below 1 for a stable queue).
double utilization_factor(double arrival_rate, double service_rate) {
  argument_checks::require_non_negative("arrival_rate", arrival_rate);
  return arrival_rate / service_rate;
}

// Mean number waiting in an M/M/1 queue, rho^2 / (1 - rho). A rho at or above 1 has no steady
// state (the queue grows without bound), so no mean to answer: it is refused with the generic
// failure rather than answered as an empty queue. A rho below 0 is refused.
// Returns: the expected queue length Lq.
double mm1_expected_queue_length(double rho) {
  if (rho >= 1) fail("no steady state: rho at or above 1");
  if (rho < 0) fail("rho must not be negative, got " + num::format_float64(rho));
  return (rho * rho) / (1 - rho);
}

// Mean wait in queue of an M/M/1 queue, rho / ((1 - rho) * service_rate). A rho at or above 1 has
// no steady state (the wait grows without bound) and is refused with the generic failure, as in
// `operations_research.mm1_expected_queue_length`. A rho below 0, or a service rate that is not
// above 0, is refused.
// Returns: the expected wait Wq, in the reciprocal of the service rate's time unit.
double mm1_expected_wait_time(double rho, double service_rate) {
  if (rho >= 1) fail("no steady state: rho at or above 1");
  if (rho < 0) fail("rho must not be negative, got " + num::format_float64(rho));
  argument_checks::require_positive("service_rate", service_rate);
  return rho / ((1 - rho) * service_rate);
}

const Module& module() {
  static const Module m{"operations_research", {
      fn("simplex_objective_value_2", &simplex_objective_value_2),
      fn("simplex_objective_value_3", &simplex_objective_value_3),
      fn("transportation_cost", &transportation_cost),
      fn("total_transportation_cost_2x2", &total_transportation_cost_2x2),
      fn("assignment_cost_3", &assignment_cost_3),
      fn("eoq_quantity", &eoq_quantity),
      fn("eoq_total_cost", &eoq_total_cost),
      fn("newsvendor_critical_ratio", &newsvendor_critical_ratio),
      fn("little_law_l", &little_law_l),
      fn("little_law_w", &little_law_w),
      fn("utilization_factor", &utilization_factor),
      fn("mm1_expected_queue_length", &mm1_expected_queue_length),
      fn("mm1_expected_wait_time", &mm1_expected_wait_time),
  }};
  return m;
}

}  // namespace vorn::lib::operations_research
