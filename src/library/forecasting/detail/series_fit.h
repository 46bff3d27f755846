// The forecasting modules' own fits. Both are pure; only yule_walker_ar can
// throw, for an order beyond the allocation guard (its callers bound the
// order by 1024).
//
// - ses_level: simple exponential smoothing from values[0],
//   l = fma(1 - alpha, l, alpha * y_t); [l], or [] when empty or non-finite.
//   alpha is not validated.
// - yule_walker_ar: biased autocovariances about the mean and the
//   Durbin-Levinson recursion; always p coefficients (zeros past n - 1 and
//   for a constant series), variance >= 0.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::lib::forecasting {

std::vector<double> ses_level(std::span<const double> values, double alpha);

struct YuleWalkerFit {
  std::vector<double> phi;  // phi_1 .. phi_p
  double variance = 0;      // innovation variance
};
YuleWalkerFit yule_walker_ar(std::span<const double> series, int64_t p);

}  // namespace vorn::lib::forecasting
