// Module set_ops: finite sets of Int held as ascending lists without
// repeats (the form to_set gives).
//
// Only to_set sorts. Every other function walks its inputs as they come and
// answers exactly what its walk defines, so unsorted or repeating input is
// not an error: set_union([1,1],[1]) is [1,1], set_contains([5,1,3],5) false.
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/sorted_unique.h"

namespace vorn::lib::set_ops {

using IntList = std::vector<int64_t>;

namespace {

// Merge walk shared by the four list operations: which element each branch
// writes (a[i] < b[j], equal, a[i] > b[j]) and which leftover tails follow,
// a's before b's.
struct Walk {
  bool a_less, equal, b_less;
  bool tail_a, tail_b;
};

IntList merge_walk(const IntList& a, const IntList& b, Walk w) {
  IntList out;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] < b[j]) {
      if (w.a_less) out.push_back(a[i]);
      ++i;
    } else if (a[i] == b[j]) {
      if (w.equal) out.push_back(a[i]);
      ++i;
      ++j;
    } else {
      if (w.b_less) out.push_back(b[j]);
      ++j;
    }
  }
  if (w.tail_a) out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
  if (w.tail_b) out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(j), b.end());
  return out;
}

}  // namespace

IntList set_union(const IntList& a, const IntList& b) { return merge_walk(a, b, {true, true, true, true, true}); }

IntList set_intersection(const IntList& a, const IntList& b) {
  return merge_walk(a, b, {false, true, false, false, false});
}

IntList set_difference(const IntList& a, const IntList& b) {
  return merge_walk(a, b, {true, false, false, true, false});
}

IntList set_symmetric_difference(const IntList& a, const IntList& b) {
  return merge_walk(a, b, {true, false, true, true, true});
}

bool is_subset(const IntList& a, const IntList& b) {
  if (a.empty()) return true;
  if (b.empty()) return false;
  std::size_t i = 0;
  for (int64_t x : b) {
    if (a[i] < x) return false;
    if (a[i] == x && ++i == a.size()) return true;
  }
  return i == a.size();
}

bool is_superset(const IntList& a, const IntList& b) { return is_subset(b, a); }

// Position by position: order and repetitions count.
bool set_equals(const IntList& a, const IntList& b) { return a == b; }

int64_t power_set_size(int64_t n) {
  if (n < 0) return 0;
  if (n >= 63) return -1;
  return int64_t{1} << n;
}

double jaccard_index(const IntList& a, const IntList& b) {
  IntList u = set_union(a, b);
  if (u.empty()) return 1.0;
  IntList s = set_intersection(a, b);
  return static_cast<double>(s.size()) / static_cast<double>(u.size());
}

IntList to_set(const IntList& a) { return sets::sorted_unique(a); }

// Binary search in ascending order; an unsorted list can miss its elements.
bool set_contains(const IntList& a, int64_t x) {
  std::size_t lo = 0, hi = a.size();  // half-open [lo, hi)
  while (lo < hi) {
    std::size_t mid = lo + (hi - 1 - lo) / 2;
    if (a[mid] == x) return true;
    if (a[mid] < x)
      lo = mid + 1;
    else
      hi = mid;
  }
  return false;
}

int64_t set_cardinality(const IntList& a) { return static_cast<int64_t>(a.size()); }

const Module& module() {
  static const Module m{"set_ops",
                        {
                            fn("set_union", &set_union),
                            fn("set_intersection", &set_intersection),
                            fn("set_difference", &set_difference),
                            fn("set_symmetric_difference", &set_symmetric_difference),
                            fn("is_subset", &is_subset),
                            fn("is_superset", &is_superset),
                            fn("set_equals", &set_equals),
                            fn("power_set_size", &power_set_size),
                            fn("jaccard_index", &jaccard_index),
                            fn("to_set", &to_set),
                            fn("set_contains", &set_contains),
                            fn("set_cardinality", &set_cardinality),
                        }};
  return m;
}

}  // namespace vorn::lib::set_ops
