// Compensated (Kahan) summation in index order. Sum and compensation start at
// 0.0; a NaN or infinite element makes the result NaN or infinite, which the
// caller tests. Written out step by step so no compiler reassociation can
// cancel the compensation.
#pragma once
#include <span>

namespace vorn::kahan {

inline double kahan_sum(std::span<const double> values) {
  double sum = 0.0;
  double compensation = 0.0;
  for (double v : values) {
    const double y = v - compensation;
    const double t = sum + y;
    compensation = (t - sum) - y;
    sum = t;
  }
  return sum;
}

}  // namespace vorn::kahan
