// Module workflow_engine: readiness, back-off, progress and cost scores of
// workflow steps. exp is the C library's of the clamped argument.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::workflow_engine {

// c above 0.5 is a set "blocked" flag.
double dag_node_ready_score(double a, double b, double c) {
  const bool blocked = c > 0.5;
  return (!blocked && (a <= 0 || a <= b)) ? 1.0 : 0.0;
}

// Growth by exp(0.693 a), deliberately not 2^a; capped, then jittered.
double retry_backoff_delay(double a, double b, double c, double d) {
  const double grown = b * rt::exp_clamped_libm(0.693 * a);
  return std::fma(0.5, d, 1.0) * rt::min(c, grown);
}

double step_timeout_remaining_ms(double a, double b, double c) { return c - (b - a); }
double workflow_completion_fraction(double a, double b, double c) { return b > 0 ? (a - c) / b : 1.0; }
double parallel_step_efficiency(double a, double b, double c) { return (b > 0 && c > 0) ? a / (b * c) : 1.0; }

double pipeline_stage_throughput(double a, double b, double c) {
  const double slowest = rt::max(a, b);
  return slowest > 0 ? c / slowest : c;
}

double dependency_resolution_order(double a, double b, double c) { return c > 0 ? (b * a) / c : b * a; }
double conditional_branch_score(double a, double b, double c) { return std::fma(b, a, -c); }

double chain_output_compatibility(double a, double b, double c, double d) {
  return c == d ? rt::exp_clamped_libm(-std::fabs(a - b)) : 0.0;
}

double workflow_cost_accumulator(double a, double b, double c, double d) { return ((a + b) + c) + d; }

const Module& module() {
  static const Module m{"workflow_engine", {
      fn("dag_node_ready_score", &dag_node_ready_score),
      fn("retry_backoff_delay", &retry_backoff_delay),
      fn("step_timeout_remaining_ms", &step_timeout_remaining_ms),
      fn("workflow_completion_fraction", &workflow_completion_fraction),
      fn("parallel_step_efficiency", &parallel_step_efficiency),
      fn("pipeline_stage_throughput", &pipeline_stage_throughput),
      fn("dependency_resolution_order", &dependency_resolution_order),
      fn("conditional_branch_score", &conditional_branch_score),
      fn("chain_output_compatibility", &chain_output_compatibility),
      fn("workflow_cost_accumulator", &workflow_cost_accumulator),
  }};
  return m;
}

}  // namespace vorn::lib::workflow_engine
