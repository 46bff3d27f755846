// Module hypothesis: the ranking other code calls directly.
#pragma once
#include <vector>

namespace vorn::lib::hypothesis {

// Average ranks (1-based), ties sharing the mean of their positions; a NaN
// value is refused with the generic failure.
std::vector<double> rank_data(const std::vector<double>& values);

}  // namespace vorn::lib::hypothesis
