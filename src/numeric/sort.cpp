// The sorting module's six Float64 sorts and its k-th smallest. Each sort
// answers exactly the list its own algorithm gives.
//
// Two results can only differ where equal-comparing values are
// distinguishable (-0.0 and +0.0) or unordered (NaN). Without either, every
// ascending permutation is the same list, so std::sort stands in for
// quicksort, selection_sort and nth_smallest; without NaN, std::stable_sort
// gives the one stable order of mergesort. Otherwise each sort still reaches
// its algorithm's list in O(n log n):
//   - mergesort and heapsort run step for step;
//   - insertion_sort and bubble_sort move nothing across a NaN and sort each
//     run between NaNs stably (nan_segment_sort);
//   - selection_sort never moves a NaN; on the other values it is replayed
//     step for step, each value's unplaced positions kept in a heap;
//   - quicksort follows only the parts that hold NaNs or zeros of both signs
//     (each kind stays within one part), replaying Lomuto's partition on the
//     order of the part's elements from the side that has fewer of them;
//     every other part is plain sorted values.
#include "numeric/sort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/heap.h"

namespace vorn::numeric {

using Values = std::vector<double>;

namespace {

// Steps of an O(n log n) sort of n values: one unit per value and level.
uint64_t sort_steps(std::size_t n) {
  return n > 1 ? guard::saturating_product(n, static_cast<uint64_t>(std::bit_width(n - 1))) : 0;
}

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
  guard::settle_paid(n * guard::kFewOps);
}

// A set of the indices 0..size-1, all present at first (a Fenwick tree of
// counts): the k-th present index and the number present below an index in
// O(log size).
class IndexSet {
 public:
  explicit IndexSet(std::size_t size) : tree_(size + 1, 0), top_(size == 0 ? 0 : std::bit_floor(size)) {
    for (std::size_t i = 1; i <= size; ++i) {
      tree_[i] += 1;
      std::size_t j = i + (i & (~i + 1));
      if (j <= size) tree_[j] += tree_[i];
    }
    count_ = size;
  }
  std::size_t count() const { return count_; }
  // The k-th present index (k zero-based, k < count()).
  std::size_t select(std::size_t k) const {
    std::size_t pos = 0, rest = k + 1;
    for (std::size_t step = top_; step != 0; step >>= 1) {
      if (pos + step < tree_.size() && tree_[pos + step] < rest) {
        pos += step;
        rest -= tree_[pos];
      }
    }
    return pos;
  }
  // Present indices below i.
  std::size_t below(std::size_t i) const {
    std::size_t sum = 0;
    for (; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }
  void erase(std::size_t i) {
    for (++i; i < tree_.size(); i += i & (~i + 1)) --tree_[i];
    --count_;
  }
  void insert(std::size_t i) {
    for (++i; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
    ++count_;
  }

 private:
  std::vector<uint32_t> tree_;
  std::size_t top_, count_ = 0;
};

// Where Lomuto's partition leaves the elements greater than the pivot (or
// NaN). They form a block that each later element not greater than the
// pivot rotates by one (its first element swapped behind it), and the final
// pivot swap rotates once more. rank[t] is the t-th such element's index in
// the range without the pivot (m elements), rank ascending; the answer lists
// t in the order the block ends in. The block is a cyclic list that each new
// element joins just before its head, so the insertion indices follow from
// the rotation counts alone and are placed from the last one back.
std::vector<uint32_t> lomuto_block_order(const std::vector<std::size_t>& rank, std::size_t m) {
  const std::size_t k = rank.size();
  std::vector<std::size_t> at(k);
  std::size_t head = 0;
  for (std::size_t t = 0; t < k; ++t) {
    at[t] = head;
    std::size_t turns = (t + 1 < k ? rank[t + 1] : m) - rank[t] - 1;
    if (t + 1 == k) ++turns;
    head = (head + 1 + turns % (t + 1)) % (t + 1);
  }
  IndexSet free_places(k);
  std::vector<uint32_t> placed(k);
  for (std::size_t t = k; t-- > 0;) {
    std::size_t place = free_places.select(at[t]);
    free_places.erase(place);
    placed[place] = static_cast<uint32_t>(t);
  }
  std::vector<uint32_t> order(k);
  for (std::size_t j = 0; j < k; ++j) order[j] = placed[(head + j) % k];
  return order;
}

// quicksort's list for values holding NaN or zeros of both signs. Every
// element is a node (its input index). A part is a range lo.. of the result
// still to be sorted: its non-NaN values are by_value_[vlo..vhi), and it
// holds the unplaced NaNs when `nans` is set. Partitions send all NaNs to
// the same side and all zeros but a zero pivot to the same side, so the
// parts holding either kind form at most two chains; only those are
// followed, in the order of their elements (slots: an IndexSet and the node
// in each slot). A partition costs the smaller side's size times log n: its
// elements are picked out by value and put in slot order, and the larger
// side keeps its slots.
class LomutoReplay {
 public:
  LomutoReplay(const Values& v, Values& out) : v_(v), out_(out) {}

  void run() {
    const std::size_t n = v_.size();
    guard::check_allocation(n, 8 * sizeof(uint32_t));
    if (n >= UINT32_MAX) fail("list too long");
    guard::charge(sort_steps(n), guard::kFewOps);
    by_value_.reserve(n);
    value_pos_.assign(n, 0);
    slot_of_.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
      if (std::isnan(v_[i])) {
        nan_pos_.push_back(static_cast<uint32_t>(nan_nodes_.size()));
        nan_nodes_.push_back(i);
      } else {
        nan_pos_.push_back(0);
        by_value_.push_back(i);
        if (v_[i] == 0) ++zeros_[std::signbit(v_[i]) ? 1 : 0];
      }
    }
    {
      std::vector<std::pair<double, uint32_t>> keyed(by_value_.size());
      for (std::size_t i = 0; i < keyed.size(); ++i) keyed[i] = {v_[by_value_[i]], by_value_[i]};
      guard::PaidComparisons paid(guard::kFewOps);
      std::sort(keyed.begin(), keyed.end(),
                paid.less_than([](const auto& a, const auto& b) { return a.first < b.first; }));
      for (std::size_t i = 0; i < keyed.size(); ++i) by_value_[i] = keyed[i].second;
    }
    for (std::size_t i = 0; i < by_value_.size(); ++i) value_pos_[by_value_[i]] = static_cast<uint32_t>(i);
    std::vector<uint32_t> all(n);
    for (uint32_t i = 0; i < n; ++i) all[i] = i;
    Part whole{0, n, 0, by_value_.size(), true, IndexSet(0), {}};
    adopt(whole, all);
    todo_.push_back(std::move(whole));
    while (!todo_.empty()) {
      Part p = std::move(todo_.back());
      todo_.pop_back();
      pursue(std::move(p));
    }
  }

 private:
  struct Part {
    std::size_t lo, count, vlo, vhi;
    bool nans;
    IndexSet slots;
    std::vector<uint32_t> holder;  // node in each slot
  };
  static constexpr uint32_t kNoNode = UINT32_MAX;

  bool holds_nan(const Part& p) const { return p.nans && !nan_nodes_.empty(); }
  bool needs_replay(const Part& p) const {
    if (holds_nan(p)) return true;
    return zeros_[0] > 0 && zeros_[1] > 0 && p.vlo < p.vhi && v_[by_value_[p.vlo]] <= 0 &&
           v_[by_value_[p.vhi - 1]] >= 0;
  }
  // Slots 0.. for nodes in this order.
  void adopt(Part& p, const std::vector<uint32_t>& nodes) {
    p.slots = IndexSet(nodes.size());
    p.holder = nodes;
    for (uint32_t s = 0; s < nodes.size(); ++s) slot_of_[nodes[s]] = s;
  }
  void vacate(Part& p, std::size_t slot) {
    p.slots.erase(slot);
    p.holder[slot] = kNoNode;
  }
  void move_node(Part& p, std::size_t from, std::size_t to) {
    uint32_t node = p.holder[from];
    vacate(p, from);
    p.slots.insert(to);
    p.holder[to] = node;
    slot_of_[node] = static_cast<uint32_t>(to);
  }
  void drop_nan(uint32_t node) {
    uint32_t at = nan_pos_[node], last = nan_nodes_.back();
    nan_nodes_[at] = last;
    nan_pos_[last] = at;
    nan_nodes_.pop_back();
  }
  void place_sorted(const Part& p) {
    for (std::size_t t = 0; t < p.count; ++t) out_[p.lo + t] = v_[by_value_[p.vlo + t]];
  }
  // Nodes by_value_[from..to) (plus the unplaced NaNs) paired with their
  // slots, in slot order.
  std::vector<std::pair<uint32_t, uint32_t>> in_slot_order(std::size_t from, std::size_t to, bool with_nans) {
    std::vector<std::pair<uint32_t, uint32_t>> r;
    r.reserve(to - from + (with_nans ? nan_nodes_.size() : 0));
    for (std::size_t i = from; i < to; ++i) r.emplace_back(slot_of_[by_value_[i]], by_value_[i]);
    if (with_nans)
      for (uint32_t node : nan_nodes_) r.emplace_back(slot_of_[node], node);
    std::sort(r.begin(), r.end());
    return r;
  }

  void pursue(Part p) {
    for (;;) {
      if (!needs_replay(p)) return place_sorted(p);
      if (p.count == 1) {
        out_[p.lo] = v_[p.holder[p.slots.select(0)]];
        return;
      }
      if (!holds_nan(p) && v_[by_value_[p.vlo]] == v_[by_value_[p.vhi - 1]]) {
        // All keys equal: every partition keeps the order.
        std::size_t at = p.lo;
        for (uint32_t node : p.holder)
          if (node != kNoNode) out_[at++] = v_[node];
        return;
      }
      const std::size_t n = p.count;
      const std::size_t pivot_slot = p.slots.select(n - 1);
      const uint32_t pivot_node = p.holder[pivot_slot];
      const double pivot = v_[pivot_node];
      vacate(p, pivot_slot);
      if (std::isnan(pivot)) {
        // Nothing passes pivot >= x: the pivot and the first element swap.
        guard::charge(guard::kScattered);
        out_[p.lo] = pivot;
        drop_nan(pivot_node);
        move_node(p, p.slots.select(0), pivot_slot);
        ++p.lo;
        --p.count;
        continue;
      }
      // The pivot's node goes last among the values not above it.
      auto first = by_value_.begin() + static_cast<std::ptrdiff_t>(p.vlo);
      auto last = by_value_.begin() + static_cast<std::ptrdiff_t>(p.vhi);
      const std::size_t u = static_cast<std::size_t>(
          std::upper_bound(first, last, pivot, [this](double x, uint32_t node) { return x < v_[node]; }) -
          by_value_.begin());
      const uint32_t other = by_value_[u - 1], pivot_at = value_pos_[pivot_node];
      std::swap(by_value_[u - 1], by_value_[pivot_at]);
      value_pos_[other] = pivot_at;
      value_pos_[pivot_node] = static_cast<uint32_t>(u - 1);
      const std::size_t small = u - 1 - p.vlo, large = n - 1 - small;
      out_[p.lo + small] = pivot;
      if (pivot == 0) --zeros_[std::signbit(pivot) ? 1 : 0];
      Part left{p.lo, small, p.vlo, u - 1, false, IndexSet(0), {}};
      Part right{p.lo + small + 1, large, u, p.vhi, p.nans, IndexSet(0), {}};
      const bool need_left = needs_replay(left), need_right = needs_replay(right);
      if (!need_left) place_sorted(left);
      if (!need_right) place_sorted(right);
      if (!need_left && !need_right) return;
      guard::charge(std::min(small, large) + 1, guard::kScattered);  // a few tree walks each
      if (need_right && small <= large) {
        // Each element not above the pivot that some greater one precedes
        // sends the first of those to its slot; the pivot swap sends one more.
        const auto smalls = in_slot_order(p.vlo, u - 1, false);
        for (const auto& [slot, node] : smalls) {
          const std::size_t front = p.slots.select(0);
          vacate(p, slot);
          if (front != slot) move_node(p, front, slot);
        }
        if (large > 0) move_node(p, p.slots.select(0), pivot_slot);
        if (need_left) {
          std::vector<uint32_t> nodes;
          nodes.reserve(smalls.size());
          for (const auto& e : smalls) nodes.push_back(e.second);
          adopt(left, nodes);
        }
        right.slots = std::move(p.slots);
        right.holder = std::move(p.holder);
      } else if (need_right) {
        const auto larges = in_slot_order(u, p.vhi, holds_nan(p));
        std::vector<std::size_t> rank(larges.size());
        for (std::size_t t = 0; t < larges.size(); ++t) rank[t] = p.slots.below(larges[t].first);
        const std::vector<uint32_t> order = lomuto_block_order(rank, n - 1);
        std::vector<uint32_t> nodes(order.size());
        for (std::size_t j = 0; j < order.size(); ++j) nodes[j] = larges[order[j]].second;
        if (need_left) {
          for (const auto& e : larges) vacate(p, e.first);
          left.slots = std::move(p.slots);
          left.holder = std::move(p.holder);
        }
        adopt(right, nodes);
      } else if (small <= large) {
        // Only the left side: it keeps its order.
        const auto smalls = in_slot_order(p.vlo, u - 1, false);
        std::vector<uint32_t> nodes;
        nodes.reserve(smalls.size());
        for (const auto& e : smalls) nodes.push_back(e.second);
        adopt(left, nodes);
      } else {
        for (std::size_t i = u; i < p.vhi; ++i) vacate(p, slot_of_[by_value_[i]]);
        left.slots = std::move(p.slots);
        left.holder = std::move(p.holder);
      }
      if (need_left && need_right) todo_.push_back(std::move(right));
      p = need_left ? std::move(left) : std::move(right);
    }
  }

  const Values& v_;
  Values& out_;
  std::vector<uint32_t> by_value_, value_pos_, slot_of_, nan_nodes_, nan_pos_;
  std::size_t zeros_[2] = {0, 0};  // unplaced +0.0 and -0.0
  std::vector<Part> todo_;
};

// selection_sort on values without NaN. Step i swaps r[i] with the first
// minimum of r[i..n). The positions of each value still unplaced form a
// min-heap: the step's value is the i-th smallest, its heap gives m, and the
// value at i takes position m in its own heap, where i was the least.
void selection_replay(Values& r) {
  const std::size_t n = r.size();
  guard::check_allocation(n, sizeof(std::pair<double, uint32_t>));
  if (n >= UINT32_MAX) fail("list too long");
  guard::charge(sort_steps(n), guard::kFewOps);
  guard::charge(n, guard::kScattered);  // a few cache misses a step
  // The positions by value, ascending within each value: value group g holds
  // the sorted indices g .. g + size[g] - 1 and is a heap already.
  std::vector<std::pair<double, uint32_t>> by_value(n);
  for (uint32_t i = 0; i < n; ++i) by_value[i] = {r[i], i};
  guard::PaidComparisons paid(guard::kFewOps);
  std::sort(by_value.begin(), by_value.end(), paid.less_than([](const auto& a, const auto& b) {
    return a.first < b.first || (a.first == b.first && a.second < b.second);
  }));
  std::vector<uint32_t> heap(n), size(n, 0), group(n);
  for (std::size_t j = 0, g = 0; j < n; ++j) {
    if (j > 0 && by_value[j].first != by_value[j - 1].first) g = j;
    heap[j] = by_value[j].second;
    group[by_value[j].second] = static_cast<uint32_t>(g);
    ++size[g];
  }
  by_value = {};
  // Puts `pos` at the top of group g's heap and sifts it down.
  auto settle = [&heap, &size](std::size_t g, uint32_t pos) {
    uint32_t* h = heap.data() + g;
    const std::size_t len = size[g];
    std::size_t at = 0;
    for (;;) {
      std::size_t c = 2 * at + 1;
      if (c >= len) break;
      if (c + 1 < len && h[c + 1] < h[c]) ++c;
      if (h[c] >= pos) break;
      h[at] = h[c];
      at = c;
    }
    h[at] = pos;
  };
  for (std::size_t i = 0, g = 0; i < n; ++i) {
    if (size[g] == 0) g = i;  // the next value's group starts at sorted index i
    const uint32_t m = heap[g];
    --size[g];
    if (size[g] > 0) settle(g, heap[g + size[g]]);
    if (m == i) continue;
    const uint32_t w = group[i];
    settle(w, m);
    std::swap(r[i], r[m]);
    std::swap(group[i], group[m]);
  }
}

}  // namespace

void swap_elements(std::span<double> values, std::size_t i, std::size_t j) { std::swap(values[i], values[j]); }

std::vector<double> merge_sorted(std::span<const double> a, std::span<const double> b) {
  guard::charge(a.size() + b.size(), guard::kFewOps);
  std::vector<double> out(a.size() + b.size());
  merge_into(a.data(), a.size(), b.data(), b.size(), out.data());
  return out;
}

std::vector<double> mergesort(const std::vector<double>& values) {
  guard::charge(sort_steps(values.size()), guard::kFewOps);
  Values r(values);
  if (!has_nan(r)) {
    guard::PaidComparisons paid(guard::kFewOps);
    std::stable_sort(r.begin(), r.end(), paid.less_than(std::less<>()));
    return r;
  }
  Values scratch(r.size());
  mergesort_range(r.data(), scratch.data(), r.size());
  return r;
}

std::vector<double> heapsort(const std::vector<double>& values) {
  guard::charge(sort_steps(values.size()), guard::kFormula);  // a heap's levels miss the cache
  Values r(values);
  std::size_t n = r.size();
  if (n < 2) return r;
  std::size_t last = n - 1;
  // start = floor((last - 1) / 2) down to 0; last >= 1 here.
  for (std::size_t start = (last - 1) / 2 + 1; start-- > 0;) max_heap_sift_down(r, start, last);
  const uint64_t per_sift = static_cast<uint64_t>(std::bit_width(n)) * guard::kFormula;
  for (std::size_t end = last; end >= 1; --end) {
    swap_elements(r, 0, end);
    max_heap_sift_down(r, 0, end - 1);
    guard::settle_paid(per_sift);
  }
  return r;
}

std::vector<double> quicksort(const std::vector<double>& values) {
  Values r(values);
  if (r.size() < 2) return r;
  if (!ties_visible(r)) {
    guard::charge(sort_steps(r.size()), guard::kFewOps);
    guard::PaidComparisons paid(guard::kFewOps);
    std::sort(r.begin(), r.end(), paid.less_than(std::less<>()));
    return r;
  }
  LomutoReplay(values, r).run();
  return r;
}

// Stable; a NaN never moves and nothing passes one.
Values insertion_sort(const Values& values) {
  Values r(values);
  nan_segment_sort(r);
  return r;
}

// Unstable: the first of several equal minima is swapped forward. A NaN is
// never swapped (r[m] > x is false for a NaN r[m] = r[i], and a NaN is never
// a minimum), so the other values are sorted among their own places.
Values selection_sort(const Values& values) {
  Values r(values);
  if (!ties_visible(r)) {
    guard::charge(sort_steps(r.size()), guard::kFewOps);
    guard::PaidComparisons paid(guard::kFewOps);
    std::sort(r.begin(), r.end(), paid.less_than(std::less<>()));
    return r;
  }
  if (!has_nan(r)) {
    selection_replay(r);
    return r;
  }
  Values rest;
  for (double x : r)
    if (!std::isnan(x)) rest.push_back(x);
  selection_replay(rest);
  std::size_t next = 0;
  for (double& x : r)
    if (!std::isnan(x)) x = rest[next++];
  return r;
}

// Stable; no pair with a NaN is ever swapped, so nothing crosses a NaN, and
// the passes, each reaching one place less far, still sort every run between
// NaNs completely (a pass without swaps finds every run sorted).
Values bubble_sort(const Values& values) {
  Values r(values);
  nan_segment_sort(r);
  return r;
}

uint64_t nan_segment_sort_steps(std::size_t n) { return guard::saturating_product(sort_steps(n), guard::kFewOps); }

void nan_segment_sort(std::span<double> values) {
  guard::charge(nan_segment_sort_steps(values.size()));
  guard::PaidComparisons paid(guard::kFewOps);
  std::size_t start = 0;
  const std::size_t n = values.size();
  while (start < n) {
    std::size_t end = start;
    while (end < n && !std::isnan(values[end])) ++end;
    std::stable_sort(values.begin() + static_cast<std::ptrdiff_t>(start),
                     values.begin() + static_cast<std::ptrdiff_t>(end), paid.less_than(std::less<>()));
    start = end + 1;
  }
}

std::vector<double> nan_segment_sorted(std::span<const double> values) {
  guard::check_allocation(values.size(), sizeof(double));
  std::vector<double> out(values.begin(), values.end());
  nan_segment_sort(out);
  return out;
}

void nan_segment_order(std::span<std::size_t> order, std::span<const double> keys) {
  guard::charge(sort_steps(order.size()), guard::kFewOps);
  guard::PaidComparisons paid(guard::kFewOps);
  std::size_t start = 0;
  const std::size_t n = order.size();
  while (start < n) {
    std::size_t end = start;
    while (end < n && !std::isnan(keys[order[end]])) ++end;
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(start),
                     order.begin() + static_cast<std::ptrdiff_t>(end),
                     paid.less_than([keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; }));
    start = end + 1;
  }
}

// Equal values have equal bits but for zeros of both signs, which the stable
// order keeps in input order after the negatives: a selected zero is the
// zero of its rank there. So only a list holding both signs keeps its zeros'
// signs aside.
void nan_segment_select(std::span<double> values, std::size_t k) {
  const std::size_t n = values.size();
  bool pos_zero = false, neg_zero = false;
  for (double x : values) {
    if (std::isnan(x)) {
      nan_segment_sort(values);
      return;
    }
    if (x == 0) (std::signbit(x) ? neg_zero : pos_zero) = true;
  }
  guard::charge(n, 2 * guard::kFewOps);
  std::vector<bool> zero_signs;
  std::size_t negatives = 0;
  if (pos_zero && neg_zero) {
    for (double x : values) {
      if (x == 0) zero_signs.push_back(std::signbit(x));
      negatives += x < 0 ? 1 : 0;
    }
  }
  const auto at = [values](std::size_t i) { return values.begin() + static_cast<std::ptrdiff_t>(i); };
  guard::PaidComparisons paid(guard::kOp);
  std::nth_element(values.begin(), at(k), values.end(), paid.less_than(std::less<>()));
  if (k + 1 < n) std::iter_swap(at(k + 1), std::min_element(at(k + 1), values.end()));
  if (zero_signs.empty()) return;
  for (std::size_t i = k; i < n && i <= k + 1; ++i)
    if (values[i] == 0) values[i] = zero_signs[i - negatives] ? -0.0 : 0.0;
}

// k is zero-based; k outside 0..n-1 (every k on an empty list) fails.
double nth_smallest(const Values& values, int64_t k) {
  if (k < 0 || static_cast<uint64_t>(k) >= values.size()) fail("k out of range");
  if (!ties_visible(values)) {
    // Every ascending order has the same k-th element.
    guard::charge(values.size(), guard::kFewOps);
    Values r(values);
    guard::PaidComparisons paid(guard::kOp);
    std::nth_element(r.begin(), r.begin() + k, r.end(), paid.less_than(std::less<>()));
    return r[static_cast<std::size_t>(k)];
  }
  return quicksort(values)[static_cast<std::size_t>(k)];
}

}  // namespace vorn::numeric
