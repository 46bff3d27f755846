// Series routines of the "series" module that the forecasting modules of
// other builds call directly; their results are relied on bit for bit.
//
// - linear_trend_fit(values): the least-squares line through (i, values[i]),
//   i = 0 .. n-1, as [intercept, slope]. Sums in index order, Sx += i and
//   Sy += v plain, Sxy and Sxx by fused multiply-add; d = fma(n, Sxx,
//   -(Sx*Sx)); |d| < 1e-15 gives [Sy/n, 0] (one value v gives [v, 0], an
//   empty list [NaN, 0]); otherwise slope = fma(n, Sxy, -(Sx*Sy)) / d and
//   intercept = fma(-slope, Sx, Sy) / n.
// - seasonal_naive(values, period, steps): with e = min(period, n), value k
//   (k = 0 .. steps-1) is values[n - e + k mod e], the last e values
//   repeated; steps zeros for an empty series or period < 1; [] for
//   steps < 1. A step count beyond the allocation guard is refused
//   (vorn::fail).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::lib::series {

std::vector<double> linear_trend_fit(std::span<const double> values);
std::vector<double> seasonal_naive(std::span<const double> values, int64_t period, int64_t steps);

}  // namespace vorn::lib::series
