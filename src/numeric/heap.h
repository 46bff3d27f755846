// Binary heaps held in plain Float64 lists (root at 0, children of i at 2i+1
// and 2i+2), shared by the heap module, the graph analytics modules and the
// optimisation build's flow and scheduling code.
//
// What callers rely on:
// - Every comparison is strict: an element rises only past a strictly
//   greater parent (strictly smaller for max-heaps); sinking keeps a parent
//   equal to its best child and prefers the left child over an equal right
//   one. These tie rules fix the exact layout, not only the heap property.
// - Sift-down takes an inclusive end position: only positions up to end take
//   part. An end at or past the last index means the whole list; an empty
//   list or a start/index outside the list is left alone, so no routine here
//   reads past a list.
// - Nothing checks that a list is a heap; each routine applies its steps to
//   whatever it receives. No routine raises or allocates beyond its result.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

namespace vorn::numeric {

// Exchanges elements i and j; both must be below the length.
void heap_swap(std::vector<double>& list, std::size_t i, std::size_t j);

void min_heap_sift_down(std::span<double> list, std::size_t start, std::size_t end);
void min_heap_sift_up(std::span<double> list, std::size_t i);
void max_heap_sift_down(std::span<double> list, std::size_t start, std::size_t end);
void max_heap_sift_up(std::span<double> list, std::size_t i);

// Sift-downs from floor((len-2)/2) down to 0 with end len-1.
void heapify_min(std::span<double> list);
void heapify_max(std::span<double> list);

// Ascending and stable: std::stable_sort by < of the whole list, charging
// nothing (the heap module pays first). Without NaN that is the order of
// sort.h's nan_segment_sort; with one the two part (a NaN breaks the order
// stable_sort needs), so the heap module keeps this one.
void heap_insertion_sort(std::span<double> list);

struct HeapPop {
  double minimum = 0.0;  // the removed root (the maximum for heap_pop_max)
  std::vector<double> heap;
};

// Removes the root of a min-heap: 0.0 and the list unchanged when empty;
// otherwise the last element moves to the root and sinks.
HeapPop heap_pop_min(std::vector<double> heap);
HeapPop heap_pop_max(std::vector<double> heap);

}  // namespace vorn::numeric
