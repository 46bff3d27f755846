// distributed_collectives: closed-form sizes, ratios and latencies of the
// collectives of a distributed job; counts and flags are Float64 too. A
// guard answers its fallback (+0.0, 1 or the value unchanged) as a normal
// result; ln is the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::distributed_collectives {

// A flag of exactly 0.5 copies the incoming value.
double ring_allreduce_step(double local, double incoming, double flag) {
  return flag > 0.5 ? local + incoming : incoming;
}

double reduce_scatter_element(double value, double participants) {
  return participants > 0.0 ? value / participants : value;
}

double all_gather_offset(double rank, double chunk) { return rank * chunk; }

double broadcast_scale(double participants) { return participants > 0.0 ? 1.0 / participants : 1.0; }

// No upper clamp: a negative compressed size gives a value above 1.
double gradient_compression_ratio(double uncompressed, double compressed) {
  if (!(uncompressed > 0.0)) return 0.0;
  return rt::max(0.0, 1.0 - compressed / uncompressed);
}

double expert_dispatch_volume(double tokens, double hidden, double bytes) {
  const double v = (hidden * tokens) * bytes;
  return v + v;
}

// bandwidth in 1e9 per second, duration in milliseconds; no lower clamp.
double peer_bandwidth_utilization(double bytes, double bandwidth, double ms) {
  if (bandwidth <= 0.0 || ms <= 0.0) return 0.0;
  const double capacity = bandwidth * 1e9 * ms / 1000.0;
  return rt::min(1.0, bytes / capacity);
}

double collective_latency_alpha_beta(double size, double steps, double alpha, double bandwidth) {
  if (!(bandwidth > 0.0)) return steps * alpha;
  return steps * (alpha + size * (1.0 / (bandwidth * 1000.0)));
}

// No lower clamp: a negative compute time gives a negative ratio.
double overlap_compute_comm_ratio(double compute, double comm) {
  return comm > 0.0 ? rt::min(1.0, compute / comm) : 1.0;
}

// Twice log2(p) rounded half up, log2 as ln p / ln 2.
double allreduce_tree_step_count(double participants) {
  if (participants <= 1.0) return 0.0;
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
