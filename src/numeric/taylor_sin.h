// The eleventh-order Taylor sine, x - x^3/3! + ... - x^11/11!, summed in
// this order with unfused steps. No range reduction: callers pass |x| <= pi.
// spectral's transforms rely on these exact bits.
#pragma once

namespace vorn::numeric {

inline double taylor_sin11(double x) {
  const double v = x * x;
  const double x3 = x * v;
  const double x5 = v * x3;
  const double x7 = v * x5;
  const double x9 = v * x7;
  const double x11 = v * x9;
  double t = x - x3 / 6.0;
  t = t + x5 / 120.0;
  t = t - x7 / 5040.0;
  t = t + x9 / 362880.0;
  t = t + x11 / -39916800.0;
  return t;
}

}  // namespace vorn::numeric
