// Sorts whose orderings are shared behaviour, not local detail: the
// NaN-segment stable sort, and the routines of the sorting module that other
// modules call unchanged. Every comparison is an IEEE ordered one (false when
// a NaN is involved), and each routine names its predicate, which decides
// where equal and unordered values end up.
#pragma once
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::numeric {

// The unsigned key whose order is that of non-NaN doubles (-0.0 just below
// +0.0), for radix sorts.
inline uint64_t order_key(double x) {
  const uint64_t b = std::bit_cast<uint64_t>(x);
  return (b >> 63) != 0 ? ~b : b | (uint64_t{1} << 63);
}

// ---- NaN-segment sorts -----------------------------------------------------
// The order of a stable ascending insertion sort that moves a value left only
// past strictly greater predecessors, in O(n log n). Under that rule a NaN
// never moves and nothing moves across one, so every run between NaNs is
// sorted on its own, stably by <: equal values (-0.0 and 0.0 among them) keep
// their input order. They pay for n log2 n comparisons as they begin.

// Sorts values in place.
void nan_segment_sort(std::span<double> values);
// The steps nan_segment_sort charges for n values, for a caller that checks
// them against the budget before it allocates the values.
uint64_t nan_segment_sort_steps(std::size_t n);
// A sorted copy (refused above the allocation guard); the input is not
// changed.
std::vector<double> nan_segment_sorted(std::span<const double> values);

// Sorts a permutation in place by keys[order[i]], with the same rule (a NaN
// key never moves).
void nan_segment_order(std::span<std::size_t> order, std::span<const double> keys);

// Reorders values so that places k and k + 1 (the latter when below n) hold
// what nan_segment_sort would put there, bit for bit, the rest in no set
// order: all that a median or an interpolated quantile reads. k < n. A
// selection, O(n) expected, paying 2 kFewOps a value as it begins; a list
// holding a NaN is sorted instead (its segments decide the order).
void nan_segment_select(std::span<double> values, std::size_t k);

// ---- The sorting module's algorithms ---------------------------------------
//   - merge_sorted takes the left element on a tie (a[i] <= b[j]), so
//     mergesort is stable; it splits at floor(n / 2), the right half larger;
//   - heapsort sinks with heap.h's max_heap_sift_down: a child replaces its
//     parent only when strictly greater, the right child winning only when
//     strictly greater than the current candidate;
//   - quicksort is Lomuto with the last element as pivot; values with
//     pivot >= value go to its left;
//   - insertion_sort and bubble_sort give the NaN-segment order;
//   - selection_sort swaps the first of several equal minima forward.
// Inputs are never changed; results are new lists. The sorts charge the
// running call's meter n log2(n) weighted steps before sorting, and
// merge_sorted guard::kFewOps per merged element.

void swap_elements(std::span<double> values, std::size_t i, std::size_t j);

// Merges two ascending lists into a new one.
std::vector<double> merge_sorted(std::span<const double> a, std::span<const double> b);
std::vector<double> mergesort(const std::vector<double>& values);

std::vector<double> heapsort(const std::vector<double>& values);

std::vector<double> quicksort(const std::vector<double>& values);

std::vector<double> insertion_sort(const std::vector<double>& values);
std::vector<double> selection_sort(const std::vector<double>& values);
std::vector<double> bubble_sort(const std::vector<double>& values);

// The k-th smallest as quicksort orders it (k zero-based; k outside 0..n-1
// fails).
double nth_smallest(const std::vector<double>& values, int64_t k);

}  // namespace vorn::numeric
