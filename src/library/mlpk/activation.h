// The error function of the MLP kernels, shared by the erf-form GELU of
// mlpk.activation and the erf GeGLU gate of mlpk.gated_ffn so that both give
// the same values for the same inputs.
//
// mlp_erf(z): for |z| <= 0.921875, z + z * P(z^2); otherwise, with
// m = min(|z|, 3.925), w = |z| + |z| * Q(m) and the value |1 - exp(-w)|
// carrying the sign of z. P and Q are evaluated by Horner's rule with fused
// multiply-adds; the final sums are plain; exp is the runtime's (rt::exp).
// About 5e-9 from the exact error function; NaN stays NaN, +-inf gives +-1.
#pragma once
#include <cmath>

#include "core/rtmath.h"

namespace vorn::lib::mlpk {

// The two halves of mlp_erf, for callers that take the exps of many
// arguments at once: mlp_erf_small(z) is the value for |z| <= 0.921875, and
// for larger |z| mlp_erf_large(z, rt::exp(mlp_erf_exp_arg(z))) is.
inline bool mlp_erf_is_small(double z) { return std::fabs(z) <= 0.921875; }

inline double mlp_erf_small(double z) {
  const double s = z * z;
  double p = rt::fma(-0.000599104969, s, 0.00499339588);
  p = rt::fma(p, s, -0.0267667342);
  p = rt::fma(p, s, 0.112818025);
  p = rt::fma(p, s, -0.376124859);
  p = rt::fma(p, s, 0.128379151);
  return z + z * p;
}

inline double mlp_erf_exp_arg(double z) {
  const double a = std::fabs(z);
  const double m = a < 3.925 ? a : 3.925;
  double q = rt::fma(1.7294893e-05, m, -0.00038320868);
  q = rt::fma(q, m, 0.00388393435);
  q = rt::fma(q, m, -0.0242545605);
  q = rt::fma(q, m, 0.106777847);
  q = rt::fma(q, m, 0.634846687);
  q = rt::fma(q, m, 0.128717512);
  const double w = a + a * q;
  return -w;
}

inline double mlp_erf_large(double z, double exp_of_arg) { return std::copysign(std::fabs(1.0 - exp_of_arg), z); }

inline double mlp_erf(double z) {
  if (mlp_erf_is_small(z)) return mlp_erf_small(z);
  return mlp_erf_large(z, rt::exp(mlp_erf_exp_arg(z)));
}

}  // namespace vorn::lib::mlpk
