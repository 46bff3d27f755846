// sorting on worker_s021 with inputs too long for a case file, and the
// shared routines other builds call with values that cannot arrive over the
// wire (NaN).
#include "library/sorting.h"

#include <cmath>
#include <string>
#include <vector>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S021_BIN;
class Sorting : public LibrarySuite<kWorker> {};

const std::string M = "sorting";

// A constant run with one -0.0 at the end partitions into a chain as deep as
// the list is long; the answer is the scheme's, and the worker stays up.
TEST_F(Sorting, DegeneratePartitionsKeepTheSchemeAndTheStack) {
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
    if (!std::isnan(a[i]) && (a[i] != b[i] || std::signbit(a[i]) != std::signbit(b[i]))) return false;
  }
  return true;
}

TEST(SortingRoutines, PredicatesPlaceNaN) {
  using namespace vorn::lib::sorting;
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
  for (const auto& c : cases) EXPECT_TRUE(same(c.got, c.want)) << c.what;
}

TEST(SortingRoutines, SiftDownPrefersStrictlyGreaterChildren) {
  using namespace vorn::lib::sorting;
  std::vector<double> a{1, 3, 2};
  heap_sift_down(a, 0, 2);
  EXPECT_EQ(a, (std::vector<double>{3, 1, 2}));
  std::vector<double> b{1, 2, 2};  // the right child must beat the left strictly
  heap_sift_down(b, 0, 2);
  EXPECT_EQ(b, (std::vector<double>{2, 1, 2}));
  std::vector<double> c{5, 9, 1};  // end bounds the heap
  heap_sift_down(c, 0, 0);
  EXPECT_EQ(c, (std::vector<double>{5, 9, 1}));
}

}  // namespace
}  // namespace vorn::testing
