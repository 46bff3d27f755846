// Module numpy_ops: element-wise array functions applied to one scalar.
//
// log1p, expm1 and logaddexp switch to a three-term series below 1e-4 in
// magnitude; log1p answers the finite sentinel -1e300 at and below -1. exp
// and ln are the runtime's (core/rtmath.h), sin the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::numpy_ops {

namespace {

double log1p_rule(double y) {
  if (y <= -1.0) return -1e300;
  if (std::fabs(y) < 1e-4) {
    const double yy = y * y;
    return (y + (-0.5 * yy)) + (y * yy) / 3.0;
  }
  return rt::ln(1.0 + y);
}

double np_clip(double x, double lo, double hi) {
  if (x < lo) return lo;
  if (hi < x) return hi;
  return x;
}

double np_expm1(double x) {
  if (std::fabs(x) < 1e-4) return (x + 0.5 * x * x) + (x * (x * x)) / 6.0;
  return rt::exp(x) - 1.0;
}

double np_sign(double x) {
  if (x > 0.0) return 1.0;
  if (x < 0.0) return -1.0;
  return 0.0;
}

double np_heaviside(double x, double h0) {
  if (x < 0.0) return 0.0;
  if (x == 0.0) return h0;
  return 1.0;
}

double np_sinc(double x) {
  if (x == 0.0) return 1.0;
  const double p = 3.141592653589793 * x;
  return std::sin(p) / p;
}

double np_lerp(double a, double b, double t) { return rt::fma(b - a, t, a); }

double np_logaddexp(double a, double b) {
  const double m = b > a ? b : a;
  const double d = b <= a ? a - b : b - a;
  return m + log1p_rule(rt::exp(-d));
}

double np_hypot(double a, double b) { return std::sqrt(rt::fma(a, a, b * b)); }

double np_digitize_bin(double x, double lo, double hi) { return lo <= x && x < hi ? 1.0 : 0.0; }

}  // namespace

const Module& module() {
  static const Module m{"numpy_ops",
                        {
                            fn("np_clip", &np_clip),
                            fn("np_log1p", &log1p_rule),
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
