// Order statistics of module stats that other modules call. What callers
// rely on:
//   - sort_values keeps the finite values among the first min(n, size)
//     values (none for n <= 0), in list order, and sorts them with the
//     simulation engines' stats_sort, so ties and signed zeros land where
//     that sort puts them;
//   - quantile interpolates linearly between the order statistics of
//     sort_values: q is clamped to [0, 1], pos = q (m - 1), k = trunc(pos),
//     result s[k] + (pos - k) (s[k+1] - s[k]) without fusing, s[m-1] when
//     k >= m - 1, s[0] for one value and 0.0 for none;
//   - both throw vorn::fail when the sort's work budget is spent (an
//     adversarial order of millions of values).
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::stats {

std::vector<double> sort_values(const std::vector<double>& values, int64_t n);
double quantile(const std::vector<double>& values, int64_t n, double q);

}  // namespace vorn::lib::stats
