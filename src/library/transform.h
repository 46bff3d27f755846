// Module transform's whole-list transforms that callers outside the module
// time or reuse: 1-based average ranks and empirical quantiles with
// mid-ties, each from one sort of the list (O(n log n)). NaN elements count
// as neither smaller than nor equal to any element.
#pragma once
#include <vector>

namespace vorn::lib::transform {

std::vector<double> rank_transform(const std::vector<double>& v);
std::vector<double> quantile_transform(const std::vector<double>& v);

}  // namespace vorn::lib::transform
