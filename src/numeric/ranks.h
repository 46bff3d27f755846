// Average ranks: 1-based places in ascending order, a tie group sharing the
// mean of its places, (first + last) / 2 + 1 with zero-based sorted positions
// (exact for any list length). A tie group runs while values compare to the
// group's first value in sorted order. The variants differ in the order that
// decides places among NaNs, and in what counts as a tie.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

namespace vorn::numeric {

// Ties are exactly equal values; the order is the NaN-segment stable order
// (numeric/sort.h: a NaN keeps its place and nothing moves across one).
std::vector<double> average_ranks_nan_segments(std::span<const double> values);

// Ties are exactly equal values; the order is std::stable_sort of the whole
// list by <.
std::vector<double> average_ranks_stable(std::span<const double> values);

// Ties are values within tolerance of the group's first value
// (|v - first| < tolerance); the order is std::stable_sort of the whole list
// by <.
std::vector<double> average_ranks_within(std::span<const double> values, double tolerance);

}  // namespace vorn::numeric
