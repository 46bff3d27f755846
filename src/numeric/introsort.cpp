#include "numeric/introsort.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "numeric/quantile.h"

namespace vorn::numeric {

int64_t introsort_ilog2(int64_t n) {
  int64_t halvings = 0;
  for (; n >= 2; n /= 2) ++halvings;
  return halvings;
}

namespace {

// A placed value, a move or a partitioned value is one unit of work, paid as
// the sort runs (a spent budget fails the call with the list partly sorted).
void insertion_sort(std::span<double> values, int64_t lo, int64_t hi) {
  int64_t len = static_cast<int64_t>(values.size());
  if (lo < 0 || lo >= len || hi >= len || lo >= hi) return;
  double* v = values.data();
  for (int64_t i = lo + 1; i <= hi; ++i) {
    double key = v[i];
    int64_t j = i;
    while (j - 1 >= lo && v[j - 1] > key) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = key;
    guard::charge(static_cast<uint64_t>(i - j) + 1, guard::kFewOps);
  }
}

int64_t partition(double* v, int64_t lo, int64_t hi) {
  int64_t mid = lo + (hi - lo) / 2;
  if (v[lo] > v[mid]) std::swap(v[lo], v[mid]);
  if (v[lo] > v[hi]) std::swap(v[lo], v[hi]);
  if (v[mid] > v[hi]) std::swap(v[mid], v[hi]);
  double pivot = v[mid];
  v[mid] = v[hi - 1];
  v[hi - 1] = pivot;
  int64_t i = lo, j = hi - 1;
  while (true) {
    ++i;
    while (pivot > v[i]) ++i;
    --j;
    while (v[j] > pivot) --j;
    if (i >= j) break;
    std::swap(v[i], v[j]);
  }
  std::swap(v[i], v[hi - 1]);
  return i;
}

void sort_prefix(std::span<double> values, int64_t n) {
  if (n < 2) return;
  if (n <= 16) return insertion_sort(values, 0, n - 1);
  std::vector<int64_t> stack;
  stack.reserve(128);
  stack.insert(stack.end(), {0, n - 1, 2 * introsort_ilog2(n)});
  double* v = values.data();
  while (!stack.empty()) {
    int64_t budget = stack.back();
    stack.pop_back();
    int64_t hi = stack.back();
    stack.pop_back();
    int64_t lo = stack.back();
    stack.pop_back();
    if (hi <= lo) continue;
    if (hi - lo < 17 || budget == 0) {
      insertion_sort(values, lo, hi);
      continue;
    }
    guard::charge(static_cast<uint64_t>(hi - lo) + 1, guard::kFewOps);
    int64_t p = partition(v, lo, hi);
    stack.insert(stack.end(), {lo, p - 1, budget - 1});
    stack.insert(stack.end(), {p + 1, hi, budget - 1});
  }
}

}  // namespace

void introsort_insertion(std::span<double> values, int64_t lo, int64_t hi) { insertion_sort(values, lo, hi); }

int64_t introsort_partition(std::span<double> values, int64_t lo, int64_t hi) {
  return partition(values.data(), lo, hi);
}

void introsort(std::span<double> values, int64_t n) { sort_prefix(values, n); }

std::vector<double> finite_prefix_sorted(std::span<const double> values, int64_t n) {
  std::vector<double> s;
  if (n <= 0) return s;
  const std::size_t m = static_cast<uint64_t>(n) < values.size() ? static_cast<std::size_t>(n) : values.size();
  for (std::size_t i = 0; i < m; ++i)
    if (num::finite(values[i])) s.push_back(values[i]);
  introsort(s, static_cast<int64_t>(s.size()));
  return s;
}

namespace {

// finite_prefix_quantile by the sorted list itself.
double sorted_quantile(std::span<const double> values, int64_t n, double q) {
  const std::vector<double> s = finite_prefix_sorted(values, n);
  const std::size_t m = s.size();
  if (m == 0) return 0.0;
  if (m == 1) return s[0];
  double qc = q > 0.0 ? q : 0.0;  // a NaN from an in-process caller reads as 0
  qc = qc < 1.0 ? qc : 1.0;
  return quantile_lerp_gap(s, qc * static_cast<double>(m - 1));
}

}  // namespace

// The two order statistics the interpolation reads are selected in place
// (the lower one by nth_element, the next as the least value above it) and
// combined by the same quantile_lerp_gap. Among the finite values only zeros
// of both signs compare equal with different bits, and the interpolation of
// two zeros is +0.0 in either order; a bare maximum of zero shows which one
// the sort put last, so that answer takes the sorting path.
double finite_prefix_quantile(std::span<const double> values, int64_t n, double q) {
  if (n <= 0) return 0.0;
  const std::size_t count = static_cast<uint64_t>(n) < values.size() ? static_cast<std::size_t>(n) : values.size();
  std::vector<double> s(count);
  std::size_t m = 0;
  for (std::size_t i = 0; i < count; ++i) {
    s[m] = values[i];
    m += num::finite(values[i]) ? 1 : 0;
  }
  s.resize(m);
  if (m == 0) return 0.0;
  if (m == 1) return s[0];
  double qc = q > 0.0 ? q : 0.0;  // a NaN from an in-process caller reads as 0
  qc = qc < 1.0 ? qc : 1.0;
  const double pos = qc * static_cast<double>(m - 1);
  const std::size_t lo =
      pos >= static_cast<double>(m - 1) ? m - 1 : static_cast<std::size_t>(static_cast<int64_t>(pos));
  // Introselect's worst case is n log n comparisons; paid as a sort is.
  guard::charge(guard::saturating_product(count, static_cast<uint64_t>(std::bit_width(m))), guard::kFewOps);
  guard::PaidComparisons paid(guard::kFewOps);
  const auto at = [&s](std::size_t i) { return s.begin() + static_cast<std::ptrdiff_t>(i); };
  std::nth_element(s.begin(), at(lo), s.end(), paid.less_than(std::less<>()));
  if (lo + 1 < m)
    std::iter_swap(at(lo + 1), std::min_element(at(lo + 1), s.end()));
  else if (s[lo] == 0.0)
    return sorted_quantile(values, n, q);
  return quantile_lerp_gap(s, pos);
}

}  // namespace vorn::numeric
