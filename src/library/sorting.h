// Sorting routines of module sorting that library modules of other builds
// call unchanged. Their orderings are shared behaviour, not local detail:
//   - every comparison is an IEEE ordered one (false when a NaN is involved),
//     and each routine names its predicate, which decides where equal and
//     unordered values end up;
//   - merge_sorted takes the left element on a tie (a[i] <= b[j]), so
//     mergesort is stable; it splits at floor(n / 2), the right half larger;
//   - heap_sift_down lets a child replace its parent only when strictly
//     greater, the right child winning only when strictly greater than the
//     current candidate;
//   - quicksort is Lomuto with the last element as pivot; values with
//     pivot >= value go to its left.
// Inputs are never changed; results are new lists. The sorts charge the
// running call's meter n log2(n) weighted steps before sorting, and
// merge_sorted two steps per merged element.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::lib::sorting {

void swap_elements(std::span<double> values, std::size_t i, std::size_t j);

// Merges two ascending lists into a new one.
std::vector<double> merge_sorted(std::span<const double> a, std::span<const double> b);
std::vector<double> mergesort(const std::vector<double>& values);

// Restores the max-heap property below start within indices 0..end (end
// inclusive), in place.
void heap_sift_down(std::span<double> values, std::size_t start, std::size_t end);
std::vector<double> heapsort(const std::vector<double>& values);

std::vector<double> quicksort(const std::vector<double>& values);

// The module's other sorts and its k-th smallest (k zero-based, in range).
std::vector<double> insertion_sort(const std::vector<double>& values);
std::vector<double> selection_sort(const std::vector<double>& values);
std::vector<double> bubble_sort(const std::vector<double>& values);
double nth_smallest(const std::vector<double>& values, int64_t k);

}  // namespace vorn::lib::sorting
