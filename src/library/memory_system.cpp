// Module memory_system: scalar estimators for memory planning. Byte counts
// travel as Float64; a size that divides (an object, line or peak) at or
// below 0, -0.0 included, is refused before the division.
//
// Remainders truncate the quotient toward zero in double (std::trunc) and
// multiply it back with one fma, so they keep the dividend's sign; a
// quotient beyond the 64-bit range is truncated the same way and stays
// finite.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::memory_system {

using argument_checks::require_positive;

namespace {

double trunc_remainder(double dividend, double divisor) {
  return rt::fma(-std::trunc(dividend / divisor), divisor, dividend);
}

}  // namespace

// External fragmentation of a memory pool, (x0 - x1) / x0, with x0 the total free bytes and x1 the
// largest free block, clamped from below at 0. A pool with no free bytes (x0 = 0) is not
// fragmented and answers 0.0; a negative x0 is refused.
// Returns: the fragmentation ratio (0 when all free memory is one block).
double pool_fragmentation_ratio(double x0, double x1) {
  if (x0 < 0) fail("free bytes x0 must not be negative, got " + num::format_float64(x0));
  if (!(x0 > 0)) return 0.0;
  return std::max(0.0, (x0 - x1) / x0);
}

// Bytes left over in a slab of x1 bytes cut into objects of x0 bytes: the remainder x1 - trunc(x1 /
// x0) * x0, keeping x1's sign. An object size x0 at or below 0 is refused.
// Returns: the wasted bytes per slab.
double slab_alloc_waste(double x0, double x1) {
  require_positive("object size x0", x0);
  return trunc_remainder(x1, x0);
}

// Padding that brings a size of x0 bytes up to the next multiple of the line size x1: x1 - (x0 mod
// x1), 0 when x0 is already a multiple (the remainder truncates toward zero, so a negative x0 pads
// by more than x1 - |x0|). A line size x1 at or below 0 is refused.
// Returns: the padding in bytes.
double cache_line_padding_bytes(double x0, double x1) {
  require_positive("line size x1", x1);
  const double r = trunc_remainder(x0, x1);
  if (r == 0) return 0.0;
  return x1 - r;
}

// Slowdown of strided memory access, stride x0 over the contiguous unit x1 (such as the cache
// line), never below 1. A unit x1 at or below 0 is refused.
// Returns: the penalty factor, at least 1.
double strided_access_penalty(double x0, double x1) {
  require_positive("contiguous unit x1", x1);
  return std::max(1.0, x0 / x1);
}

// Activation memory of training, x0 * x1 * x2 * x3 * 2 * x4: four size factors (such as batch,
// sequence length, hidden width and layers) doubled, times x4 (such as bytes per value).
// Returns: the memory in bytes (for bytes per value as x4).
double activation_memory_bytes(double x0, double x1, double x2, double x3, double x4) {
  return ((((x0 * x1) * x2) * x3) * 2) * x4;
}

// Gradient memory, x0 * x1: the parameter count times the bytes per gradient value.
// Returns: the memory in bytes.
double gradient_memory_bytes(double x0, double x1) { return x0 * x1; }

// Optimizer state memory in fp32, k * x0 * 4 bytes for x0 parameters, with k the states per
// parameter chosen by x1: 2 for x1 >= 3 (Adam-like), 1 for 2 <= x1 < 3 (momentum), 0 below 2 (plain
// SGD).
// Returns: the state memory in bytes.
double optimizer_state_bytes(double x0, double x1) {
  const double k = x1 >= 3.0 ? 2.0 : (x1 >= 2.0 ? 1.0 : 0.0);
  return (k * x0) * 4.0;
}

// Peak memory as the sum of four components, x0 + x1 + x2 + x3 (such as weights, gradients,
// optimizer state and activations).
// Returns: the total, in the components' unit.
double peak_memory_estimate(double x0, double x1, double x2, double x3) { return ((x0 + x1) + x2) + x3; }

// Memory bandwidth utilization, achieved x0 over peak x1, capped at 1 from above only. A peak x1 at
// or below 0 is refused.
// Returns: the utilization fraction, at most 1.
double memory_bandwidth_utilization(double x0, double x1) {
  require_positive("peak bandwidth x1", x1);
  return std::min(1.0, x0 / x1);
}

// NUMA locality score, x0 / (x0 + x1 * x2): local accesses x0 against remote accesses x1 weighted
// by their relative cost x2. A denominator at or below 0 (no accesses) is refused.
// Returns: the locality score (1 when all accesses are local).
double numa_locality_score(double x0, double x1, double x2) {
  const double d = rt::fma(x2, x1, x0);
  if (!(d > 0)) fail("weighted access count x0 + x1 * x2 must be positive, got " + num::format_float64(d));
  return x0 / d;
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
