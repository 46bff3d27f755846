// Module heap: min-heaps and max-heaps kept in the caller's Float64 lists
// (root at 0, children of i at 2i+1 and 2i+2), and selection on lists: the
// k smallest and k largest values, a merge of sorted lists, running medians
// and a min-heap test.
//
// Nothing checks that a list given as a heap is one; popping or peeking an
// empty list, which has no root, is refused.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/work_meter.h"
#include "numeric/heap.h"

namespace vorn::lib::heap {

using List = std::vector<double>;
using namespace numeric;

namespace {

// Steps of one sift through a heap of n values: a few operations a level.
uint64_t heap_steps(std::size_t n) { return std::bit_width(n) * guard::kFewOps; }

void require_root(const List& heap) {
  if (heap.empty()) fail("heap = [] is empty: it has no root");
}

double pop_with(List& list, HeapPop (*pop)(List)) {
  require_root(list);
  HeapPop r = pop(std::move(list));
  list = std::move(r.heap);
  return r.minimum;
}

}  // namespace

// Rearranges the list in place into a min-heap (root at index 0, children of
// i at 2i+1 and 2i+2).
// Returns: nothing (null); the rearranged list comes back in the reply's `mutated_args`.
void heapify_min_list(List& heap) { heapify_min(heap); }
// Rearranges the list in place into a max-heap (root at index 0, children of
// i at 2i+1 and 2i+2).
// Returns: nothing (null); the rearranged list comes back in the reply's `mutated_args`.
void heapify_max_list(List& heap) { heapify_max(heap); }

// Appends value to a min-heap and sifts it up. The list is taken to be a
// min-heap already; nothing checks it.
// Returns: nothing (null); the grown heap comes back in the reply's `mutated_args`.
void heap_push_min(List& heap, double value) {
  heap.push_back(value);
  min_heap_sift_up(heap, heap.size() - 1);
}

// Appends value to a max-heap and sifts it up. The list is taken to be a
// max-heap already; nothing checks it.
// Returns: nothing (null); the grown heap comes back in the reply's `mutated_args`.
void heap_push_max(List& heap, double value) {
  heap.push_back(value);
  max_heap_sift_up(heap, heap.size() - 1);
}

// Removes the root of a min-heap (its smallest value, when the list is a
// min-heap) and restores the heap; an empty list is refused.
// Returns: the removed root; the shortened heap comes back in the reply's `mutated_args`.
double pop_min(List& heap) { return pop_with(heap, &numeric::heap_pop_min); }
// Removes the root of a max-heap (its largest value, when the list is a
// max-heap) and restores the heap; an empty list is refused.
// Returns: the removed root; the shortened heap comes back in the reply's `mutated_args`.
double pop_max(List& heap) { return pop_with(heap, &numeric::heap_pop_max); }

// Reads the root of a heap without changing it: the minimum of a min-heap
// for `heap.heap_peek_min`, the maximum of a max-heap for `heap.heap_peek_max`
// (both read index 0). An empty list is refused.
// Returns: the first element of the list.
double heap_peek(const List& heap) {
  require_root(heap);
  return heap.front();
}

// The k smallest values of an unordered list, found with a max-heap of size
// k. A k below 1 or an empty list answers []; a k past the length keeps all.
// Returns: the min(k, len) smallest values, ascending.
List k_smallest(const List& values, int64_t k) {
  if (k < 1 || values.empty()) return {};
  const std::size_t m = std::min(static_cast<uint64_t>(k), static_cast<uint64_t>(values.size()));
  List kept(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(m));
  const uint64_t sift = heap_steps(m);
  heapify_max(kept);
  for (std::size_t i = m; i < values.size(); ++i) {
    if (values[i] < kept[0]) {
      guard::charge(sift);
      kept[0] = values[i];
      max_heap_sift_down(kept, 0, m - 1);
    }
  }
  guard::charge(m, sift);
  heap_insertion_sort(kept);
  return kept;
}

// The k largest values of an unordered list, found with a min-heap of size
// k. A k below 1 or an empty list answers []; a k past the length keeps all.
// Returns: the min(k, len) largest values, ascending.
List k_largest(const List& values, int64_t k) {
  if (k < 1 || values.empty()) return {};
  const std::size_t m = std::min(static_cast<uint64_t>(k), static_cast<uint64_t>(values.size()));
  List kept(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(m));
  const uint64_t sift = heap_steps(m);
  heapify_min(kept);
  for (std::size_t i = m; i < values.size(); ++i) {
    if (values[i] > kept[0]) {
      guard::charge(sift);
      kept[0] = values[i];
      min_heap_sift_down(kept, 0, m - 1);
    }
  }
  guard::charge(m, sift);
  heap_insertion_sort(kept);
  return kept;
}

// Merges several ascending lists into one by repeatedly taking the smallest
// head (the earliest list on ties). A list holding an infinite value is
// refused with the generic failure (the merge could not be sent back whole),
// rather than answered without that value and the rest of its list.
// Returns: the merged values in ascending order.
List merge_sorted_lists(const std::vector<List>& lists) {
  // The smallest current head is taken each step, the lowest-numbered list
  // on ties. The heads wait in a heap ordered by (value, list), which picks
  // exactly that.
  struct Head {
    double value;
    std::size_t list;
  };
  const auto after = [](const Head& a, const Head& b) {
    return b.value < a.value || (!(a.value < b.value) && b.list < a.list);
  };
  std::vector<Head> heads;
  std::vector<std::size_t> cursor(lists.size(), 0);
  std::size_t total = 0;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    total += lists[i].size();
    if (!lists[i].empty()) heads.push_back({lists[i][0], i});
  }
  std::make_heap(heads.begin(), heads.end(), after);
  List out;
  out.reserve(total);
  // Each step takes one value out, so there are at most total of them.
  for ([[maybe_unused]] std::size_t step : guard::passes(total, heap_steps(heads.size()))) {
    if (heads.empty()) break;
    std::pop_heap(heads.begin(), heads.end(), after);
    const Head h = heads.back();
    heads.pop_back();
    if (!(h.value < std::numeric_limits<double>::infinity())) fail("merge_sorted_lists: an infinite value");
    out.push_back(h.value);
    const std::size_t next = ++cursor[h.list];
    if (next < lists[h.list].size()) {
      heads.push_back({lists[h.list][next], h.list});
      std::push_heap(heads.begin(), heads.end(), after);
    }
  }
  return out;
}

// Median of every prefix of the list, kept with a max-heap of the lower half
// and a min-heap of the upper half; an even prefix answers the mean of its
// two middle values.
// Returns: a list of the same length whose element i is the median of the
// first i + 1 values.
List running_median(const List& values) {
  // The lower half in a max-heap, the upper half in a min-heap; the lower
  // holds the extra element of an odd prefix, so its root is the middle one.
  List lower, upper, out;
  out.reserve(values.size());
  // A value takes a push and at most a pop and a push more.
  const uint64_t per_value = 3 * heap_steps(values.size());
  for (std::size_t i : guard::passes(values.size(), per_value)) {
    const double v = values[i];
    if (lower.empty() || !(v > lower.front())) {
      heap_push_max(lower, v);
    } else {
      heap_push_min(upper, v);
    }
    if (lower.size() > upper.size() + 1) {
      heap_push_min(upper, pop_max(lower));
    } else if (upper.size() > lower.size()) {
      heap_push_max(lower, pop_min(upper));
    }
    out.push_back(lower.size() > upper.size() ? lower.front() : (lower.front() + upper.front()) * 0.5);
  }
  return out;
}

// Tests the min-heap property: no element is smaller than its parent (the
// parent of i is (i - 1) / 2). An empty list is a heap.
// Returns: true when the list is a min-heap.
bool is_min_heap(const List& heap) {
  for (std::size_t i = 1; i < heap.size(); ++i)
    if (heap[(i - 1) / 2] > heap[i]) return false;
  return true;
}

const Module& module() {
  static const Module m{"heap",
                        {
                            fn("heapify_min", &heapify_min_list),
                            fn("heap_push_min", &heap_push_min),
                            fn("heap_pop_min", &pop_min),
                            fn("heapify_max", &heapify_max_list),
                            fn("heap_push_max", &heap_push_max),
                            fn("heap_pop_max", &pop_max),
                            fn("heap_peek_min", &heap_peek),
                            fn("heap_peek_max", &heap_peek),
                            fn("k_smallest", &k_smallest),
                            fn("k_largest", &k_largest),
                            fn("merge_sorted_lists", &merge_sorted_lists),
                            fn("running_median", &running_median),
                            fn("is_min_heap", &is_min_heap),
                        }};
  return m;
}

}  // namespace vorn::lib::heap
