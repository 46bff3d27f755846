// The sorted copy of the anomaly and preprocessing modules.
//
// sorted_copy: a new list with the elements in ascending order, exactly as an
// insertion sort that moves each element left past every preceding element
// strictly greater: equal elements (-0.0 and 0.0 included) keep their order,
// and a NaN never moves and nothing moves across it, so each run between NaNs
// is sorted on its own. O(n log n); the input is not changed.
#pragma once
#include <span>
#include <vector>

namespace vorn::numeric {

std::vector<double> sorted_copy(std::span<const double> values);

}  // namespace vorn::numeric
