#include "library/detail/combinatorial_core.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/work_meter.h"

namespace vorn::lib::combinatorial {

double tsp_tour_length(std::span<const std::vector<double>> rows, std::span<const int64_t> tour) {
  if (tour.size() < 2) return 0.0;
  double total = 0.0;
  for (std::size_t k = 0; k + 1 < tour.size(); ++k) {
    const int64_t a = tour[k], b = tour[k + 1];
    if (a < 0 || static_cast<uint64_t>(a) >= rows.size()) return 0.0;
    const auto& row = rows[static_cast<std::size_t>(a)];
    if (b < 0 || static_cast<uint64_t>(b) >= row.size()) return 0.0;
    total += row[static_cast<std::size_t>(b)];
  }
  return total;
}

int64_t bin_packing_first_fit(std::span<const double> items, double capacity) {
  // Remaining capacities in opening order; each item pays for a scan of
  // every open bin as it begins.
  std::vector<double> bins;
  for (const double item : items) {
    guard::charge(bins.size() + 1, guard::kOp);
    bool placed = false;
    for (double& remaining : bins) {
      if (remaining >= item) {
        remaining -= item;
        placed = true;
        break;
      }
    }
    if (!placed) bins.push_back(capacity - item);
  }
  return static_cast<int64_t>(bins.size());
}

int64_t bin_packing_first_fit_decreasing(std::span<const double> items, double capacity) {
  if (items.empty()) return 0;
  std::vector<double> sorted(items.begin(), items.end());
  // The insertion sort never moves anything past a NaN (every comparison with
  // it is false), so each run between NaNs is sorted on its own, stably.
  auto begin = sorted.begin();
  while (begin != sorted.end()) {
    auto end = std::find_if(begin, sorted.end(), [](double v) { return std::isnan(v); });
    std::stable_sort(begin, end, [](double a, double b) { return a > b; });
    begin = end == sorted.end() ? end : end + 1;
  }
  return bin_packing_first_fit(sorted, capacity);
}

std::vector<int64_t> assignment_greedy(std::span<const std::vector<double>> rows) {
  std::vector<int64_t> out;
  if (rows.empty()) return out;
  const std::size_t m = rows[0].size();
  std::vector<char> taken(m, 0);
  out.reserve(rows.size());
  for (const auto& row : rows) {
    int64_t choice = -1;
    double best = 1e308;
    for (std::size_t j = 0; j < m && j < row.size(); ++j) {
      if (!taken[j] && row[j] < best) {
        best = row[j];
        choice = static_cast<int64_t>(j);
      }
    }
    if (choice >= 0) taken[static_cast<std::size_t>(choice)] = 1;
    out.push_back(choice);
  }
  return out;
}

}  // namespace vorn::lib::combinatorial
