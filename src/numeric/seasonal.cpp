// Seasonal phase means of the time-series decomposition.
#include "numeric/seasonal.h"

#include <cstdint>
#include <vector>

namespace vorn::numeric {

std::vector<double> seasonal_component(std::span<const double> values, int64_t period) {
  if (values.empty() || period < 1) return {};
  const auto n = static_cast<int64_t>(values.size());
  // Phases at or beyond n hold no value and are never tiled.
  const int64_t phases = period < n ? period : n;
  std::vector<double> means(static_cast<std::size_t>(phases), 0.0);
  for (int64_t k = 0; k < phases; ++k) {
    double sum = 0.0;
    int64_t count = 0;
    for (int64_t i = k;; i += period) {
      sum = sum + values[static_cast<std::size_t>(i)];
      ++count;
      if (period >= n - i) break;  // the next index would be n or beyond
    }
    means[static_cast<std::size_t>(k)] = sum / static_cast<double>(count);
  }
  std::vector<double> out(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = means[static_cast<std::size_t>(i % period)];
  return out;
}

}  // namespace vorn::numeric
