// Point distances of the ml.* modules. Two points need not have the same
// length: both distances read the first min(len(a), len(b)) coordinates and
// ignore the rest of the longer point; no common coordinate gives 0.0.
//   euclidean: acc = fma(d, d, acc) over d = a[i] - b[i] in index order, then
//              sqrt(acc).
//   manhattan: plain sum of |a[i] - b[i]| in index order.
#pragma once
#include <cmath>
#include <cstddef>
#include <vector>
#include "core/rtmath.h"

namespace vorn::lib::ml {

inline double euclidean_prefix(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t m = a.size() < b.size() ? a.size() : b.size();
  if (m == 0) return 0.0;
  double acc = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double d = a[i] - b[i];
    acc = rt::fma(d, d, acc);
  }
  return std::sqrt(acc);
}

inline double manhattan_prefix(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t m = a.size() < b.size() ? a.size() : b.size();
  double acc = 0.0;
  for (std::size_t i = 0; i < m; ++i) acc += std::fabs(a[i] - b[i]);
  return acc;
}

}  // namespace vorn::lib::ml
