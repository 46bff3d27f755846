// Module structs.containers: counts of values in equal-width bins, and the
// distinct values in ascending order.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"

namespace vorn::lib::structs::containers {

// Histogram of a list into bins equal-width bins spanning its minimum to maximum: value v falls in
// bin floor((v - min) / (max - min) * bins), the maximum in the last bin. When all values are equal
// they all count in bin 0; a NaN or out-of-range quotient (from an infinite value) also counts in
// bin 0.
// Returns: bins counts, bin 0 (lowest values) first; all zeros for an empty list; an empty list
// when bins < 1.
std::vector<int64_t> counter(const std::vector<double>& values, int64_t bins) {
  if (bins < 1) return {};
  guard::check_result_ints(static_cast<uint64_t>(bins));
  std::vector<int64_t> count(static_cast<std::size_t>(bins), 0);
  if (values.empty()) return count;
  double lo = values[0], hi = values[0];
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] < lo) lo = values[i];
    if (values[i] > hi) hi = values[i];
  }
  const double span = hi - lo;
  if (span == 0.0) {
    count[0] = static_cast<int64_t>(values.size());
    return count;
  }
  const double b = static_cast<double>(bins);
  for (double v : values) {
    const double q = ((v - lo) / span) * b;
    int64_t idx = 0;
    if (q >= -9223372036854775808.0 && q < 9223372036854775808.0) idx = static_cast<int64_t>(q);
    if (idx >= bins) idx = bins - 1;
    if (idx < 0) idx = 0;
    ++count[static_cast<std::size_t>(idx)];
  }
  return count;
}

// The distinct values of a list in ascending order; equal values (0.0 and -0.0 too) are kept once,
// as the first of them in input order. NaN values compare equal to nothing, so each is kept.
// Returns: the sorted distinct values; empty for an empty list.
std::vector<double> unique(const std::vector<double>& values) {
  std::vector<double> sorted = values;
  std::stable_sort(sorted.begin(), sorted.end(), [](double x, double y) { return x < y; });
  std::vector<double> out;
  for (double v : sorted)
    if (out.empty() || !(v == out.back())) out.push_back(v);
  return out;
}

const Module& module() {
  static const Module m{"structs.containers", {
      fn("counter", &counter),
      fn("unique", &unique),
  }};
  return m;
}

}  // namespace vorn::lib::structs::containers
