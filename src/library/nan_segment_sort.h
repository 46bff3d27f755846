// The order of a stable ascending insertion sort that moves a value left only
// past strictly greater predecessors, in O(n log n). Under that rule a NaN
// never moves and nothing moves across one, so every run between NaNs is
// sorted on its own, stably by <: equal values (-0.0 and 0.0 among them) keep
// their input order. Callers whose order is such an insertion sort use these.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace vorn::lib::nan_segment_sort {

// Sorts values in place.
inline void stable_sort(std::span<double> values) {
  std::size_t start = 0;
  const std::size_t n = values.size();
  while (start < n) {
    std::size_t end = start;
    while (end < n && !std::isnan(values[end])) ++end;
    std::stable_sort(values.begin() + static_cast<std::ptrdiff_t>(start),
                     values.begin() + static_cast<std::ptrdiff_t>(end));
    start = end + 1;
  }
}

// Sorts a permutation in place by keys[order[i]], with the same rule (a NaN
// key never moves).
inline void stable_order(std::span<std::size_t> order, std::span<const double> keys) {
  std::size_t start = 0;
  const std::size_t n = order.size();
  while (start < n) {
    std::size_t end = start;
    while (end < n && !std::isnan(keys[order[end]])) ++end;
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(start),
                     order.begin() + static_cast<std::ptrdiff_t>(end),
                     [keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    start = end + 1;
  }
}

}  // namespace vorn::lib::nan_segment_sort
