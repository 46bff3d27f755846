// Series routines shared with the forecasting modules.
#include "library/series_core.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/guard.h"

namespace vorn::lib::series_core {

// Accumulates four sums in one pass, then solves for the slope first, since the intercept is
// derived from it.
std::vector<double> linear_trend_fit(std::span<const double> values) {
  const double n = static_cast<double>(values.size());
  double sum_i = 0.0;
  double sum_y = 0.0;
  double sum_iy = 0.0;
  double sum_ii = 0.0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const double i = static_cast<double>(k);
    sum_i = sum_i + i;
    sum_y = sum_y + values[k];
    // fma rounds once per step; a separate multiply and add could change the last bits of the
    // result.
    sum_iy = std::fma(i, values[k], sum_iy);
    sum_ii = std::fma(i, i, sum_ii);
  }
  const double den = n * sum_ii - sum_i * sum_i;
  // One value gives den 0 and is returned as the intercept; an empty list gives 0.0 / 0.0, NaN.
  // Two values already give 2 * 1 - 1 * 1 = 1.
  if (std::fabs(den) < 1e-15) return {sum_y / n, 0.0};
  const double slope = (n * sum_iy - sum_i * sum_y) / den;
  const double intercept = (sum_y - slope * sum_i) / n;
  return {intercept, slope};
}

std::vector<double> seasonal_naive(std::span<const double> values, int64_t period, int64_t steps) {
  if (steps < 1) return {};
  // Runs before both the zero fill and the reserve, which each allocate steps elements.
  guard::check_allocation(static_cast<uint64_t>(steps), sizeof(double));
  if (values.empty() || period < 1) return std::vector<double>(static_cast<std::size_t>(steps), 0.0);
  const auto n = static_cast<int64_t>(values.size());
  // Both operands are at least 1 here, so h % m cannot divide by zero and n - m is never negative.
  const int64_t m = period < n ? period : n;
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(steps));
  // With values 1 to 5 and period 2, n - m is 3, so the output runs 4, 5, 4, 5.
  for (int64_t h = 0; h < steps; ++h) out.push_back(values[static_cast<std::size_t>(n - m + h % m)]);
  return out;
}

}  // namespace vorn::lib::series_core
