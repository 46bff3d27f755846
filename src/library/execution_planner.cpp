// Module execution_planner: closed-form estimators for planning a model
// workload. Guards compare with 0 strictly and answer exactly 0 when they
// fail; min and max are the runtime's (a tie or a NaN answers the second
// operand).
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::execution_planner {

double fusion_opportunity_score(double p1, double p2, double p3) {
  const double s = p1 + p2;
  return s > 0 ? p3 / s : 0.0;
}

double device_placement_score(double p1, double p2, double p3) {
  return p2 > 0 ? rt::min(1.0, p1 / p2) * p3 : 0.0;
}

// No guard: p2 - p1 = -1 divides by zero and answers a non-finite result.
double kv_policy_eviction_priority(double p1, double p2, double p3, double p4) {
  return (p3 * p4) / ((p2 - p1) + 1);
}

// The second argument is decoded (and must be finite) but takes no part.
double batching_strategy_score(double p1, [[maybe_unused]] double p2, double p3, double p4) {
  if (p1 <= p4) return -1.0;
  return p3 - p4 / p1;
}

double scheduling_priority_score(double p1, double p2, double p3, double p4) {
  if (!(p2 > 0 && p4 > 0)) return 0.0;
  return (((p1 + 1) / p2) * p3) / p4;
}

double prefetch_benefit_estimate(double p1, double p2, double p3) {
  if (!(p2 > 0 && p3 > 0)) return 0.0;
  const double t = (p3 - p1 / p2) / p3;
  return t < 0 ? 0.0 : rt::min(1.0, t);
}

// p5 weighs the first relative reduction against the second, unclamped.
double graph_rewrite_gain(double p1, double p2, double p3, double p4, double p5) {
  const double r1 = p1 > 0 ? 1 - p2 / p1 : 0.0;
  const double r2 = p3 > 0 ? 1 - p4 / p3 : 0.0;
  return rt::fma(p5, r1, r2 * (1 - p5));
}

double memory_placement_affinity(double p1, double p2, double p3, double p4) {
  if (!(p2 > 0 && p4 > 0)) return 0.0;
  return (p1 * p3) / (p2 * p4);
}

double pipeline_depth_optimal(double p1, double p2, double p3) {
  return p1 > 0 ? (rt::max(0.0, 1 - p2) * p3) / p1 : 0.0;
}

// At least 1, at most p4 (also when p4 is below 1); not rounded to a whole.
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
