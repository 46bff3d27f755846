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

std::vector<double> centred_seasonal_component(std::span<const double> values, int64_t period, int64_t first,
                                               int64_t last) {
  if (values.empty() || period < 1) return {};
  const auto n = static_cast<int64_t>(values.size());
  const int64_t lo = first < 0 ? 0 : first;
  const int64_t hi = last < n ? last : n - 1;
  std::vector<double> out(static_cast<std::size_t>(n), 0.0);
  if (lo > hi) return out;
  // Only phases met in lo..hi hold a mean; they are fewer than hi - lo + 2.
  const int64_t span = hi - lo + 1;
  const int64_t phases = period < span ? period : span;
  std::vector<double> sums(static_cast<std::size_t>(phases), 0.0);
  std::vector<int64_t> counts(static_cast<std::size_t>(phases), 0);
  // Phase of position lo + j is (lo + j) mod period; slot j mod phases holds
  // the same phase when phases == period, and every slot a distinct phase
  // when the range is shorter than a period.
  for (int64_t j = 0; j < span; ++j) {
    const auto slot = static_cast<std::size_t>(j % phases);
    sums[slot] = sums[slot] + values[static_cast<std::size_t>(lo + j)];
    ++counts[slot];
  }
  std::vector<double> means(static_cast<std::size_t>(phases));
  double total = 0.0;
  for (int64_t s = 0; s < phases; ++s) {
    const auto k = static_cast<std::size_t>(s);
    means[k] = sums[k] / static_cast<double>(counts[k]);
    total = total + means[k];
  }
  const double centre = total / static_cast<double>(phases);
  for (int64_t s = 0; s < phases; ++s) means[static_cast<std::size_t>(s)] -= centre;
  // Position i has phase i mod period; its slot is ((i - lo) mod period) when
  // that is below phases, else it lies in a phase the range never met.
  for (int64_t i = 0; i < n; ++i) {
    int64_t r = (i - lo) % period;
    if (r < 0) r += period;
    if (r < phases) out[static_cast<std::size_t>(i)] = means[static_cast<std::size_t>(r)];
  }
  return out;
}

}  // namespace vorn::numeric
