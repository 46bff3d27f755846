/*
 * Sifts, heapifies, pops and sorts lists of doubles, with one pair of templates serving both heap
 * directions. The min and max entry points differ only in passing `less` or `greater` as the
 * strict test for which value belongs nearer the root. Heapifying and popping both rest on
 * sift-down, which assumes the subtrees under its start position are already in heap order.
 */
#include "numeric/heap.h"

#include <algorithm>
#include <utility>

namespace vorn::numeric {

namespace {

// One sift-down; `above(a, b)` says a belongs strictly above b.
template <class Above>
void sift_down(std::span<double> list, std::size_t start, std::size_t end, Above above) {
  if (list.empty() || start >= list.size()) return;
  // The empty test has to come first, because size() - 1 would wrap around on an empty list.
  end = std::min(end, list.size() - 1);
  std::size_t i = start;
  // Children are compared only when they exist; the loop ends at a leaf.
  while (2 * i + 1 <= end) {
    const std::size_t l = 2 * i + 1, r = 2 * i + 2;
    std::size_t choice = above(list[l], list[i]) ? l : i;
    // The right child must beat the current winner, so a tie lifts the left one: [3, 1, 1] in a
    // min-heap becomes [1, 3, 1].
    if (r <= end && above(list[r], list[choice])) choice = r;
    if (choice == i) break;
    std::swap(list[i], list[choice]);
    i = choice;
  }
}

template <class Above>
void sift_up(std::span<double> list, std::size_t i, Above above) {
  if (i >= list.size()) return;
  while (i >= 1) {
    const std::size_t p = (i - 1) / 2;
    // An equal parent ends the climb, and so does a NaN on either side, since the strict test is
    // then false.
    if (!above(list[i], list[p])) break;
    std::swap(list[i], list[p]);
    i = p;
  }
}

bool less(double a, double b) { return a < b; }
bool greater(double a, double b) { return a > b; }

template <class Above>
HeapPop pop_root(std::vector<double> heap, Above above) {
  HeapPop r;
  if (heap.empty()) return r;
  r.minimum = heap.front();
  heap.front() = heap.back();
  heap.pop_back();
  // Popping the min-heap [1, 3, 2] leaves [2, 3]. A single-element heap is already empty here, so
  // size() - 1 cannot wrap.
  if (!heap.empty()) sift_down(heap, 0, heap.size() - 1, above);
  r.heap = std::move(heap);
  return r;
}

}  // namespace

void heap_swap(std::vector<double>& list, std::size_t i, std::size_t j) { std::swap(list[i], list[j]); }

void min_heap_sift_down(std::span<double> list, std::size_t start, std::size_t end) {
  sift_down(list, start, end, less);
}
void min_heap_sift_up(std::span<double> list, std::size_t i) { sift_up(list, i, less); }
void max_heap_sift_down(std::span<double> list, std::size_t start, std::size_t end) {
  sift_down(list, start, end, greater);
}
void max_heap_sift_up(std::span<double> list, std::size_t i) { sift_up(list, i, greater); }

void heapify_min(std::span<double> list) {
  if (list.size() < 2) return;
  // Runs from the last parent back to the root, so both subtrees are ordered before their parent
  // sinks; five elements give i = 1, then 0.
  for (std::size_t i = (list.size() - 2) / 2 + 1; i-- > 0;) min_heap_sift_down(list, i, list.size() - 1);
}

void heapify_max(std::span<double> list) {
  if (list.size() < 2) return;
  for (std::size_t i = (list.size() - 2) / 2 + 1; i-- > 0;) max_heap_sift_down(list, i, list.size() - 1);
}

void heap_insertion_sort(std::span<double> list) {
  // A stable sort on `<` leaves exactly the order the insertion sort gives.
  std::stable_sort(list.begin(), list.end(), less);
}

HeapPop heap_pop_min(std::vector<double> heap) { return pop_root(std::move(heap), less); }
HeapPop heap_pop_max(std::vector<double> heap) { return pop_root(std::move(heap), greater); }

}  // namespace vorn::numeric
