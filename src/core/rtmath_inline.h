// The bodies of the runtime's exp, ln and log2_fused (core/rtmath.h
// documents them), as inline functions so that a caller compiled for a wider
// target (a kernel built with FMA) gets them inlined with hardware fused
// steps. rtmath.cpp's exp, ln and log2_fused are these; the results are the
// same bits on every target, because every fused step is std::fma and
// nothing else may be contracted.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "core/rtmath.h"

namespace vorn::rt::detail {

inline constexpr uint64_t kFractionMask = (uint64_t{1} << 52) - 1;

// exp: clamp ends, log2(e), and ln 2 with its low 12 fraction bits cleared.
// There is no low-part correction, which is where exp's growing relative
// error comes from.
inline constexpr double kExpHigh = 709.437;
inline constexpr double kExpLow = -709.436139303;
inline constexpr double kLog2e = 1.4426950408889634;
inline constexpr double kLn2Short = 0.693147180559663;

// The nearest doubles to 1/12!, 1/11!, ..., 1/2!, 1, 1 (Horner, highest first).
inline constexpr double kExpPoly[] = {
    2.08767569878681e-09,  2.505210838544172e-08, 2.755731922398589e-07,
    2.7557319223985893e-06, 2.48015873015873e-05, 0.0001984126984126984,
    0.001388888888888889,  0.008333333333333333,  0.041666666666666664,
    0.16666666666666666,   0.5,                   1.0,
    1.0,
};

// Single-precision-grade log polynomial (Horner, highest power first).
inline constexpr double kLnPoly[] = {
    0.070376836292, -0.1151461031,  0.1167699874,
    -0.12420140846, 0.14249322787,  -0.16668057665,
    0.20000714765,  -0.24999993993, 0.33333331174,
};
inline constexpr double kSqrtHalf = 0.7071067811865476;

[[gnu::always_inline]] inline double exp_inline(double x) {
  if (std::isnan(x)) return x;
  x = min(x, kExpHigh);
  x = max(x, kExpLow);
  // The clamp keeps k within -1023 ... 1024.
  double kd = std::floor(std::fma(x, kLog2e, 0.5));
  double r = std::fma(kd, -kLn2Short, x);
  double p = kExpPoly[0];
#pragma GCC unroll 16
  for (std::size_t i = 1; i < std::size(kExpPoly); ++i) p = std::fma(p, r, kExpPoly[i]);
  // 2^k in the bit pattern, modulo 2^64: k = -1023 gives 0, k = 1024 gives +inf.
  auto k = static_cast<uint64_t>(static_cast<int64_t>(kd));
  double s = std::bit_cast<double>(std::bit_cast<uint64_t>(1.0) + (k << 52));
  return p * s;
}

// ln's reduction and polynomial for positive finite x: x = 2^e * (1 + f)
// with s the polynomial's ln(1 + f).
[[gnu::always_inline]] inline void ln_parts_inline(double x, double& e_out, double& s_out) {
  uint64_t b = std::bit_cast<uint64_t>(x);
  int64_t scale = 0;
  if ((b >> 52) == 0) {
    // Subnormal: bring the leading bit into place first (exact), so the bit
    // split below sees a normal number.
    b = std::bit_cast<uint64_t>(x * 0x1p54);
    scale = 54;
  }
  auto field = static_cast<int64_t>(b >> 52);
  double m = std::bit_cast<double>((b & kFractionMask) | (uint64_t{0x3FE} << 52));  // [0.5, 1)
  int64_t e;
  double f;
  if (m < kSqrtHalf) {
    e = field - 1023;
    f = (m + m) - 1.0;
  } else {
    e = field - 1022;
    f = m - 1.0;
  }
  e -= scale;
  double p = kLnPoly[0];
#pragma GCC unroll 16
  for (std::size_t i = 1; i < std::size(kLnPoly); ++i) p = std::fma(p, f, kLnPoly[i]);
  double z = f * f;
  double t = (f * z) * p;
  t = std::fma(z, -0.5, t);
  e_out = static_cast<double>(e);
  s_out = f + t;
}

// ln's edge values (NaN stays NaN, +-0 is -inf, a negative x NaN, +inf
// stays): true with the value in out, false for a finite positive x.
[[gnu::always_inline]] inline bool ln_edge(double x, double& out) {
  if (std::isnan(x) || x == std::numeric_limits<double>::infinity()) {
    out = x;
    return true;
  }
  if (x == 0) {
    out = -std::numeric_limits<double>::infinity();
    return true;
  }
  if (x < 0) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

[[gnu::always_inline]] inline double ln_inline(double x) {
  if (double edge; ln_edge(x, edge)) return edge;
  double e, s;
  ln_parts_inline(x, e, s);
  return std::fma(e, kLn2, s);
}

// log2 from ln's reduction, s * log2(e) + e in one fused step (exact at
// powers of two); the edge values are ln's.
[[gnu::always_inline]] inline double log2_fused_inline(double x) {
  if (double edge; ln_edge(x, edge)) return edge;
  double e, s;
  ln_parts_inline(x, e, s);
  return std::fma(s, kLog2e, e);
}

}  // namespace vorn::rt::detail
