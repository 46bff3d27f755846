// Series routines of the series module that the forecasting modules call.
// - linear_trend_fit: least-squares [intercept, slope] of values against
//   0 .. n-1 (sums in index order, i*y and i^2 by fma); [mean, 0] when
//   |n sum(i^2) - (sum i)^2| < 1e-15 (an empty list gives [NaN, 0]).
// - seasonal_naive: the last min(period, n) values repeated for `steps`
//   steps; steps zeros for an empty series or period < 1; [] for steps < 1.
//   Refuses (vorn::fail) a step count beyond the allocation guard.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::lib::series_core {

std::vector<double> linear_trend_fit(std::span<const double> values);
std::vector<double> seasonal_naive(std::span<const double> values, int64_t period, int64_t steps);

}  // namespace vorn::lib::series_core
