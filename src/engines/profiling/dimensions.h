// Coarse dimension classes of numeric columns and of arithmetic results:
// 0 metric, 1 base measure, 2 derived measure, 3 unit measure, 4 ratio,
// 5 never combinable, -1 a meaningless combination.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn::profiling {

int infer_dimension(const std::vector<double>& values);
int64_t result_dimension(std::string_view operation, int64_t a, int64_t b);
std::string_view dimension_role(int code);

}  // namespace vorn::profiling
