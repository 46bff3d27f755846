// Module model_parallel: estimators for splitting training across devices.
// A subtraction of 1 is written as an addition of -1 (the same in IEEE); a
// zero or negative divisor (a width, count, time or bandwidth) is refused.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::model_parallel {

using argument_checks::over_positive;

// Factor that averages gradients over data-parallel replicas, 1 / dp_width. A width at or below 0
// is refused.
// Returns: the gradient scale.
double data_parallel_gradient_scale(double dp_width) { return over_positive("dp_width", 1.0, dp_width); }

// Size of one tensor-parallel shard of a dimension, dim / tp_width (not rounded). A width at or
// below 0 is refused.
// Returns: the per-device dimension.
double tensor_parallel_split_dim(double dim, double tp_width) { return over_positive("tp_width", dim, tp_width); }

// Idle (bubble) fraction of a GPipe-style pipeline, (stages - 1) / (micro_batches + stages - 1). A
// denominator at or below 0 is refused.
// Returns: the bubble fraction, in [0, 1) for valid counts.
double pipeline_bubble_fraction(double stages, double micro_batches) {
  const double s = (stages + micro_batches) + (-1.0);
  return over_positive("micro_batches + stages - 1", stages + (-1.0), s);
}

// Bytes each worker sends in a ring all-reduce of a * b bytes of gradients (such as parameters
// times bytes per value), 2 (workers - 1) / workers * a * b. One worker sends nothing (0.0); fewer
// than one is refused.
// Returns: the traffic per worker in bytes.
double gradient_all_reduce_bytes(double a, double b, double workers) {
  if (workers < 1) fail("workers must be at least 1, got " + num::format_float64(workers));
  if (workers <= 1) return 0.0;
  const double t = workers + (-1.0);
  return (((t + t) / workers) * a) * b;
}

// Ratio a / b of activation memory with checkpointing to memory without (or of recomputed to total
// layers). A b at or below 0 is refused.
// Returns: the ratio.
double activation_checkpointing_ratio(double a, double b) { return over_positive("b", a, b); }

// Pipeline stage of a 0-based layer when layer_count layers are split evenly over stage_count
// stages: trunc(stage_count * layer / layer_count), capped at stage_count - 1 against rounding. A
// count at or below 0, or a layer outside [0, layer_count), is refused.
// Returns: the 0-based stage index, as a whole Float64.
double pipeline_stage_assignment(double layer, double layer_count, double stage_count) {
  if (!(layer_count > 0 && stage_count > 0))
    fail("layer_count and stage_count must be positive, got " + num::format_float64(layer_count) + " and " +
         num::format_float64(stage_count));
  if (layer < 0 || layer >= layer_count)
    fail("layer must be in [0, layer_count), got " + num::format_float64(layer));
  const double s = std::trunc((stage_count * layer) / layer_count);
  return stage_count <= s ? stage_count + (-1.0) : s;
}

// Training throughput, a * b samples (such as micro-batches times micro-batch size) per time_ms
// milliseconds. A time at or below 0 is refused.
// Returns: the samples per second.
double microbatch_throughput(double a, double b, double time_ms) {
  if (time_ms <= 0) fail("time_ms must be positive, got " + num::format_float64(time_ms));
  return (a * b) / (time_ms / 1000);
}

// Parameter bytes held per device under ZeRO stage 3, bytes / shard_count. A shard count at or
// below 0 is refused.
// Returns: the per-device bytes.
double zero_stage3_param_bytes(double bytes, double shard_count) {
  return over_positive("shard_count", bytes, shard_count);
}

// Ratio of communication to computation time: transferring bytes at bandwidth_gbps gigabytes per
// second (bytes / (bandwidth * 1e9), in ms) over compute_ms. A bandwidth or compute time at or
// below 0 is refused.
// Returns: the ratio (above 1 means communication-bound).
double communication_computation_ratio(double bytes, double bandwidth_gbps, double compute_ms) {
  if (bandwidth_gbps <= 0 || compute_ms <= 0)
    fail("bandwidth_gbps and compute_ms must be positive, got " + num::format_float64(bandwidth_gbps) + " and " +
         num::format_float64(compute_ms));
  return ((bytes / (bandwidth_gbps * 1e9)) * 1000) / compute_ms;
}

// Share of a step spent synchronising in distributed data parallel, a / b (sync time over step
// time), capped at 1. A b at or below 0 is refused.
// Returns: the overhead fraction, at most 1.
double ddp_sync_overhead(double a, double b) { return rt::min(1.0, over_positive("step time b", a, b)); }

const Module& module() {
  static const Module m{"model_parallel", {
      fn("data_parallel_gradient_scale", &data_parallel_gradient_scale),
      fn("tensor_parallel_split_dim", &tensor_parallel_split_dim),
      fn("pipeline_bubble_fraction", &pipeline_bubble_fraction),
      fn("gradient_all_reduce_bytes", &gradient_all_reduce_bytes),
      fn("activation_checkpointing_ratio", &activation_checkpointing_ratio),
      fn("pipeline_stage_assignment", &pipeline_stage_assignment),
      fn("microbatch_throughput", &microbatch_throughput),
      fn("zero_stage3_param_bytes", &zero_stage3_param_bytes),
      fn("communication_computation_ratio", &communication_computation_ratio),
      fn("ddp_sync_overhead", &ddp_sync_overhead),
  }};
  return m;
}

}  // namespace vorn::lib::model_parallel
