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

// Union of two ascending lists by one merge walk: an element in both is written
// once, and the rest of the longer list follows. Inputs are not sorted first.
// Returns: the union as an ascending list (for ascending inputs without repeats).
IntList set_union(const IntList& a, const IntList& b) { return merge_walk(a, b, {true, true, true, true, true}); }

// Intersection of two ascending lists by one merge walk; inputs are not sorted
// first.
// Returns: the elements found in both a and b, ascending.
IntList set_intersection(const IntList& a, const IntList& b) {
  return merge_walk(a, b, {false, true, false, false, false});
}

// Difference a minus b of two ascending lists by one merge walk; inputs are
// not sorted first.
// Returns: the elements of a not found in b, ascending.
IntList set_difference(const IntList& a, const IntList& b) {
  return merge_walk(a, b, {true, false, false, true, false});
}

// Symmetric difference of two ascending lists by one merge walk; inputs are
// not sorted first.
// Returns: the elements in exactly one of a and b, ascending.
IntList set_symmetric_difference(const IntList& a, const IntList& b) {
  return merge_walk(a, b, {true, false, true, true, true});
}

// Tests whether every element of a occurs in b, walking both as ascending
// lists; the empty list is a subset of any list.
// Returns: true when a is a subset of b.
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

// Tests whether every element of b occurs in a (`set_ops.is_subset` with the
// arguments exchanged).
// Returns: true when a is a superset of b.
bool is_superset(const IntList& a, const IntList& b) { return is_subset(b, a); }

// Compares two lists position by position, so order and repeats count: pass
// both through `set_ops.to_set` to compare them as sets.
// Returns: true when a and b have the same length and elements in the same order.
bool set_equals(const IntList& a, const IntList& b) { return a == b; }

// Number of subsets of an n-element set, 2 to the power n. A negative n (no
// such set) and n of 63 or more (the count does not fit an Int) are refused
// (the generic failure) rather than answered 0 or -1 as if they were counts.
// Returns: 2^n, for n from 0 to 62.
int64_t power_set_size(int64_t n) {
  if (n < 0) fail("a set has no negative size");
  if (n >= 63) fail("2^n does not fit an Int past n = 62");
  return int64_t{1} << n;
}

// Jaccard index of two ascending lists: the size of their intersection
// divided by the size of their union. Two empty lists answer 1.0.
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

// Tests membership of x by binary search, so a must be ascending: in an
// unsorted list an element present can be reported missing.
// Returns: true when x is found in a.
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

// Number of elements of the list, repeats included (no deduplication).
// Returns: the length of a.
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
