// Module workflow_engine: readiness, back-off, progress and cost scores of
// workflow steps. exp is the C library's of the clamped argument.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::workflow_engine {

using argument_checks::require_positive;

// Readiness of a DAG node: ready when it is not blocked (flag at most 0.5) and its pending
// dependencies a are none (a <= 0) or no more than the completed count b.
// Returns: 1.0 when ready, 0.0 otherwise.
double dag_node_ready_score(double a, double b, double flag) {
  const bool blocked = flag > 0.5;
  return (!blocked && (a <= 0 || a <= b)) ? 1.0 : 0.0;
}

// Exponential retry back-off: base_delay * exp(0.693 * attempt) (close to, but not exactly,
// 2^attempt), capped at cap, then scaled by (1 + jitter / 2) for a caller-supplied jitter (no
// random draw).
// Returns: the delay before the next attempt, in the unit of base_delay (may exceed cap when jitter
// > 0).
//
// Growth by exp(0.693 attempt), deliberately not 2^attempt; capped, then jittered.
double retry_backoff_delay(double attempt, double base_delay, double cap, double jitter) {
  const double grown = base_delay * rt::exp_clamped_libm(0.693 * attempt);
  return rt::fma(0.5, jitter, 1.0) * rt::min(cap, grown);
}

// Time left before a step times out: budget - (now - start), all in milliseconds.
// Returns: the remaining time, in ms (negative once the budget is exceeded).
double step_timeout_remaining_ms(double start, double now, double budget) { return budget - (now - start); }
// Completion of a workflow: (a - c) / b, e.g. the completed steps minus those to redo (or skipped)
// over the total steps.
// Returns: the completed fraction (not clamped); 1.0 for a total of zero or below.
double workflow_completion_fraction(double a, double b, double c) { return b > 0 ? (a - c) / b : 1.0; }
// Parallel efficiency of a step: serial time / (parallel time * workers), the speed-up per worker.
// A parallel time or worker count of zero or below is refused.
// Returns: the efficiency (1.0 is perfect scaling).
double parallel_step_efficiency(double serial_time, double parallel_time, double workers) {
  require_positive("parallel_time", parallel_time);
  require_positive("workers", workers);
  return serial_time / (parallel_time * workers);
}

// Throughput of a two-stage pipeline, bound by its slower stage: work / max(stage_time_1,
// stage_time_2).
// Stages taking no time give an infinite throughput (non_finite_result); a negative slower stage
// time, or no work through instant stages, is refused.
// Returns: the work per unit time.
double pipeline_stage_throughput(double stage_time_1, double stage_time_2, double work) {
  const double slowest = rt::max(stage_time_1, stage_time_2);
  if (slowest < 0) fail("stage times must not both be negative, got " + num::format_float64(slowest));
  if (slowest == 0 && work == 0) fail("work and the stage times must not all be zero");
  return work / slowest;
}

// Ordering key for resolving a dependency: (b * a) / c, e.g. its depth times its weight over its
// fan-out. A c of zero or below is refused.
// Returns: the ordering score.
double dependency_resolution_order(double a, double b, double c) {
  require_positive("fan-out c", c);
  return (b * a) / c;
}
// Score of a conditional branch: b * a - c, e.g. the branch's weight times its condition
// probability minus its cost (one fused multiply-add).
// Returns: the score (negative when the cost outweighs it).
double conditional_branch_score(double a, double b, double c) { return rt::fma(b, a, -c); }

// Compatibility of chaining one step's output into the next: exp(-|a - b|) when the type codes c
// and d match exactly, so closer values (e.g. output and expected widths or versions) score higher.
// Returns: the score, 0 to 1 (1 for equal a and b); 0.0 when c != d.
double chain_output_compatibility(double a, double b, double c, double d) {
  return c == d ? rt::exp_clamped_libm(-std::fabs(a - b)) : 0.0;
}

// Total cost of four workflow steps, added in order: ((cost_1 + cost_2) + cost_3) + cost_4.
// Returns: the total cost, in the unit of the inputs.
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
