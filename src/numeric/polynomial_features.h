// The polynomial feature expansion that ml.preprocessing and regression both
// answer: per value x the row x, x^2, ..., x^degree, each power the previous
// one times x (from 1.0); one empty row per value for degree < 1; refused
// above the allocation and reply guards.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::numeric {

std::vector<std::vector<double>> polynomial_features(const std::vector<double>& values, int64_t degree);

}  // namespace vorn::numeric
