// Module numpy_ops: element-wise array functions applied to one scalar.
//
// log1p, expm1 and logaddexp switch to a three-term series below 1e-4 in
// magnitude; log1p has no finite value at and below -1 and refuses there. exp
// and ln are the runtime's (core/rtmath.h), sin the C library's.
#include <cmath>
#include <limits>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::numpy_ops {

namespace {

// The log1p rule for y > -1; logaddexp only ever passes y in (0, 1].
double log1p_rule(double y) {
  if (std::fabs(y) < 1e-4) {
    const double yy = y * y;
    return (y + (-0.5 * yy)) + (y * yy) / 3.0;
  }
  return rt::ln(1.0 + y);
}

// ln(1 + y), accurate near zero: below 1e-4 in magnitude it is the series y - y^2/2 + y^3/3. At -1,
// where ln(1 + y) is minus infinity, and below, where it has no real value, there is no number to
// answer (a finite stand-in such as -1e300 would read as a value) and the call is refused with
// non_finite_result.
// Returns: ln(1 + y).
double np_log1p(double y) {
  if (y == -1.0) return -std::numeric_limits<double>::infinity();
  if (y < -1.0) return std::numeric_limits<double>::quiet_NaN();
  return log1p_rule(y);
}

// Clamps x to [lo, hi]: lo when x < lo, hi when x > hi, otherwise x. The bounds are not checked
// against each other (lo wins when lo > hi and x < lo).
// Returns: the clipped value.
double np_clip(double x, double lo, double hi) {
  if (x < lo) return lo;
  if (hi < x) return hi;
  return x;
}

// exp(x) - 1, accurate near zero: below 1e-4 in magnitude it is the series x + x^2/2 + x^3/6.
// Returns: exp(x) - 1.
double np_expm1(double x) {
  if (std::fabs(x) < 1e-4) return (x + 0.5 * x * x) + (x * (x * x)) / 6.0;
  return rt::exp(x) - 1.0;
}

// Sign of x.
// Returns: 1.0 for positive x, -1.0 for negative, 0.0 for zero.
double np_sign(double x) {
  if (x > 0.0) return 1.0;
  if (x < 0.0) return -1.0;
  return 0.0;
}

// Heaviside step of x, with the value at zero given by h0.
// Returns: 0.0 for x < 0, h0 for x = 0, 1.0 for x > 0.
double np_heaviside(double x, double h0) {
  if (x < 0.0) return 0.0;
  if (x == 0.0) return h0;
  return 1.0;
}

// Normalised sinc, sin(pi x) / (pi x), as NumPy defines it; x = 0 answers exactly 1.
// Returns: sinc(x).
double np_sinc(double x) {
  if (x == 0.0) return 1.0;
  const double p = 3.141592653589793 * x;
  return std::sin(p) / p;
}

// Linear interpolation from a to b: a + (b - a) * t as one fused multiply-add. t outside [0, 1]
// extrapolates.
// Returns: the interpolated value.
double np_lerp(double a, double b, double t) { return rt::fma(b - a, t, a); }

// ln(exp(a) + exp(b)) without overflow: the larger argument plus ln(1 + exp(-|a - b|)), the ln(1 +
// y) being `numpy_ops.np_log1p`'s.
// Returns: the log of the sum of the two exponentials.
double np_logaddexp(double a, double b) {
  const double m = b > a ? b : a;
  const double d = b <= a ? a - b : b - a;
  return m + log1p_rule(rt::exp(-d));
}

// Euclidean length sqrt(a^2 + b^2), with the squares combined by a fused multiply-add and no
// rescaling: arguments past about 1e154 overflow and are refused with non_finite_result.
// Returns: the hypotenuse, never negative.
double np_hypot(double a, double b) { return std::sqrt(rt::fma(a, a, b * b)); }

// Tests whether x falls in the half-open bin [lo, hi).
// Returns: 1.0 when lo <= x < hi, otherwise 0.0.
double np_digitize_bin(double x, double lo, double hi) { return lo <= x && x < hi ? 1.0 : 0.0; }

}  // namespace

const Module& module() {
  static const Module m{"numpy_ops",
                        {
                            fn("np_clip", &np_clip),
                            fn("np_log1p", &np_log1p),
                            fn("np_expm1", &np_expm1),
                            fn("np_sign", &np_sign),
                            fn("np_heaviside", &np_heaviside),
                            fn("np_sinc", &np_sinc),
                            fn("np_lerp", &np_lerp),
                            fn("np_logaddexp", &np_logaddexp),
                            fn("np_hypot", &np_hypot),
                            fn("np_digitize_bin", &np_digitize_bin),
                        }};
  return m;
}

}  // namespace vorn::lib::numpy_ops
