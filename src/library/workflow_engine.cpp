// Module workflow_engine: readiness, back-off, progress and cost scores of
// workflow steps. exp is the C library's of the clamped argument.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::workflow_engine {

// flag above 0.5 is a set "blocked" flag.
double dag_node_ready_score(double a, double b, double flag) {
  const bool blocked = flag > 0.5;
  return (!blocked && (a <= 0 || a <= b)) ? 1.0 : 0.0;
}

// Growth by exp(0.693 attempt), deliberately not 2^attempt; capped, then jittered.
double retry_backoff_delay(double attempt, double base_delay, double cap, double jitter) {
  const double grown = base_delay * rt::exp_clamped_libm(0.693 * attempt);
  return rt::fma(0.5, jitter, 1.0) * rt::min(cap, grown);
}

double step_timeout_remaining_ms(double start, double now, double budget) { return budget - (now - start); }
double workflow_completion_fraction(double a, double b, double c) { return b > 0 ? (a - c) / b : 1.0; }
double parallel_step_efficiency(double serial_time, double parallel_time, double workers) {
  return (parallel_time > 0 && workers > 0) ? serial_time / (parallel_time * workers) : 1.0;
}

double pipeline_stage_throughput(double stage_time_1, double stage_time_2, double work) {
  const double slowest = rt::max(stage_time_1, stage_time_2);
  return slowest > 0 ? work / slowest : work;
}

double dependency_resolution_order(double a, double b, double c) { return c > 0 ? (b * a) / c : b * a; }
double conditional_branch_score(double a, double b, double c) { return rt::fma(b, a, -c); }

double chain_output_compatibility(double a, double b, double c, double d) {
  return c == d ? rt::exp_clamped_libm(-std::fabs(a - b)) : 0.0;
}

double workflow_cost_accumulator(double cost_1, double cost_2, double cost_3, double cost_4) {
  return ((cost_1 + cost_2) + cost_3) + cost_4;
}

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
