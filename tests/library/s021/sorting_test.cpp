// sorting on worker_s021 with inputs too long for a case file, and the
// shared routines other builds call with values that cannot arrive over the
// wire (NaN).
#include "numeric/heap.h"
#include "numeric/sort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

// Compares the sorting routines, called directly and through the worker, with plain versions of
// the same algorithms. Sorted order alone is not enough here: where equal zeros of different sign
// and NaNs end up depends on the comparisons and swaps an algorithm makes, so the results are
// compared by position and sign. The literal namespace supplies the reference lists, hostile_list
// the random inputs, and same_bits the comparison. Inputs with NaN go only to the direct calls,
// while the worker tests cover long lists and signed zeros as text.
constexpr char kWorker[] = WORKER_S021_BIN;
class Sorting : public LibrarySuite<kWorker> {};

const std::string M = "sorting";

// A constant run with one -0.0 at the end partitions into a chain as deep as
// the list is long; the answer is the scheme's, and the worker stays up.
TEST_F(Sorting, DegeneratePartitionsKeepTheSchemeAndTheStack) {
  // The pivot is the last element and 0.0 and -0.0 compare equal, so a partition moves the whole
  // rest to the left and shrinks the range by one. That makes about 20000 nested ranges, too many
  // to take one stack frame each without care. No element changes place, so -0.0 stays last.
  const int n = 20000;
  std::string args = "[[", expect = "[";
  for (int i = 0; i < n; ++i) {
    args += "0,";
    expect += "0.0,";
  }
  args += "-0.0]]";
  expect += "-0.0]";
  EXPECT_EQ(call(M, "quicksort", args), ok(expect));

  std::string desc = "[[", asc = "[";
  // A reversed list also splits off one element at a time, which at this length would cost about
  // 20 billion comparisons if done literally. The values are distinct, so there is just one right
  // answer whatever route is taken.
  for (int i = 200000; i > 0; --i) desc += std::to_string(i) + (i > 1 ? "," : "]]");
  for (int i = 1; i <= 200000; ++i) asc += std::to_string(i) + (i < 200000 ? ".0," : ".0]");
  EXPECT_EQ(call(M, "quicksort", desc), ok(asc));
  EXPECT_EQ(call(M, "heapsort", desc), ok(asc));
}

// NaN in the shared routines: every comparison with it is false, so it
// lands where each predicate sends it.
bool same(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) != std::isnan(b[i])) return false;
    // The line above has already returned if only one side is NaN. Since 0.0 == -0.0 holds, the
    // sign needs its own test.
    if (!std::isnan(a[i]) && (a[i] != b[i] || std::signbit(a[i]) != std::signbit(b[i]))) return false;
  }
  return true;
}

TEST(SortingRoutines, PredicatesPlaceNaN) {
  using namespace vorn::numeric;
  const double nan = std::nan("");
  struct RoutineCase {
    const char* what;
    std::vector<double> got, want;
  } cases[] = {
      {"merge_sorted", merge_sorted(std::vector<double>{1, nan}, std::vector<double>{0.5, 2}), {0.5, 1, 2, nan}},
      {"mergesort nan first", mergesort({nan, 1, 0}), {0, 1, nan}},
      {"mergesort nan middle", mergesort({1, nan, 0}), {0, nan, 1}},
      {"heapsort", heapsort({nan, 1, 2}), {1, 2, nan}},
      {"quicksort nan pivot", quicksort({nan, 1, 0}), {0, nan, 1}},
  };
  // The lists hold NaN, which is unequal to itself, so comparing the vectors with EXPECT_EQ would
  // fail even for a right result. As an example of the placement, quicksort on {nan, 1, 0} first
  // swaps 0 to the front; NaN is then the pivot of {1, nan}, nothing compares as smaller, and it
  // lands before 1.
  for (const auto& c : cases) EXPECT_TRUE(same(c.got, c.want)) << c.what;
}

TEST(SortingRoutines, SiftDownPrefersStrictlyGreaterChildren) {
  using namespace vorn::numeric;
  // The last argument is the index of the final heap element, inclusive, so 2 covers all three
  // values.
  std::vector<double> a{1, 3, 2};
  max_heap_sift_down(a, 0, 2);
  EXPECT_EQ(a, (std::vector<double>{3, 1, 2}));
  std::vector<double> b{1, 2, 2};  // the right child must beat the left strictly
  max_heap_sift_down(b, 0, 2);
  EXPECT_EQ(b, (std::vector<double>{2, 1, 2}));
  std::vector<double> c{5, 9, 1};  // end bounds the heap
  max_heap_sift_down(c, 0, 0);
  EXPECT_EQ(c, (std::vector<double>{5, 9, 1}));
}

// The algorithms written out literally, as references for the module's
// faster routes to the same lists.
namespace literal {
using V = std::vector<double>;

V quicksort(V r) {
  // Lomuto, last element as pivot; an explicit stack of ranges.
  std::vector<std::pair<int64_t, int64_t>> ranges{{0, static_cast<int64_t>(r.size()) - 1}};
  while (!ranges.empty()) {
    auto [lo, hi] = ranges.back();
    ranges.pop_back();
    if (lo >= hi) continue;
    double pivot = r[hi];
    int64_t i = lo;
    // Equal values go left of the pivot because of >=. A NaN pivot sends nothing left, and a NaN
    // element stays on the right. Turning the test into !(r[j] > pivot) would look the same but
    // move NaNs.
    for (int64_t j = lo; j < hi; ++j)
      if (pivot >= r[j]) std::swap(r[i++], r[j]);
    std::swap(r[i], r[hi]);
    ranges.push_back({lo, i - 1});
    ranges.push_back({i + 1, hi});
  }
  return r;
}

V selection_sort(V r) {
  for (std::size_t i = 0; i < r.size(); ++i) {
    // The strict comparison keeps the first of equal minima, and a NaN at m is never replaced. The
    // swap can reorder equal values: {0.0, -0.0, -1} becomes {-1, -0.0, 0.0}.
    std::size_t m = i;
    for (std::size_t j = i + 1; j < r.size(); ++j)
      if (r[m] > r[j]) m = j;
    if (m != i) std::swap(r[i], r[m]);
  }
  return r;
}

V insertion_sort(V r) {
  for (std::size_t i = 1; i < r.size(); ++i) {
    double key = r[i];
    std::size_t j = i;
    // Equal keys stop the shift, so they keep their order. A NaN stops it too, which leaves {2,
    // nan, 1} unchanged.
    for (; j > 0 && r[j - 1] > key; --j) r[j] = r[j - 1];
    r[j] = key;
  }
  return r;
}

V bubble_sort(V r) {
  // Written as p + 1 < size, since size - 1 would wrap for an empty list.
  for (std::size_t p = 0; p + 1 < r.size(); ++p) {
    bool swapped = false;
    for (std::size_t j = 0; j + 1 < r.size() - p; ++j)
      if (r[j] > r[j + 1]) {
        std::swap(r[j], r[j + 1]);
        swapped = true;
      }
    // The early exit also decides the result with NaN: {3, nan, 1} has no swap in the first pass
    // and is returned as it is.
    if (!swapped) break;
  }
  return r;
}

V mergesort(const V& v) {
  if (v.size() < 2) return v;
  // For odd lengths the right half gets the extra element. With NaN the split point affects the
  // result, so rounding the other way could give another list.
  std::size_t mid = v.size() / 2;
  V a = mergesort(V(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid)));
  V b = mergesort(V(v.begin() + static_cast<std::ptrdiff_t>(mid), v.end()));
  V out;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) out.push_back(a[i] <= b[j] ? a[i++] : b[j++]);
  out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(j), b.end());
  return out;
}

V heapsort(V r) {
  // end is the last index inside the heap, not one past it. A right child wins only if it is
  // strictly greater than the left.
  auto sift = [&r](std::size_t root, std::size_t end) {
    while (2 * root + 1 <= end) {
      std::size_t c = root;
      if (r[2 * root + 1] > r[c]) c = 2 * root + 1;
      if (2 * root + 2 <= end && r[2 * root + 2] > r[c]) c = 2 * root + 2;
      if (c == root) return;
      std::swap(r[root], r[c]);
      root = c;
    }
  };
  // Needed before the next line, where size - 1 would wrap for an empty list.
  if (r.size() < 2) return r;
  std::size_t last = r.size() - 1;
  // Starts at the last parent and works back to the root; the decrement inside the test lets an
  // unsigned counter reach 0. Five elements give last = 4 and start = 2, so nodes 1 and 0 are
  // sifted.
  for (std::size_t start = (last - 1) / 2 + 1; start-- > 0;) sift(start, last);
  for (std::size_t end = last; end >= 1; --end) {
    std::swap(r[0], r[end]);
    sift(0, end - 1);
  }
  return r;
}
}  // namespace literal

// Lists built to stress the tie rules: few distinct keys, zeros of both
// signs, NaNs, infinities, and sorted, reversed and constant runs.
std::vector<double> hostile_list(std::mt19937_64& rng, std::size_t n) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  // pick draws indices 0 to 11, so its range has to change along with the number of entries here.
  const double pool[] = {0.0, -0.0, nan, 1, -1, 2, -2, 0.5, -0.5, inf, -inf, 3};
  std::uniform_int_distribution<int> shape(0, 5), pick(0, 11), coin(0, 99);
  // About 40 in 100 lists get no NaN share; the others get 0 to 19 percent. zero_pct is halved
  // when used, so forced zeros stay below half the list.
  const int kind = shape(rng), nan_pct = coin(rng) < 40 ? 0 : coin(rng) % 20, zero_pct = coin(rng);
  std::vector<double> v;
  for (std::size_t i = 0; i < n; ++i) {
    double x;
    int c = coin(rng);
    // One draw is split into bands. With nan_pct 10 and zero_pct 60, values 0 to 9 give NaN, 10 to
    // 39 a zero of random sign, and the rest follow the kind, so even the runs are broken up by
    // zeros and NaNs.
    if (c < nan_pct) {
      x = nan;
    } else if (c < nan_pct + zero_pct / 2) {
      x = (coin(rng) & 1) ? 0.0 : -0.0;
    } else if (kind == 0) {
      x = pool[pick(rng)];
    } else if (kind == 1 || kind == 2) {
      x = static_cast<double>(i) - static_cast<double>(n) / 2;  // an ascending run through zero
      // Negation turns the run's 0.0 into -0.0, so a descending run of even length crosses zero
      // with the other sign.
      if (kind == 2) x = -x;
    } else if (kind == 3) {
      x = static_cast<double>(coin(rng) % 7) - 3;
    } else {
      x = std::uniform_real_distribution<double>(-4, 4)(rng);
    }
    v.push_back(x);
  }
  return v;
}

// Bitwise equality (the sign of zero counts; NaN matches NaN).
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) || std::isnan(b[i])) {
      if (std::isnan(a[i]) != std::isnan(b[i])) return false;
    } else if (std::bit_cast<uint64_t>(a[i]) != std::bit_cast<uint64_t>(b[i])) {
      return false;
    }
  }
  return true;
}

std::string show(const std::vector<double>& v) {
  std::string s;
  for (double x : v) s += (std::isnan(x) ? std::string("nan") : std::signbit(x) && x == 0 ? "-0" : std::to_string(x)) + " ";
  return s;
}

TEST(SortingRoutines, EverySortGivesItsAlgorithmsList) {
  using namespace vorn::numeric;
  std::mt19937_64 rng(20261228);
  for (int round = 0; round < 6000; ++round) {
    // Small sizes from 0 to 39 come round in turn, which covers empty and single-element lists;
    // later rounds draw sizes up to 599.
    std::size_t n = round < 4000 ? static_cast<std::size_t>(round % 40) : static_cast<std::size_t>(rng() % 600);
    if (round % 500 == 499) n = 2000;
    const std::vector<double> v = hostile_list(rng, n);
    ASSERT_TRUE(same_bits(quicksort(v), literal::quicksort(v))) << "quicksort " << show(v);
    ASSERT_TRUE(same_bits(selection_sort(v), literal::selection_sort(v))) << "selection_sort " << show(v);
    ASSERT_TRUE(same_bits(insertion_sort(v), literal::insertion_sort(v))) << "insertion_sort " << show(v);
    ASSERT_TRUE(same_bits(bubble_sort(v), literal::bubble_sort(v))) << "bubble_sort " << show(v);
    ASSERT_TRUE(same_bits(mergesort(v), literal::mergesort(v))) << "mergesort " << show(v);
    ASSERT_TRUE(same_bits(heapsort(v), literal::heapsort(v))) << "heapsort " << show(v);
    // An empty list has no kth element, and the remainder by n would divide by zero.
    if (n > 0) {
      // nth_smallest must return the very element that the literal quicksort puts at zero-based
      // position k, including the sign of a zero or a NaN.
      const std::vector<double> sorted = literal::quicksort(v);
      const int64_t k = static_cast<int64_t>(rng() % n);
      ASSERT_TRUE(same_bits({nth_smallest(v, k)}, {sorted[static_cast<std::size_t>(k)]})) << "nth_smallest " << k;
    }
  }
}

// "-3", "-0", "2": an integral value with the sign of zero.
std::string integral_text(double x) {
  // The cast to int loses the sign of -0.0, so the sign is written from the sign bit and the
  // digits from the absolute value. x must be finite and fit an int.
  return (std::signbit(x) ? "-" : "") + std::to_string(static_cast<int>(std::fabs(x)));
}

// Long zero runs of both signs over the wire, against the literal sorts.
TEST_F(Sorting, SignedZerosLandWhereTheAlgorithmsPutThem) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<double> v;
    for (int i = 0; i < 2000; ++i) {
      int c = static_cast<int>(rng() % 10);
      // Roughly 40 percent of the values are 0.0, 40 percent -0.0, and the rest whole numbers from
      // -4 to 4.
      v.push_back(c < 4 ? 0.0 : c < 8 ? -0.0 : static_cast<double>(static_cast<int>(rng() % 9) - 4));
    }
    // In odd rounds the values descend, with the zeros in one long block. The stable sort treats
    // both zeros as equal and so keeps their random mix of signs.
    if (round % 2) std::stable_sort(v.begin(), v.end(), [](double a, double b) { return a > b; });
    std::string args = "[[";
    for (std::size_t i = 0; i < v.size(); ++i) args += (i ? "," : "") + integral_text(v[i]);
    args += "]]";
    const std::pair<const char*, std::vector<double>> sorts[] = {{"quicksort", literal::quicksort(v)},
                                                                 {"selection_sort", literal::selection_sort(v)}};
    for (const auto& [f, want] : sorts) {
      std::string expect = "[";
      // Values are sent as integers but come back as floats, so "-0" is expected as "-0.0".
      for (std::size_t i = 0; i < want.size(); ++i) expect += (i ? "," : "") + integral_text(want[i]) + ".0";
      EXPECT_EQ(call(M, f, args), ok(expect + "]")) << f << " round " << round;
    }
  }
}

}  // namespace
}  // namespace vorn::testing
