// Module operations_research: closed-form operations-research quantities
// (objective values, transport and assignment costs, EOQ, newsvendor,
// Little's law, M/M/1). Only the two M/M/1 measures guard (0.0 for a queue
// without a steady state); every other degenerate input surfaces as a
// non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::operations_research {

double simplex_objective_value_2(double c1, double x1, double c2, double x2) { return rt::fma(c1, x1, c2 * x2); }

double simplex_objective_value_3(double c1, double x1, double c2, double x2, double c3, double x3) {
  return rt::fma(c3, x3, rt::fma(c1, x1, c2 * x2));
}

double transportation_cost(double cost, double quantity) { return cost * quantity; }

double total_transportation_cost_2x2(double c1, double q1, double c2, double q2, double c3, double q3, double c4,
                                     double q4) {
  return rt::fma(c4, q4, rt::fma(c3, q3, rt::fma(c1, q1, c2 * q2)));
}

double assignment_cost_3(double cost_1, double cost_2, double cost_3) { return (cost_1 + cost_2) + cost_3; }

double eoq_quantity(double demand, double order_cost, double holding) {
  return std::sqrt(((2 * demand) * order_cost) / holding);
}

double eoq_total_cost(double demand, double order_cost, double holding) {
  return std::sqrt(((2 * demand) * order_cost) * holding);
}

double newsvendor_critical_ratio(double underage, double overage) { return underage / (underage + overage); }

double little_law_l(double arrival_rate, double time_in_system) { return arrival_rate * time_in_system; }

double little_law_w(double number_in_system, double arrival_rate) { return number_in_system / arrival_rate; }

double utilization_factor(double arrival_rate, double service_rate) { return arrival_rate / service_rate; }

double mm1_expected_queue_length(double rho) {
  if (rho < 0 || rho >= 1) return 0.0;
  return (rho * rho) / (1 - rho);
}

double mm1_expected_wait_time(double rho, double service_rate) {
  if (rho < 0 || rho >= 1 || service_rate <= 0) return 0.0;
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
