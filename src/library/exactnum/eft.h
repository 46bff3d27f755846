// Error-free transformations and double-double arithmetic of module
// exactnum.eft, for the least-squares solvers that build on them.
//
// Every +, -, *, / and sqrt below is rounded once, in the order written;
// std::fma is the only fused step. The build compiles with
// -ffp-contract=off, so nothing written apart is fused or reassociated;
// eft_selfcheck_code tests the platform for both.
//
// No operation normalises its operands: any pair of finite doubles enters
// the formulas unchanged. A result that is not finite (overflow, a zero
// divisor, a negative radicand) comes back as NaN or infinity; the record
// encoder refuses it.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::exactnum::eft {

// hi + lo taken exactly.
struct DD {
  double hi = 0;
  double lo = 0;
};
VORN_RECORD(DD, hi, lo)

inline constexpr int64_t EFT_OK = 800;
inline constexpr int64_t EFT_NO_FUSED_MULTIPLY_ADD = 801;
inline constexpr int64_t EFT_COMPILER_REASSOCIATES = 803;

// Exact error of a + b for any finite operands whose sum does not overflow.
inline DD eft_two_sum(double a, double b) {
  const double s = a + b;
  const double z = s - a;
  const double e = (b - z) + (a - (s - z));
  return {s, e};
}

// Exact only when |a| >= |b| (or a is 0); the operands are not reordered.
inline DD eft_fast_two_sum(double a, double b) {
  const double s = a + b;
  const double e = b - (s - a);
  return {s, e};
}

inline DD eft_two_product(double a, double b) {
  const double p = a * b;
  return {p, rt::fma(a, b, -p)};
}

inline DD dd_add(DD a, DD b) {
  DD s = eft_two_sum(a.hi, b.hi);
  const DD t = eft_two_sum(a.lo, b.lo);
  s.lo = s.lo + t.hi;
  s = eft_fast_two_sum(s.hi, s.lo);
  s.lo = s.lo + t.lo;
  return eft_fast_two_sum(s.hi, s.lo);
}

inline DD dd_neg(DD a) { return {-a.hi, -a.lo}; }

inline DD dd_sub(DD a, DD b) { return dd_add(a, dd_neg(b)); }

inline DD dd_add_d(DD a, double b) {
  const DD s = eft_two_sum(a.hi, b);
  return eft_fast_two_sum(s.hi, s.lo + a.lo);
}

inline DD dd_mul(DD a, DD b) {
  const double p = a.hi * b.hi;
  const double e = rt::fma(a.hi, b.hi, -p);
  const double c = rt::fma(a.hi, b.lo, a.lo * b.hi);
  return eft_fast_two_sum(p, e + c);
}

inline DD dd_mul_d(DD a, double b) {
  const double p = a.hi * b;
  const double e = rt::fma(a.hi, b, -p);
  const double t = rt::fma(a.lo, b, e);
  return eft_fast_two_sum(p, t);
}

// (NaN, NaN) for a divisor whose parts are both zero.
inline DD dd_div(DD a, DD b) {
  if (b.hi == 0 && b.lo == 0) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  double q1 = a.hi / b.hi;
  DD r = dd_sub(a, dd_mul_d(b, q1));
  double q2 = r.hi / b.hi;
  r = dd_sub(r, dd_mul_d(b, q2));
  const double q3 = r.hi / b.hi;
  const DD q = eft_fast_two_sum(q1, q2);
  return dd_add_d(q, q3);
}

// (+0, +0) for a zero of either sign; (NaN, NaN) for a negative high part.
inline DD dd_sqrt(DD a) {
  if (a.hi == 0 && a.lo == 0) return {0.0, 0.0};
  if (a.hi < 0) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  const double x = 1.0 / std::sqrt(a.hi);
  const double ax = a.hi * x;
  const double d = dd_sub(a, eft_two_product(ax, ax)).hi;
  const double y = (x * 0.5) * d;
  return eft_two_sum(ax, y);
}

// 800 when fused multiply-add is exact and additions are evaluated as
// written; 801 or 803 otherwise.
int64_t eft_selfcheck_code();

}  // namespace vorn::lib::exactnum::eft
