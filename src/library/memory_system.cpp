// Module memory_system: scalar estimators for memory planning. Byte counts
// travel as Float64; every guard tests "> 0" and falls back otherwise, so a
// zero, -0.0 or negative divisor never reaches the division.
//
// Remainders truncate the quotient toward zero in double (std::trunc) and
// multiply it back with one fma, so they keep the dividend's sign; a
// quotient beyond the 64-bit range is truncated the same way and stays
// finite.
#include <algorithm>
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::memory_system {

namespace {

double trunc_remainder(double dividend, double divisor) {
  return rt::fma(-std::trunc(dividend / divisor), divisor, dividend);
}

}  // namespace

double pool_fragmentation_ratio(double x0, double x1) {
  if (!(x0 > 0)) return 0.0;
  return std::max(0.0, (x0 - x1) / x0);
}

double slab_alloc_waste(double x0, double x1) {
  if (!(x0 > 0)) return 0.0;
  return trunc_remainder(x1, x0);
}

double cache_line_padding_bytes(double x0, double x1) {
  if (!(x1 > 0)) return 0.0;
  const double r = trunc_remainder(x0, x1);
  if (r == 0) return 0.0;
  return x1 - r;
}

double strided_access_penalty(double x0, double x1) {
  if (!(x1 > 0)) return 1.0;
  return std::max(1.0, x0 / x1);
}

double activation_memory_bytes(double x0, double x1, double x2, double x3, double x4) {
  return ((((x0 * x1) * x2) * x3) * 2) * x4;
}

double gradient_memory_bytes(double x0, double x1) { return x0 * x1; }

double optimizer_state_bytes(double x0, double x1) {
  const double k = x1 >= 3.0 ? 2.0 : (x1 >= 2.0 ? 1.0 : 0.0);
  return (k * x0) * 4.0;
}

double peak_memory_estimate(double x0, double x1, double x2, double x3) { return ((x0 + x1) + x2) + x3; }

double memory_bandwidth_utilization(double x0, double x1) {
  if (!(x1 > 0)) return 0.0;
  return std::min(1.0, x0 / x1);
}

double numa_locality_score(double x0, double x1, double x2) {
  const double d = rt::fma(x2, x1, x0);
  return d > 0 ? x0 / d : 1.0;
}

const Module& module() {
  static const Module m{"memory_system", {
      fn("pool_fragmentation_ratio", &pool_fragmentation_ratio),
      fn("slab_alloc_waste", &slab_alloc_waste),
      fn("cache_line_padding_bytes", &cache_line_padding_bytes),
      fn("strided_access_penalty", &strided_access_penalty),
      fn("activation_memory_bytes", &activation_memory_bytes),
      fn("gradient_memory_bytes", &gradient_memory_bytes),
      fn("optimizer_state_bytes", &optimizer_state_bytes),
      fn("peak_memory_estimate", &peak_memory_estimate),
      fn("memory_bandwidth_utilization", &memory_bandwidth_utilization),
      fn("numa_locality_score", &numa_locality_score),
  }};
  return m;
}

}  // namespace vorn::lib::memory_system
