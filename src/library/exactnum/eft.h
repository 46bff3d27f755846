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

// Knuth's TwoSum: the rounded sum of a and b and its exact rounding error, for any finite operands
// whose sum does not overflow (no ordering needed), so hi + lo equals a + b exactly. Bound as both
// `exactnum.eft.eft_two_sum` and `exactnum.eft.eft_two_sum_pair`. A non-finite result is refused
// (the generic failure).
// Returns: a DD record: hi (fl(a + b)) and lo (a + b - hi, exact).
inline DD eft_two_sum(double a, double b) {
  const double s = a + b;
  const double z = s - a;
  const double e = (b - z) + (a - (s - z));
  return {s, e};
}

// Dekker's FastTwoSum: the rounded sum of a and b and its error in three operations, exact only
// when |a| >= |b| (or a is 0); the operands are not reordered, so with |a| < |b| lo may be inexact.
// A non-finite result is refused (the generic failure).
// Returns: a DD record: hi (fl(a + b)) and lo (the error term, exact when |a| >= |b|).
inline DD eft_fast_two_sum(double a, double b) {
  const double s = a + b;
  const double e = b - (s - a);
  return {s, e};
}

// TwoProduct by fused multiply-add: the rounded product of a and b and its exact error fma(a, b,
// -p), exact unless the product overflows or its error underflows. Bound as both
// `exactnum.eft.eft_two_product` and `exactnum.eft.eft_two_product_pair`. A non-finite result is
// refused (the generic failure).
// Returns: a DD record: hi (fl(a * b)) and lo (a * b - hi).
inline DD eft_two_product(double a, double b) {
  const double p = a * b;
  return {p, rt::fma(a, b, -p)};
}

// Double-double addition (the accurate variant: TwoSum of the high parts and of the low parts, then
// two renormalising FastTwoSums), with about 106 bits of relative accuracy; the operands are not
// normalised first. A non-finite result is refused (the generic failure).
// Returns: a DD record: the sum a + b as hi + lo, normalised.
inline DD dd_add(DD a, DD b) {
  DD s = eft_two_sum(a.hi, b.hi);
  const DD t = eft_two_sum(a.lo, b.lo);
  s.lo = s.lo + t.hi;
  s = eft_fast_two_sum(s.hi, s.lo);
  s.lo = s.lo + t.lo;
  return eft_fast_two_sum(s.hi, s.lo);
}

// Negates a double-double value, both parts.
// Returns: a DD record (-a.hi, -a.lo).
inline DD dd_neg(DD a) { return {-a.hi, -a.lo}; }

// Double-double subtraction, a plus the negation of b with the accurate `exactnum.eft.dd_add`. A
// non-finite result is refused (the generic failure).
// Returns: a DD record: a - b as hi + lo, normalised.
inline DD dd_sub(DD a, DD b) { return dd_add(a, dd_neg(b)); }

// Adds a double to a double-double: TwoSum of a.hi and b, a.lo folded into the error, then
// FastTwoSum. A non-finite result is refused (the generic failure).
// Returns: a DD record: a + b as hi + lo.
inline DD dd_add_d(DD a, double b) {
  const DD s = eft_two_sum(a.hi, b);
  return eft_fast_two_sum(s.hi, s.lo + a.lo);
}

// Double-double multiplication: the exact product of the high parts by fused multiply-add plus the
// cross terms fma(a.hi, b.lo, a.lo * b.hi), renormalised (the a.lo * b.lo term is dropped; relative
// error about 2^-104). A non-finite result is refused (the generic failure).
// Returns: a DD record: a * b as hi + lo.
inline DD dd_mul(DD a, DD b) {
  const double p = a.hi * b.hi;
  const double e = rt::fma(a.hi, b.hi, -p);
  const double c = rt::fma(a.hi, b.lo, a.lo * b.hi);
  return eft_fast_two_sum(p, e + c);
}

// Multiplies a double-double by a double: the exact product a.hi * b plus a.lo * b, renormalised. A
// non-finite result is refused (the generic failure).
// Returns: a DD record: a * b as hi + lo.
inline DD dd_mul_d(DD a, double b) {
  const double p = a.hi * b;
  const double e = rt::fma(a.hi, b, -p);
  const double t = rt::fma(a.lo, b, e);
  return eft_fast_two_sum(p, t);
}

// Double-double division by long division: three quotient digits, each from the remainder's high
// part over b.hi, the remainder updated in double-double. A divisor whose two parts are both zero
// gives NaN, and a non-finite quotient is refused (the generic failure).
// Returns: a DD record: a / b as hi + lo.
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

// Double-double square root: one Newton step from the reciprocal square root of a.hi (Karp's
// method), about 106 bits. A zero of either sign answers (+0, +0); a negative high part gives NaN,
// refused (the generic failure).
// Returns: a DD record: sqrt(a) as hi + lo.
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
