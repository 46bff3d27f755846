#include "core/sorted_unique.h"

#include <algorithm>

namespace vorn::sets {

// Integers have no ties that could be told apart, so any sort gives the
// same list as the straight insertion the profiling engines describe.
std::vector<int64_t> sorted_unique(std::span<const int64_t> values) {
  std::vector<int64_t> out(values.begin(), values.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace vorn::sets
