#include "library/math_ext.h"

#include <algorithm>
#include <cmath>

namespace vorn::lib::math_ext {

std::vector<double> sorted_copy(std::span<const double> values) {
  std::vector<double> out(values.begin(), values.end());
  auto run = out.begin();
  for (auto it = out.begin();; ++it) {
    if (it == out.end() || std::isnan(*it)) {
      std::stable_sort(run, it);
      if (it == out.end()) break;
      run = it + 1;
    }
  }
  return out;
}

}  // namespace vorn::lib::math_ext
