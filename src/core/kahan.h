// Compensated (Kahan) summation in index order. Sum and compensation start at
// 0.0; a NaN or infinite element makes the result NaN or infinite, which the
// caller tests. Written out step by step so no compiler reassociation can
// cancel the compensation.
#pragma once
#include <array>
#include <cmath>
#include <span>
#include "core/rtmath.h"

namespace vorn::kahan {

// One step of the sum: v added to sum with its compensation.
inline void kahan_add(double& sum, double& compensation, double v) {
  const double y = v - compensation;
  const double t = sum + y;
  compensation = (t - sum) - y;
  sum = t;
}

inline double kahan_sum(std::span<const double> values) {
  double sum = 0.0;
  double compensation = 0.0;
  for (double v : values) kahan_add(sum, compensation, v);
  return sum;
}

// [mean, population variance] by Welford's update in index order: for the
// k-th value, mean += (x - mean) / k and M2 = fma(x - old mean, x - new mean,
// M2); variance M2 / n for n >= 2, 0.0 for one value; [0, 0] when empty. No
// finiteness test: a NaN or infinity propagates.
inline std::array<double, 2> welford_mean_var(std::span<const double> values) {
  double mean = 0.0;
  double m2 = 0.0;
  double k = 0.0;
  for (double x : values) {
    k += 1.0;
    const double delta = x - mean;
    const double next = mean + delta / k;
    m2 = rt::fma(delta, x - next, m2);
    mean = next;
  }
  if (values.size() < 2) return {mean, 0.0};
  return {mean, m2 / static_cast<double>(values.size())};
}

}  // namespace vorn::kahan
