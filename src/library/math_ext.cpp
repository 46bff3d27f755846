/*
 * Sorts a copy in place, one NaN-free stretch at a time.
 */
#include "library/math_ext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/guard.h"

namespace vorn::lib::math_ext {

std::vector<double> sorted_copy(std::span<const double> values) {
  guard::check_allocation(values.size(), sizeof(double));
  std::vector<double> out(values.begin(), values.end());
  auto first = out.begin();
  while (first != out.end()) {
    auto last = std::find_if(first, out.end(), [](double v) { return std::isnan(v); });
    // A NaN in the range would break the strict weak ordering the sort needs.
    std::stable_sort(first, last);
    // Steps over the NaN: {3, 1, NaN, 2} becomes {1, 3, NaN, 2}.
    first = last == out.end() ? last : last + 1;
  }
  return out;
}

}  // namespace vorn::lib::math_ext
