// Window and difference routines of the time-series statistics module, also
// called by other builds' modules.
// - rolling_mean: the mean of every window of `window` consecutive values,
//   n - window + 1 of them; [] for window < 1 or window > n. The window sum
//   is carried along exactly (the leaving value taken out, then the
//   entering one added, as non-overlapping partials) and each mean is that
//   sum rounded once, divided by window: a large value leaving the window
//   does not wipe out the small ones that stay, and a difference that would
//   overflow does not. Where the plain running sum is exact (small integers,
//   say) the means are the plain ones.
// - rolling_std: the population standard deviation of every window (mean
//   summed afresh in ascending order, squared deviations accumulated by
//   fma, sqrt(q / window)); the same guards. Refuses (vorn::fail) a window
//   count times window above the work budget.
// - series_difference: `order` passes of first differences (cur[k+1] - cur[k]);
//   order <= 0 gives a copy, a list shorter than two values becomes [];
//   refuses (vorn::fail) min(order, n) passes over n values above the work
//   budget.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::numeric {

std::vector<double> rolling_mean(std::span<const double> values, int64_t window);
std::vector<double> rolling_std(std::span<const double> values, int64_t window);
std::vector<double> series_difference(std::span<const double> values, int64_t order);

}  // namespace vorn::numeric
