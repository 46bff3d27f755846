// distributed_collectives: closed-form sizes, ratios and latencies of the
// collectives of a distributed job; counts and flags are Float64 too. A
// participant count, size, bandwidth or duration outside its range is
// refused; ln is the runtime's.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::distributed_collectives {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

// One element step of a ring all-reduce: in the reduce phase (flag above 0.5) the incoming value is
// added to the local one; otherwise (gather phase, a flag of exactly 0.5 included) the incoming
// value is copied.
// Returns: the new local value.
double ring_allreduce_step(double local, double incoming, double flag) {
  return flag > 0.5 ? local + incoming : incoming;
}

// Averaging share of a reduce-scatter: value / participants. Participants at or below 0 are
// refused.
// Returns: the scaled value.
double reduce_scatter_element(double value, double participants) {
  require_positive("participants", participants);
  return value / participants;
}

// Offset of a rank's chunk in the gathered buffer: rank * chunk size.
// Returns: the offset, in the chunk's units.
double all_gather_offset(double rank, double chunk) { return rank * chunk; }

// Scale 1 / participants for averaging a broadcast sum. Participants at or below 0 are refused.
// Returns: the scale factor.
double broadcast_scale(double participants) {
  require_positive("participants", participants);
  return 1.0 / participants;
}

// Saving of gradient compression: max(0, 1 - compressed / uncompressed), with no upper clamp (a
// negative compressed size gives more than 1). An uncompressed size not above 0 is refused.
// Returns: the fraction of bytes saved.
double gradient_compression_ratio(double uncompressed, double compressed) {
  require_positive("uncompressed size", uncompressed);
  return rt::max(0.0, 1.0 - compressed / uncompressed);
}

// Bytes a mixture-of-experts layer moves for one dispatch and combine: 2 * tokens * hidden width *
// bytes per value.
// Returns: the volume in bytes.
double expert_dispatch_volume(double tokens, double hidden, double bytes) {
  const double v = (hidden * tokens) * bytes;
  return v + v;
}

// Link utilisation bytes / (bandwidth * 1e9 * ms / 1000), bandwidth in GB/s and duration in ms,
// capped at 1 (no lower clamp). A bandwidth or duration at or below 0 is refused.
// Returns: the utilisation, at most 1.
double peer_bandwidth_utilization(double bytes, double bandwidth, double ms) {
  require_positive("bandwidth", bandwidth);
  require_positive("duration ms", ms);
  const double capacity = bandwidth * 1e9 * ms / 1000.0;
  return rt::min(1.0, bytes / capacity);
}

// Alpha-beta latency of a collective: steps * (alpha + size / (1000 * bandwidth)), the per-step
// latency plus the transfer time of the message. A negative size or bandwidth is refused; a zero
// bandwidth never moves the message (non_finite_result).
// Returns: the latency, in alpha's time unit.
double collective_latency_alpha_beta(double size, double steps, double alpha, double bandwidth) {
  require_non_negative("size", size);
  require_non_negative("bandwidth", bandwidth);
  return steps * (alpha + size * (1.0 / (bandwidth * 1000.0)));
}

// Share of communication that computation can hide: compute / comm time, capped at 1 (no lower
// clamp). A comm time of 0 has nothing left to hide and answers 1.0; a negative one is refused.
// Returns: the overlap ratio, at most 1.
double overlap_compute_comm_ratio(double compute, double comm) {
  require_non_negative("comm time", comm);
  return comm > 0.0 ? rt::min(1.0, compute / comm) : 1.0;
}

// Steps of a tree all-reduce (reduce then broadcast): 2 * round(log2 p), log2 rounded half up. p at
// 1 answers 0.0; fewer than 1 participant is refused.
// Returns: the step count, a whole number as Float64.
double allreduce_tree_step_count(double participants) {
  if (!(participants >= 1.0)) fail("participants must be at least 1, got " + num::format_float64(participants));
  if (participants == 1.0) return 0.0;
  return 2.0 * std::trunc(rt::ln(participants) / rt::ln(2.0) + 0.5);
}

const Module& module() {
  static const Module m{"distributed_collectives", {
      fn("ring_allreduce_step", &ring_allreduce_step),
      fn("reduce_scatter_element", &reduce_scatter_element),
      fn("all_gather_offset", &all_gather_offset),
      fn("broadcast_scale", &broadcast_scale),
      fn("gradient_compression_ratio", &gradient_compression_ratio),
      fn("expert_dispatch_volume", &expert_dispatch_volume),
      fn("peer_bandwidth_utilization", &peer_bandwidth_utilization),
      fn("collective_latency_alpha_beta", &collective_latency_alpha_beta),
      fn("overlap_compute_comm_ratio", &overlap_compute_comm_ratio),
      fn("allreduce_tree_step_count", &allreduce_tree_step_count),
  }};
  return m;
}

}  // namespace vorn::lib::distributed_collectives
