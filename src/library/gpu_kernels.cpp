// gpu_kernels: performance-model formulas for GPU kernels, evaluated on the
// CPU over scalars. Each step rounds once, in the order written. Ratios are
// capped above at 1 only, so a negative ratio passes through.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::gpu_kernels {

using formula::quotient_if_positive;

// The largest power of two not above the truncated edge of a square tile.
// A NaN or huge edge truncates to the most negative Int, giving 1; the
// doubling stops below 2^63, so after at most 62 steps.
double tile_size_for_smem(double smem_bytes, double bytes_per_element, double num_buffers) {
  if (bytes_per_element <= 0 || num_buffers <= 0) return 16.0;
  const double edge = std::sqrt(smem_bytes / (num_buffers * bytes_per_element));
  const auto t = static_cast<double>(rt::to_int64_trunc(edge));
  double p = 1.0;
  while (p + p <= t) p += p;
  return p;
}

double warp_occupancy(double active_warps, double max_warps) {
  return max_warps <= 0 ? 0.0 : rt::min(1.0, active_warps / max_warps);
}

double arithmetic_intensity(double flops, double bytes) { return quotient_if_positive(flops, bytes, 1e9); }

double memory_coalescing_efficiency(double useful_bytes, double transferred_bytes) {
  return transferred_bytes <= 0 ? 1.0 : rt::min(1.0, useful_bytes / transferred_bytes);
}

double roofline_performance(double intensity, double peak_flops, double bandwidth) {
  return rt::min(bandwidth * intensity, peak_flops);
}

double tensor_core_flops(double m, double n, double k, double units, double clock) {
  return ((((2 * m) * n) * k) * units) * clock / 1000;
}

// Q, K and V, each read once.
double flash_attention_hbm_reads(double batch, double heads, double seq_len, double head_dim) {
  return (((batch * 3) * heads) * seq_len) * head_dim;
}

double kernel_launch_overhead_ratio(double kernel_time, double launch_overhead) {
  return quotient_if_positive(launch_overhead, launch_overhead + kernel_time, 0.0);
}

double register_pressure(double threads, double registers_per_thread) { return threads * registers_per_thread; }

double stream_multiprocessor_util(double blocks, double sm_count) {
  return sm_count <= 0 ? 0.0 : rt::min(1.0, blocks / sm_count);
}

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
