// gpu_kernels: performance-model formulas for GPU kernels, evaluated on the
// CPU over scalars. Each step rounds once, in the order written. Ratios are
// capped above at 1 only, so a negative ratio passes through.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::gpu_kernels {

using argument_checks::over_positive;

namespace {

// A capacity (warps, SMs, bytes) the ratio is taken of must be positive.
double capped_share(const char* name, double part, double whole) {
  return rt::min(1.0, over_positive(name, part, whole));
}

}  // namespace

// Edge of the largest square tile whose buffers fit in shared memory: the largest power of two not
// above floor(sqrt(smem_bytes / (num_buffers * bytes_per_element))) (1 when that is below 2, also
// for a NaN or huge edge). A non-positive bytes_per_element or num_buffers sizes no buffer and is
// refused (a fixed 16 there would read as a fitted tile).
// Returns: the tile edge, in elements.
//
// A NaN or huge edge truncates to the most negative Int, giving 1; the
// doubling stops below 2^63, so after at most 62 steps.
double tile_size_for_smem(double smem_bytes, double bytes_per_element, double num_buffers) {
  if (bytes_per_element <= 0 || num_buffers <= 0) fail("bytes_per_element and num_buffers must be positive");
  const double edge = std::sqrt(smem_bytes / (num_buffers * bytes_per_element));
  const auto t = static_cast<double>(rt::to_int64_trunc(edge));
  double p = 1.0;
  while (p + p <= t) p += p;
  return p;
}

// Achieved warp occupancy, active warps over the maximum per SM, capped at 1. A maximum at or below
// 0 is refused.
// Returns: the occupancy, at most 1.
double warp_occupancy(double active_warps, double max_warps) {
  return capped_share("max_warps", active_warps, max_warps);
}

// Arithmetic intensity of a kernel, flops per byte moved. No bytes moved gives no finite intensity
// and answers non_finite_result; a negative byte count moves nothing and is refused.
// Returns: flops / bytes.
double arithmetic_intensity(double flops, double bytes) {
  if (bytes < 0) fail("bytes moved is negative");
  return flops / bytes;
}

// Coalescing efficiency, the useful bytes over the bytes actually transferred, capped at 1.
// Transferred bytes at or below 0 are refused.
// Returns: the efficiency, at most 1.
double memory_coalescing_efficiency(double useful_bytes, double transferred_bytes) {
  return capped_share("transferred_bytes", useful_bytes, transferred_bytes);
}

// Attainable performance by the roofline model, min(bandwidth * intensity, peak) (bytes/s times
// flops/byte against flops/s). A negative intensity is refused.
// Returns: the attainable flops/s.
double roofline_performance(double intensity, double peak_flops, double bandwidth) {
  argument_checks::require_non_negative("intensity", intensity);
  return rt::min(bandwidth * intensity, peak_flops);
}

// Peak tensor-core throughput: 2 m n k flops per unit per clock for an m x n x k tile, times the
// units and the clock, divided by 1000 (e.g. a clock in MHz gives Gflop/s). A negative tile size is
// refused.
// Returns: 2 m n k * units * clock / 1000.
double tensor_core_flops(double m, double n, double k, double units, double clock) {
  argument_checks::require_non_negative("m", m);
  argument_checks::require_non_negative("n", n);
  argument_checks::require_non_negative("k", k);
  return ((((2 * m) * n) * k) * units) * clock / 1000;
}

// Elements read from HBM by flash attention for Q, K and V, each read once: 3 * batch * heads *
// seq_len * head_dim (multiply by the element size for bytes).
// Returns: the element count.
double flash_attention_hbm_reads(double batch, double heads, double seq_len, double head_dim) {
  return (((batch * 3) * heads) * seq_len) * head_dim;
}

// Share of time lost to kernel launch, overhead / (overhead + kernel time). A total at or below 0
// is refused.
// Returns: the overhead fraction.
double kernel_launch_overhead_ratio(double kernel_time, double launch_overhead) {
  const double total = launch_overhead + kernel_time;
  if (!(total > 0)) fail("launch_overhead + kernel_time must be positive, got " + num::format_float64(total));
  return launch_overhead / total;
}

// Registers a block needs, threads times registers per thread.
// Returns: threads * registers_per_thread.
double register_pressure(double threads, double registers_per_thread) { return threads * registers_per_thread; }

// SM utilisation of a launch, blocks over SMs capped at 1 (one wave). An SM count at or below 0 is
// refused.
// Returns: the utilisation, at most 1.
double stream_multiprocessor_util(double blocks, double sm_count) { return capped_share("sm_count", blocks, sm_count); }

const Module& module() {
  static const Module m{"gpu_kernels",
                        {
                            fn("tile_size_for_smem", &tile_size_for_smem),
                            fn("warp_occupancy", &warp_occupancy),
                            fn("arithmetic_intensity", &arithmetic_intensity),
                            fn("memory_coalescing_efficiency", &memory_coalescing_efficiency),
                            fn("roofline_performance", &roofline_performance),
                            fn("tensor_core_flops", &tensor_core_flops),
                            fn("flash_attention_hbm_reads", &flash_attention_hbm_reads),
                            fn("kernel_launch_overhead_ratio", &kernel_launch_overhead_ratio),
                            fn("register_pressure", &register_pressure),
                            fn("stream_multiprocessor_util", &stream_multiprocessor_util),
                        }};
  return m;
}

}  // namespace vorn::lib::gpu_kernels
