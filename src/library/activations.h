// Activations of the recurrent cells, shared with other builds' sequence
// models; clamped_tanh is also nn_layers' tanh_activation and the T of
// the activations module.
//
//   clamped_tanh(x): x limited to [-20, 20] (min with 20 first, then max
//     with -20), t = expm1(-2|y|) from the C library, value -t / (t + 2)
//     with the sign bit of y: exactly +-1 from |x| >= 20 on (a NaN argument
//     passes the clamp as NaN), -0.0 stays -0.0.
//   stable_sigmoid(x): 1 / (1 + exp(-x)) when -x <= x, else
//     exp(x) / (1 + exp(x)), the C library's exp; exactly 0.5 at +-0, never
//     an overflowing exp on either side.
#pragma once
#include <cmath>

namespace vorn::lib::activations {

inline double clamped_tanh(double x) {
  double y = x < 20.0 ? x : 20.0;
  y = y > -20.0 ? y : -20.0;
  if (std::isnan(x)) y = x;
  const double t = std::expm1(-2.0 * std::fabs(y));
  return std::copysign(std::fabs(-t / (t + 2.0)), y);
}

inline double stable_sigmoid(double x) {
  if (-x <= x) return 1.0 / (1.0 + std::exp(-x));
  const double e = std::exp(x);
  return e / (1.0 + e);
}

}  // namespace vorn::lib::activations
