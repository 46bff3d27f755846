// Ascending copy of an Int list with repeated values dropped: the set form
// that set_ops.to_set answers and the profiling engines compare key sets in.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::sets {

// Strictly ascending; each distinct value once; the input is not changed.
std::vector<int64_t> sorted_unique(std::span<const int64_t> values);

}  // namespace vorn::sets
