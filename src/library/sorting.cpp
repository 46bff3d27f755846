// Module sorting: six Float64 sorts, a counting sort for Int, and three
// helpers. Each sort answers exactly the list its own algorithm gives.
//
// Fast paths: two results can only differ where equal-comparing values are
// distinguishable (-0.0 and +0.0) or unordered (NaN). Without NaN, every
// stable sort gives the one stable order, so std::stable_sort stands in for
// mergesort, insertion_sort and bubble_sort. Without NaN and without zeros of
// both signs, every ascending permutation is the same list, so std::sort
// stands in for quicksort and selection_sort. Otherwise the algorithm runs
// step for step.
#include "library/sorting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::sorting {

using Values = std::vector<double>;

namespace {

constexpr int64_t kCountingSortMax = 10'000'000;

bool has_nan(const Values& v) {
  return std::any_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
}

// True when some equal-comparing values differ in bits (or NaN is present).
bool ties_visible(const Values& v) {
  bool pos_zero = false, neg_zero = false;
  for (double x : v) {
    if (std::isnan(x)) return true;
    if (x == 0) (std::signbit(x) ? neg_zero : pos_zero) = true;
  }
  return pos_zero && neg_zero;
}

// Merges a[0..na) and b[0..nb) into out; ties take a's element.
void merge_into(const double* a, std::size_t na, const double* b, std::size_t nb, double* out) {
  std::size_t i = 0, j = 0;
  while (i < na && j < nb) *out++ = (a[i] <= b[j]) ? a[i++] : b[j++];
  while (i < na) *out++ = a[i++];
  while (j < nb) *out++ = b[j++];
}

// Top-down mergesort of v[0..n) with the same split as the copying form;
// depth log2(n).
void mergesort_range(double* v, double* scratch, std::size_t n) {
  if (n < 2) return;
  std::size_t mid = n / 2;
  mergesort_range(v, scratch, mid);
  mergesort_range(v + mid, scratch + mid, n - mid);
  merge_into(v, mid, v + mid, n - mid, scratch);
  std::copy(scratch, scratch + n, v);
}

int64_t lomuto_partition(Values& r, int64_t lo, int64_t hi) {
  double pivot = r[static_cast<std::size_t>(hi)];
  int64_t i = lo;
  for (int64_t j = lo; j < hi; ++j) {
    if (pivot >= r[static_cast<std::size_t>(j)]) {
      swap_elements(r, static_cast<std::size_t>(i), static_cast<std::size_t>(j));
      ++i;
    }
  }
  swap_elements(r, static_cast<std::size_t>(i), static_cast<std::size_t>(hi));
  return i;
}

// The two sides of a partition are independent, so recursing into the
// smaller one and looping over the larger keeps the stack at log2(n) levels
// without changing the result.
void quicksort_range(Values& r, int64_t lo, int64_t hi) {
  while (lo < hi) {
    int64_t p = lomuto_partition(r, lo, hi);
    if (p - lo < hi - p) {
      quicksort_range(r, lo, p - 1);
      lo = p + 1;
    } else {
      quicksort_range(r, p + 1, hi);
      hi = p - 1;
    }
  }
}

}  // namespace

void swap_elements(std::span<double> values, std::size_t i, std::size_t j) { std::swap(values[i], values[j]); }

std::vector<double> merge_sorted(std::span<const double> a, std::span<const double> b) {
  std::vector<double> out(a.size() + b.size());
  merge_into(a.data(), a.size(), b.data(), b.size(), out.data());
  return out;
}

std::vector<double> mergesort(const std::vector<double>& values) {
  Values r(values);
  if (!has_nan(r)) {
    std::stable_sort(r.begin(), r.end());
    return r;
  }
  Values scratch(r.size());
  mergesort_range(r.data(), scratch.data(), r.size());
  return r;
}

void heap_sift_down(std::span<double> r, std::size_t root, std::size_t end) {
  while (2 * root + 1 <= end) {
    std::size_t c = root;
    if (r[2 * root + 1] > r[c]) c = 2 * root + 1;
    if (2 * root + 2 <= end && r[2 * root + 2] > r[c]) c = 2 * root + 2;
    if (c == root) return;
    swap_elements(r, root, c);
    root = c;
  }
}

std::vector<double> heapsort(const std::vector<double>& values) {
  Values r(values);
  std::size_t n = r.size();
  if (n < 2) return r;
  std::size_t last = n - 1;
  // start = floor((last - 1) / 2) down to 0; last >= 1 here.
  for (std::size_t start = (last - 1) / 2 + 1; start-- > 0;) heap_sift_down(r, start, last);
  for (std::size_t end = last; end >= 1; --end) {
    swap_elements(r, 0, end);
    heap_sift_down(r, 0, end - 1);
  }
  return r;
}

std::vector<double> quicksort(const std::vector<double>& values) {
  Values r(values);
  if (r.size() < 2) return r;
  if (!ties_visible(r)) {
    std::sort(r.begin(), r.end());
    return r;
  }
  quicksort_range(r, 0, static_cast<int64_t>(r.size()) - 1);
  return r;
}

Values insertion_sort(const Values& values) {
  Values r(values);
  if (!has_nan(r)) {
    std::stable_sort(r.begin(), r.end());
    return r;
  }
  for (std::size_t i = 1; i < r.size(); ++i) {
    double key = r[i];
    std::size_t j = i;
    while (j > 0 && r[j - 1] > key) {
      r[j] = r[j - 1];
      --j;
    }
    r[j] = key;
  }
  return r;
}

// Unstable: the first of several equal minima is swapped forward.
Values selection_sort(const Values& values) {
  Values r(values);
  if (!ties_visible(r)) {
    std::sort(r.begin(), r.end());
    return r;
  }
  for (std::size_t i = 0; i < r.size(); ++i) {
    std::size_t m = i;
    for (std::size_t j = i + 1; j < r.size(); ++j)
      if (r[m] > r[j]) m = j;
    if (m != i) swap_elements(r, i, m);
  }
  return r;
}

Values bubble_sort(const Values& values) {
  Values r(values);
  if (!has_nan(r)) {
    std::stable_sort(r.begin(), r.end());
    return r;
  }
  for (std::size_t pass = 0; pass + 1 < r.size(); ++pass) {
    bool swapped = false;
    for (std::size_t j = 0; j + 1 < r.size() - pass; ++j) {
      if (r[j] > r[j + 1]) {
        swap_elements(r, j, j + 1);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
  return r;
}

// Values outside 0..10,000,000 answer the empty list (not an error); the
// bound caps the counter table.
std::vector<int64_t> counting_sort_int(const std::vector<int64_t>& values) {
  if (values.empty()) return {};
  auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  if (*lo < 0 || *hi > kCountingSortMax) return {};
  std::vector<int64_t> counts(static_cast<std::size_t>(*hi) + 1, 0);
  for (int64_t v : values) ++counts[static_cast<std::size_t>(v)];
  std::vector<int64_t> out;
  out.reserve(values.size());
  for (std::size_t v = 0; v < counts.size(); ++v)
    out.insert(out.end(), static_cast<std::size_t>(counts[v]), static_cast<int64_t>(v));
  return out;
}

bool is_sorted(const Values& values) {
  for (std::size_t i = 1; i < values.size(); ++i)
    if (values[i - 1] > values[i]) return false;
  return true;
}

Values reverse_list(const Values& values) { return Values(values.rbegin(), values.rend()); }

// k is zero-based; k outside 0..n-1 (every k on an empty list) fails.
double nth_smallest(const Values& values, int64_t k) {
  if (k < 0 || static_cast<uint64_t>(k) >= values.size()) fail("k out of range");
  return quicksort(values)[static_cast<std::size_t>(k)];
}

const Module& module() {
  static const Module m{"sorting",
                        {
                            fn("quicksort", &quicksort),
                            fn("mergesort", &mergesort),
                            fn("heapsort", &heapsort),
                            fn("insertion_sort", &insertion_sort),
                            fn("selection_sort", &selection_sort),
                            fn("bubble_sort", &bubble_sort),
                            fn("counting_sort_int", &counting_sort_int),
                            fn("is_sorted", &is_sorted),
                            fn("reverse_list", &reverse_list),
                            fn("nth_smallest", &nth_smallest),
                        }};
  return m;
}

}  // namespace vorn::lib::sorting
