// Module execution_planner: closed-form estimators for planning a model
// workload. A divisor that must be above 0 is refused otherwise; min and max
// are the runtime's (a tie or a NaN answers the second operand).
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::execution_planner {

using argument_checks::require_positive;

// Share of fusable work in a planning estimate: p3 / (p1 + p2), the third argument over the sum of
// the first two. A sum at or below 0 is refused.
// Returns: p3 / (p1 + p2).
double fusion_opportunity_score(double p1, double p2, double p3) {
  const double s = p1 + p2;
  require_positive("p1 + p2", s);
  return p3 / s;
}

// Placement score of a device: the capacity ratio p1 / p2 capped at 1, times the weight p3. A p2 at
// or below 0 is refused.
// Returns: min(1, p1 / p2) * p3.
double device_placement_score(double p1, double p2, double p3) {
  require_positive("p2", p2);
  return rt::min(1.0, p1 / p2) * p3;
}

// Eviction priority of a KV-cache entry: (p3 * p4) / ((p2 - p1) + 1), the product of the last two
// arguments over the age-like gap p2 - p1 plus one. There is no guard: p2 - p1 = -1 divides by zero
// and the non-finite result is refused.
// Returns: (p3 * p4) / (p2 - p1 + 1).
double kv_policy_eviction_priority(double p1, double p2, double p3, double p4) {
  return (p3 * p4) / ((p2 - p1) + 1);
}

// Score of a batching strategy: p3 - p4 / p1, the third argument less the overhead p4 spread over
// p1; p1 at or below p4 answers -1.0. The second argument must be a finite number but takes no
// part.
// Returns: p3 - p4 / p1, or -1.0 when p1 <= p4.
double batching_strategy_score(double p1, [[maybe_unused]] double p2, double p3, double p4) {
  if (p1 <= p4) return -1.0;
  return p3 - p4 / p1;
}

// Scheduling priority: ((p1 + 1) / p2) * p3 / p4. Unless p2 and p4 are both above 0, refused.
// Returns: ((p1 + 1) / p2) * p3 / p4.
double scheduling_priority_score(double p1, double p2, double p3, double p4) {
  require_positive("p2", p2);
  require_positive("p4", p4);
  return (((p1 + 1) / p2) * p3) / p4;
}

// Fraction of a stall a prefetch hides: t = (p3 - p1 / p2) / p3, clamped to [0, 1]. Unless p2 and
// p3 are both above 0, refused.
// Returns: the benefit in [0, 1].
double prefetch_benefit_estimate(double p1, double p2, double p3) {
  require_positive("p2", p2);
  require_positive("p3", p3);
  const double t = (p3 - p1 / p2) / p3;
  return t < 0 ? 0.0 : rt::min(1.0, t);
}

// Gain of a graph rewrite as a blend of two relative reductions: r1 = 1 - p2 / p1 and r2 = 1 - p4 /
// p3 (a p1 or p3 at or below 0 is refused), weighed p5 r1 + (1 - p5) r2 with p5 not clamped.
// Returns: p5 * r1 + (1 - p5) * r2.
double graph_rewrite_gain(double p1, double p2, double p3, double p4, double p5) {
  require_positive("p1", p1);
  require_positive("p3", p3);
  const double r1 = 1 - p2 / p1;
  const double r2 = 1 - p4 / p3;
  return rt::fma(p5, r1, r2 * (1 - p5));
}

// Affinity of data to a memory tier: (p1 * p3) / (p2 * p4), the product of the first and third
// arguments over that of the second and fourth. Unless p2 and p4 are both above 0, refused.
// Returns: (p1 p3) / (p2 p4).
double memory_placement_affinity(double p1, double p2, double p3, double p4) {
  require_positive("p2", p2);
  require_positive("p4", p4);
  return (p1 * p3) / (p2 * p4);
}

// Pipeline depth estimate: max(0, 1 - p2) * p3 / p1, so a p2 of 1 or more (a full bubble fraction)
// gives 0. A p1 at or below 0 is refused. Not rounded to a whole number.
// Returns: max(0, 1 - p2) * p3 / p1.
double pipeline_depth_optimal(double p1, double p2, double p3) {
  require_positive("p1", p1);
  return (rt::max(0.0, 1 - p2) * p3) / p1;
}

// Next batch size from the current one p1, adjusted by the gap p3 - p2 (target minus measured) at
// gain p5: t = p1 + (p3 - p2) p5 p1, then at least 1 and at most the cap p4 (the cap wins when p4
// is below 1). Not rounded to a whole number.
// Returns: t clamped to [1, p4].
double adaptive_batch_size(double p1, double p2, double p3, double p4, double p5) {
  const double t = rt::fma((p3 - p2) * p5, p1, p1);
  return t < 1 ? 1.0 : rt::min(p4, t);
}

const Module& module() {
  static const Module m{"execution_planner", {
      fn("fusion_opportunity_score", &fusion_opportunity_score),
      fn("device_placement_score", &device_placement_score),
      fn("kv_policy_eviction_priority", &kv_policy_eviction_priority),
      fn("batching_strategy_score", &batching_strategy_score),
      fn("scheduling_priority_score", &scheduling_priority_score),
      fn("prefetch_benefit_estimate", &prefetch_benefit_estimate),
      fn("graph_rewrite_gain", &graph_rewrite_gain),
      fn("memory_placement_affinity", &memory_placement_affinity),
      fn("pipeline_depth_optimal", &pipeline_depth_optimal),
      fn("adaptive_batch_size", &adaptive_batch_size),
  }};
  return m;
}

}  // namespace vorn::lib::execution_planner
