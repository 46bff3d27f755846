// Module sorting: six Float64 sorts, a counting sort for Int, and three
// helpers. The sorts and nth_smallest are the shared routines of
// numeric/sort.h, which says which list each algorithm gives.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "numeric/sort.h"

namespace vorn::lib::sorting {

using Values = std::vector<double>;

namespace {

constexpr int64_t kCountingSortMax = 10'000'000;

// Sorts ascending by quicksort (Lomuto partition, last element as pivot); not
// stable. The input list is not changed.
// Returns: a new list of the values in ascending order.
Values quicksort(const Values& values) { return numeric::quicksort(values); }
// Sorts ascending by top-down mergesort; stable (equal values, -0.0 and 0.0
// among them, keep their input order).
// Returns: a new list of the values in ascending order.
Values mergesort(const Values& values) { return numeric::mergesort(values); }
// Sorts ascending by heapsort on a max-heap; not stable.
// Returns: a new list of the values in ascending order.
Values heapsort(const Values& values) { return numeric::heapsort(values); }
// Sorts ascending with the result of a stable insertion sort (equal values
// keep their input order).
// Returns: a new list of the values in ascending order.
Values insertion_sort(const Values& values) { return numeric::insertion_sort(values); }
// Sorts ascending by selection sort, swapping the first of equal minima
// forward; not stable.
// Returns: a new list of the values in ascending order.
Values selection_sort(const Values& values) { return numeric::selection_sort(values); }
// Sorts ascending with the result of a stable bubble sort (equal values keep
// their input order).
// Returns: a new list of the values in ascending order.
Values bubble_sort(const Values& values) { return numeric::bubble_sort(values); }
// The k-th smallest value, k counted from 0 (k = 0 is the minimum), as
// `sorting.quicksort` orders the list. A k outside 0..len-1, an empty list
// included, is refused with the generic failure.
// Returns: the value at position k of the ascending order.
double nth_smallest(const Values& values, int64_t k) {
  if (k < 0 || static_cast<uint64_t>(k) >= values.size()) {
    fail("k = " + num::format_int(k) + " is outside values, which has " +
         num::format_int(static_cast<int64_t>(values.size())) + " elements");
  }
  return numeric::nth_smallest(values, k);
}

// Sorts non-negative Ints by counting sort. A value outside 0..10,000,000
// is refused (the generic failure): an empty list would read as the sorting
// of nothing. An empty list answers [].
// Returns: the values in ascending order, repeats kept.
//
// The bound caps the counter table.
std::vector<int64_t> counting_sort_int(const std::vector<int64_t>& values) {
  if (values.empty()) return {};
  auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  if (*lo < 0 || *hi > kCountingSortMax) fail("a value outside 0..10,000,000");
  guard::charge(values.size() + static_cast<uint64_t>(*hi));
  std::vector<int64_t> counts(static_cast<std::size_t>(*hi) + 1, 0);
  for (int64_t v : values) ++counts[static_cast<std::size_t>(v)];
  std::vector<int64_t> out;
  out.reserve(values.size());
  for (std::size_t v = 0; v < counts.size(); ++v)
    out.insert(out.end(), static_cast<std::size_t>(counts[v]), static_cast<int64_t>(v));
  return out;
}

// Tests whether the list is in non-decreasing order (equal neighbours
// allowed); an empty or one-element list is sorted.
// Returns: true when no value is greater than the one after it.
bool is_sorted(const Values& values) {
  for (std::size_t i = 1; i < values.size(); ++i)
    if (values[i - 1] > values[i]) return false;
  return true;
}

// Reverses the order of the list; values are not compared.
// Returns: a new list with the last value first.
Values reverse_list(const Values& values) { return Values(values.rbegin(), values.rend()); }

}  // namespace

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
