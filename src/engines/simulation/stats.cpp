#include "engines/simulation/stats.h"

#include <cmath>
#include <utility>

namespace vorn::engines::sim {

double stats_mean(const std::vector<double>& values, int64_t n) {
  double sum = 0.0;
  for (int64_t i = 0; i < n; ++i) sum = sum + values[static_cast<std::size_t>(i)];
  return sum / static_cast<double>(n);
}

double stats_sample_variance(const std::vector<double>& values, int64_t n, double mean) {
  if (n < 2) return 0.0;
  double acc = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    double d = values[static_cast<std::size_t>(i)] - mean;
    acc = std::fma(d, d, acc);
  }
  return acc / static_cast<double>(n - 1);
}

double stats_percentile_sorted(const std::vector<double>& values, int64_t n, int64_t p) {
  if (values.empty() || n <= 0) return 0.0;
  __int128 prod = static_cast<__int128>(p) * static_cast<__int128>(n - 1);
  __int128 k = prod / 100;
  if (prod % 100 != 0 && prod < 0) --k;  // floor, not truncation
  if (k > n - 1) k = n - 1;
  if (k < 0) k = 0;
  return values[static_cast<std::size_t>(k)];
}

void stats_insertion_sort(std::vector<double>& values, int64_t lo, int64_t hi) {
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
  }
}

namespace {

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

}  // namespace

void stats_sort(std::vector<double>& values, int64_t n) {
  if (n < 2) return;
  if (n <= 16) {
    stats_insertion_sort(values, 0, n - 1);
    return;
  }
  int64_t d = 0;
  for (int64_t m = n;; m >>= 1) {
    d += 2;
    if (m <= 3) break;
  }
  std::vector<int64_t> stack;
  stack.reserve(128);
  stack.insert(stack.end(), {0, n - 1, d});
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
      stats_insertion_sort(values, lo, hi);
      continue;
    }
    int64_t p = partition(v, lo, hi);
    stack.insert(stack.end(), {lo, p - 1, budget - 1});
    stack.insert(stack.end(), {p + 1, hi, budget - 1});
  }
}

}  // namespace vorn::engines::sim
