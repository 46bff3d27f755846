// Fused sums: in ascending index order from 0.0, each product added to the
// running sum as one fused multiply-add (the signal modules' energies).
#pragma once
#include <cmath>
#include <span>
#include "core/rtmath.h"

namespace vorn::numeric {

inline double fused_sum_of_squares(std::span<const double> x) {
  double s = 0.0;
  for (double v : x) s = rt::fma(v, v, s);
  return s;
}

}  // namespace vorn::numeric
