// Module sorting end to end on worker_s021, and the shared routines other
// builds call with values that cannot arrive over the wire (NaN).
#include "library/sorting.h"

#include <cmath>
#include <string>
#include <vector>

#include "s021_fixture.h"

namespace vorn::testing {
namespace {

class Sorting : public S021Suite {};

const std::string M = "sorting";
const std::vector<std::string> kFloatSorts = {"quicksort",      "mergesort",      "heapsort",
                                              "insertion_sort", "selection_sort", "bubble_sort"};

TEST_F(Sorting, EverySortOrdersEveryInputForm) {
  std::vector<Case> cases;
  for (const auto& f : kFloatSorts) {
    cases.push_back({f, "[[]]", ok("[]")});
    cases.push_back({f, "[[7.5]]", ok("[7.5]")});
    cases.push_back({f, "[[3,1,2]]", ok("[1.0,2.0,3.0]")});
    cases.push_back({f, R"(["@u8:AwEC"])", ok("[1.0,2.0,3.0]")});  // the bytes 3, 1, 2
    cases.push_back({f, "[[2,-1e300,2,0.5,-3]]", ok("[-1e+300,-3.0,0.5,2.0,2.0]")});
    cases.push_back({f, "[[1,1e999]]", generic(M, f)});  // +inf cannot be written back
    cases.push_back({f, "[[1],[2]]", arity(M, f, "1", 2)});
  }
  expect_replies(M, cases);
}

// -0.0 and +0.0 compare equal, so each algorithm's tie rule shows in the
// reply; without such ties every sort gives the same list.
TEST_F(Sorting, TieRulesShowOnSignedZeros) {
  expect_replies(M, {
                        {"mergesort", "[[-0.0,2,0.0,-0.0]]", ok("[-0.0,0.0,-0.0,2.0]")},
                        {"insertion_sort", "[[-0.0,2,0.0,-0.0]]", ok("[-0.0,0.0,-0.0,2.0]")},
                        {"bubble_sort", "[[-0.0,2,0.0,-0.0]]", ok("[-0.0,0.0,-0.0,2.0]")},
                        {"mergesort", "[[0.0,-0.0,-1]]", ok("[-1.0,0.0,-0.0]")},
                        {"selection_sort", "[[0.0,-0.0,-1]]", ok("[-1.0,-0.0,0.0]")},  // [x1,x2,y] -> [y,x2,x1]
                        {"quicksort", "[[0.0,-0.0,-1]]", ok("[-1.0,-0.0,0.0]")},
                        {"quicksort", "[[0.0,1.0,-0.0]]", ok("[0.0,-0.0,1.0]")},
                        {"heapsort", "[[0.0,-0.0]]", ok("[-0.0,0.0]")},
                        {"heapsort", "[[-0.0,0.0]]", ok("[0.0,-0.0]")},
                        {"nth_smallest", "[[0.0,1.0,-0.0],1]", ok("-0.0")},
                    });
}

TEST_F(Sorting, HelpersAndCountingSort) {
  expect_replies(M, {
                        {"is_sorted", "[[]]", ok("true")},
                        {"is_sorted", "[[4]]", ok("true")},
                        {"is_sorted", "[[1,1,2]]", ok("true")},
                        {"is_sorted", "[[2,1]]", ok("false")},
                        {"is_sorted", "[[1,1e999]]", ok("true")},
                        {"reverse_list", "[[]]", ok("[]")},
                        {"reverse_list", "[[1,2.5,3]]", ok("[3.0,2.5,1.0]")},
                        {"reverse_list", "[[1,1e999]]", generic(M, "reverse_list")},
                        {"counting_sort_int", "[[]]", ok("[]")},
                        {"counting_sort_int", "[[3,0,3,1]]", ok("[0,1,3,3]")},
                        {"counting_sort_int", "[[2,-1]]", ok("[]")},
                        {"counting_sort_int", "[[10000000,5]]", ok("[5,10000000]")},
                        {"counting_sort_int", "[[10000001,5]]", ok("[]")},
                        {"counting_sort_int", "[[2.9,1]]", ok("[1,2]")},
                        {"nth_smallest", "[[5,1,3],0]", ok("1.0")},
                        {"nth_smallest", "[[5,1,3],2]", ok("5.0")},
                        {"nth_smallest", "[[5,1e999],1]", non_finite(M, "nth_smallest")},
                        {"nth_smallest", "[[5,1,3],3]", generic(M, "nth_smallest")},
                        {"nth_smallest", "[[5,1,3],-1]", generic(M, "nth_smallest")},
                        {"nth_smallest", "[[],0]", generic(M, "nth_smallest")},
                        {"nth_smallest", "[[5,1,3]]", arity(M, "nth_smallest", "2", 1)},
                        {"shellsort", "[[1]]", unknown_function(M, "shellsort")},
                    });
}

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
