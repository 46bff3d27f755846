// Sums the signal modules share: in ascending index order from 0.0, a
// product added to the running sum as one fused multiply-add.
#pragma once
#include <cmath>
#include <span>

namespace vorn::lib::signal {

inline double fused_sum_of_squares(std::span<const double> x) {
  double s = 0.0;
  for (double v : x) s = std::fma(v, v, s);
  return s;
}

}  // namespace vorn::lib::signal
