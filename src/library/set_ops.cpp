// Module set_ops: finite sets of Int. A list stands for the set of its
// elements, in any order and with any repeats: set_union([1,1],[1]) is [1],
// set_contains([5,1,3],5) true, is_superset([3,1,2],[2,1]) true. Results
// are ascending lists without repeats (the form to_set gives).
//
// An argument already in that form is walked as it is; any other is first
// brought to it (sorted, repeats dropped), which pays for its sort.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/sorted_unique.h"
#include "core/work_meter.h"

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

// Strictly ascending: the set form.
bool is_set_form(const IntList& a) {
  return std::adjacent_find(a.begin(), a.end(), [](int64_t x, int64_t y) { return !(x < y); }) == a.end();
}

// a in the set form: a itself when it is, else its sorted copy without
// repeats, kept in `copy`.
const IntList& set_form(const IntList& a, IntList& copy) {
  if (is_set_form(a)) return a;
  const uint64_t n = a.size();
  guard::charge(guard::saturating_product(n, static_cast<uint64_t>(std::bit_width(n))), guard::kOp);
  copy = sets::sorted_unique(a);
  return copy;
}

IntList merge_walk(const IntList& a_list, const IntList& b_list, Walk w) {
  IntList a_copy, b_copy;
  const IntList& a = set_form(a_list, a_copy);
  const IntList& b = set_form(b_list, b_copy);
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

// Union of two sets by one merge walk of their ascending forms.
// Returns: the elements of a or b, ascending, each once.
IntList set_union(const IntList& a, const IntList& b) { return merge_walk(a, b, {true, true, true, true, true}); }

// Intersection of two sets by one merge walk of their ascending forms.
// Returns: the elements found in both a and b, ascending, each once.
IntList set_intersection(const IntList& a, const IntList& b) {
  return merge_walk(a, b, {false, true, false, false, false});
}

// Difference a minus b of two sets by one merge walk of their ascending forms.
// Returns: the elements of a not found in b, ascending, each once.
IntList set_difference(const IntList& a, const IntList& b) {
  return merge_walk(a, b, {true, false, false, true, false});
}

// Symmetric difference of two sets by one merge walk of their ascending forms.
// Returns: the elements in exactly one of a and b, ascending, each once.
IntList set_symmetric_difference(const IntList& a, const IntList& b) {
  return merge_walk(a, b, {true, false, true, true, true});
}

// Tests whether every element of a occurs in b, walking their ascending forms;
// the empty set is a subset of any set.
// Returns: true when a is a subset of b.
bool is_subset(const IntList& a_list, const IntList& b_list) {
  IntList a_copy, b_copy;
  const IntList& a = set_form(a_list, a_copy);
  const IntList& b = set_form(b_list, b_copy);
  if (a.empty()) return true;
  if (b.empty()) return false;
  std::size_t i = 0;
  for (int64_t x : b) {
    if (a[i] < x) return false;
    if (a[i] == x && ++i == a.size()) return true;
  }
  return i == a.size();
}

// Tests whether every element of b occurs in a (`set_ops.is_subset` with the
// arguments exchanged).
// Returns: true when a is a superset of b.
bool is_superset(const IntList& a, const IntList& b) { return is_subset(b, a); }

// Tests whether two lists hold the same set of elements, whatever their order
// and repeats.
// Returns: true when every element of a is in b and every element of b in a.
bool set_equals(const IntList& a_list, const IntList& b_list) {
  IntList a_copy, b_copy;
  return set_form(a_list, a_copy) == set_form(b_list, b_copy);
}

// Number of subsets of an n-element set, 2 to the power n. A negative n (no
// such set) and n of 63 or more (the count does not fit an Int) are refused
// (the generic failure) rather than answered 0 or -1 as if they were counts.
// Returns: 2^n, for n from 0 to 62.
int64_t power_set_size(int64_t n) {
  argument_checks::require_count("n", n);
  if (n >= 63) fail("2^n does not fit an Int past n = 62");
  return int64_t{1} << n;
}

// Jaccard index of two sets: the size of their intersection divided by the
// size of their union. Two empty sets answer 1.0.
// Returns: the index, from 0.0 (disjoint) to 1.0 (equal).
double jaccard_index(const IntList& a, const IntList& b) {
  IntList u = set_union(a, b);
  if (u.empty()) return 1.0;
  IntList s = set_intersection(a, b);
  return static_cast<double>(s.size()) / static_cast<double>(u.size());
}

// Turns any list into the set form the other functions expect: sorted
// ascending with repeats removed. The only function here that sorts.
// Returns: the distinct elements of a, ascending.
IntList to_set(const IntList& a) { return sets::sorted_unique(a); }

// Tests membership of x: by binary search in a list in the set form, by a
// scan in any other.
// Returns: true when x is found in a.
bool set_contains(const IntList& a, int64_t x) {
  if (!is_set_form(a)) return std::find(a.begin(), a.end(), x) != a.end();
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

// Number of elements of the set a list holds: each distinct value once.
// Returns: the number of distinct values in a.
int64_t set_cardinality(const IntList& a) {
  IntList copy;
  return static_cast<int64_t>(set_form(a, copy).size());
}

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
