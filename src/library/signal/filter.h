// Module signal.filter's running median, which the benchmarks call
// in-process.
// - median_filter: for every sample the value at position m div 2 of its
//   window x[max(0, i - h) .. min(n - 1, i + h)], h = w div 2 (the window is
//   not clamped to the signal), sorted stably ascending, -0.0 and +0.0 equal:
//   the upper middle value of an even window, and of equal values the one
//   that comes first in the window. [] for an empty signal; refuses a w below
//   1 (vorn::fail).
//   O(n log w).
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::signal::filter {

std::vector<double> median_filter(const std::vector<double>& x, int64_t w);

}  // namespace vorn::lib::signal::filter
