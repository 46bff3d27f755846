// The sampling modules (random_utils, reservoir) against the Philox-4x32-10
// generator of the Random123 headers: a fresh worker's stream is that
// generator at key 0 from counter 0, four words a block, a uniform from two
// words. random_uniform_int(0, 2^53) returns the 53 bits of its uniform
// exactly, so calling it after any other call shows where the stream stands:
// that is how the documented draw counts are checked. Properties over
// generated sizes and ranges complete the case tables.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/expected_replies.h"
#include "support/random123_draws.h"
#include "support/reference.h"
#include "support/shared_worker.h"

namespace vorn::testing {
namespace {

// Sends requests to a sampling worker and compares the replies with a local copy of its random
// stream. The worker and a ProcessStream must advance in step, so after a call the test skips the
// same number of draws locally and compares one marker, which itself uses up a draw on both sides.
// The tests that follow the stream are built only when VORN_HAVE_RANDOM123 is defined; the last
// two check properties of the results and need no reference.
constexpr char kWorker[] = WORKER_S019_BIN;


// A test that builds a ProcessStream starts it at the beginning, so nothing may draw from the
// worker before that test's first call.
class Sampling : public FreshWorker<kWorker> {
 protected:
  // args is pasted in as JSON text and must already be a complete array; module and function are
  // not escaped.
  static std::string call(const std::string& module, const std::string& function, const std::string& args) {
    return ask(R"({"type":"library_execute","module":")" + module + R"(","function":")" + function +
               R"(","args":)" + args + "}");
  }
  static std::vector<double> numbers(const std::string& module, const std::string& function,
                                     const std::string& args) {
    return reply_numbers(call(module, function, args));
  }
  // The 53 bits of the next uniform of the worker's stream (one draw).
  static double marker() { return result_of(call("random_utils", "random_uniform_int", "[0,9007199254740992]")); }
  // A reply without exactly one number becomes -1. Markers are never negative, so a failed call
  // cannot pass for a matching one.
  static double result_of(const std::string& reply) {
    const auto v = reply_numbers(reply);
    return v.size() == 1 ? v[0] : -1.0;
  }
};

// Takes the vector by value because it sorts it. With the size checked first, a duplicate must
// show up as a mismatch: {0,1,1} sorts to itself and fails at i = 2.
bool is_permutation_of_range(std::vector<double> v, std::size_t n) {
  if (v.size() != n) return false;
  std::sort(v.begin(), v.end());
  for (std::size_t i = 0; i < n; ++i)
    if (v[i] != static_cast<double>(i)) return false;
  return true;
}

TEST_F(Sampling, StreamIsPhilox4x32AtKeyZero) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  ProcessStream s;
  // Ten uniforms use twenty words, hence five blocks, so the comparison also covers the step from
  // one counter value to the next.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(marker(), static_cast<double>(s.bits53())) << "uniform " << i;
#endif
}

TEST_F(Sampling, FirstPermutationOfAFreshWorker) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  // Fisher-Yates from the back with the generator's first three uniforms.
  ProcessStream s;
  std::vector<double> expected = {0, 1, 2, 3};
  // Stopping at 1 gives three draws for four elements and keeps the unsigned index from wrapping
  // below zero.
  for (std::size_t i = 3; i >= 1; --i) {
    // u in [0, 1) times i + 1, truncated, gives j from 0 to i inclusive, so an element may stay
    // where it is.
    const auto j = static_cast<std::size_t>(s.uniform() * static_cast<double>(i + 1));
    if (j < i) std::swap(expected[i], expected[j]);
  }
  // Pins the reference itself to a literal. The indices behind it are j = 1, 2, 1: the first swaps
  // positions 3 and 1, giving {0,3,2,1}, and the other two equal i and change nothing.
  EXPECT_EQ(expected, (std::vector<double>{0, 3, 2, 1}));
  EXPECT_EQ(numbers("random_utils", "random_permutation", "[4]"), expected);
  // Matches only if the permutation took exactly three uniforms.
  EXPECT_EQ(marker(), static_cast<double>(s.bits53()));
#endif
}

// draws counts uniforms, not generator words. A null refusal means the call must succeed.
struct Draws {
  const char* module;
  const char* function;
  const char* args;
  int draws;
  const char* refusal = nullptr;  // the detail of a refused call
};

TEST_F(Sampling, EachCallTakesItsDocumentedDraws) {
#ifndef VORN_HAVE_RANDOM123
  VORN_NEED_REFERENCE(false, "librandom123-dev");
#else
  // The counts depend on the sizes: reservoir_sample draws once per item beyond the first k (5 - 2
  // = 3), a shuffle of n items takes n - 1, and sampling without replacement takes the smaller of
  // k and n.
  const Draws table[] = {
      {"reservoir", "reservoir_sample", "[[1,2,3,4,5],0]", 5},
      {"reservoir", "reservoir_sample", "[[1,2,3,4,5],2]", 3},
      {"reservoir", "reservoir_sample", "[[1,2,3,4,5],5]", 0},
      {"reservoir", "reservoir_sample", "[[1,2,3,4,5],-2]", 0, "k must not be negative, got -2"},
      {"reservoir", "weighted_reservoir_sample", "[[1,2,3,4],[1,2,3,4],2]", 4},
      {"reservoir", "weighted_reservoir_sample", "[[1,2,3,4],[1,2,3],2]", 0},
      {"reservoir", "weighted_reservoir_sample", "[[1,2,3,4],[1,2,3,4],4]", 0},
      {"reservoir", "weighted_reservoir_sample", "[[1,2,3,4],[1,2,3,4],0]", 0},
      {"reservoir", "reservoir_sample_indices", "[10,4]", 4},
      {"reservoir", "reservoir_sample_indices", "[3,9]", 3},
      {"reservoir", "reservoir_sample_indices", "[0,9]", 0},
      {"reservoir", "bootstrap_sample", "[[1,2,3]]", 3},
      {"reservoir", "bootstrap_sample", "[[]]", 0},
      {"reservoir", "systematic_sample", "[[1,2,3,4],2]", 1},
      {"reservoir", "systematic_sample", "[[1,2,3,4],0]", 1},
      // a negative k is refused before the draw
      {"reservoir", "systematic_sample", "[[1,2,3,4],-3]", 0, "k must not be negative, got -3"},
      {"reservoir", "systematic_sample", "[[1,2,3,4],4]", 0},
      {"reservoir", "sample_with_replacement", "[[1,2],6]", 6},
      {"reservoir", "sample_with_replacement", "[[],6]", 0, "items must not be empty to draw from"},
      {"reservoir", "sample_without_replacement", "[[1,2,3],2]", 2},
      {"reservoir", "sample_without_replacement", "[[1,2,3],8]", 3},
      {"random_utils", "random_choice", "[[1,3]]", 1},
      {"random_utils", "random_choice", "[[2]]", 0},
      {"random_utils", "random_choice", "[[0,0]]", 0, "the sum of weights must be positive, got 0.0"},
      {"random_utils", "random_choice", "[[-5,1,2]]", 0, "the sum of weights must be positive, got -2.0"},
      // an infinite weight sum (DBL_MAX twice) still draws
      {"random_utils", "random_choice", "[[1.7976931348623157e308,1.7976931348623157e308]]", 1},
      // an argument that cannot be read draws nothing
      {"random_utils", "random_choice", "[[1e999,-1e999]]", 0,
       "argument 0: element 0: non_finite_argument: 1e999 is past the Float64 range"},
      {"random_utils", "random_shuffle", "[[1,2,3,4,5]]", 4},
      {"random_utils", "random_shuffle", "[[1]]", 0},
      {"random_utils", "random_permutation", "[6]", 5},
      {"random_utils", "random_permutation", "[1]", 0},
      {"random_utils", "random_sample", "[[1,2,3,4],3]", 3},
      {"random_utils", "random_sample", "[[1,2,3,4],9]", 4},
      {"random_utils", "random_sample", "[[1,2,3,4],0]", 0},
      {"random_utils", "random_bootstrap", "[[1,2],7]", 7},
      {"random_utils", "random_bootstrap", "[[],7]", 0, "items must not be empty to draw from"},
      {"random_utils", "random_uniform_int", "[3,4]", 1},
      {"random_utils", "random_uniform_int", "[4,4]", 0, "the range [lo, hi) must not be empty, got lo 4 and hi 4"},
      {"random_utils", "stratified_sample", "[[1,2,3,4,5],3]", 3},
      {"random_utils", "stratified_sample", "[[1,2,3],8]", 3},
      {"random_utils", "stratified_sample", "[[1,2,3],0]", 0},
      {"random_utils", "random_sample", "[[1,2,3,4],-1]", 0, "k must not be negative, got -1"},
  };
  // One stream spans the whole table, so a row with a wrong count also shifts the rows after it;
  // the first failure is the one to read.
  ProcessStream s;
  for (const Draws& d : table) {
    const std::string reply = call(d.module, d.function, d.args);
    if (d.refusal)
      EXPECT_EQ(reply, generic(d.module, d.function, d.refusal));
    else
      EXPECT_EQ(reply.rfind(R"({"result":)", 0), 0u) << reply;
    // Refused calls have draws 0, so their marker must be the very next uniform.
    s.skip(d.draws);
    EXPECT_EQ(marker(), static_cast<double>(s.bits53())) << d.module << "." << d.function << " " << d.args;
  }
#endif
}

TEST_F(Sampling, PermutationsAndIndexSubsetsOverManySizes) {
  for (std::size_t n : {2u, 3u, 7u, 64u, 1000u}) {
    EXPECT_TRUE(is_permutation_of_range(numbers("random_utils", "random_permutation", "[" + std::to_string(n) + "]"), n))
        << n;
    // Asking for n + 5 of n indices must return each index once, with no padding or repeats.
    EXPECT_TRUE(
        is_permutation_of_range(numbers("reservoir", "reservoir_sample_indices", "[" + std::to_string(n) + "," +
                                                                                   std::to_string(n + 5) + "]"),
                                n))
        << n;
    // Each item equals its own index, so the permutation check works on sampled items too.
    std::vector<double> items(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = static_cast<double>(i);
    const std::string list = json_list(items);
    std::vector<double> shuffled = numbers("random_utils", "random_sample", "[" + list + "," + std::to_string(n) + "]");
    EXPECT_TRUE(is_permutation_of_range(shuffled, n)) << n;
    shuffled = numbers("reservoir", "sample_without_replacement", "[" + list + "," + std::to_string(2 * n) + "]");
    EXPECT_TRUE(is_permutation_of_range(shuffled, n)) << n;
    // a partial subset: distinct values of the range
    std::vector<double> part = numbers("reservoir", "reservoir_sample_indices", "[" + std::to_string(n) + ",2]");
    // Stops the test here because the next lines read both elements.
    ASSERT_EQ(part.size(), 2u);
    EXPECT_NE(part[0], part[1]);
    EXPECT_LT(std::max(part[0], part[1]), static_cast<double>(n));
  }
}

TEST_F(Sampling, UniformIntegersStayInTheirRange) {
  struct Range {
    int64_t lo, hi;
  };
  // The third range is 2^64 - 1 wide, more than int64_t can hold, and the fourth allows a single
  // value. The fifth is 807 wide, where neighbouring doubles lie 1024 apart, so a result rounded
  // through a double could leave it. The minimum is written as a subtraction because its magnitude
  // does not fit a signed 64-bit literal.
  const Range ranges[] = {{0, 2},
                          {-3, 4},
                          {-9223372036854775807 - 1, 9223372036854775807},
                          {-9223372036854775807 - 1, -9223372036854775807},
                          {9223372036854775000, 9223372036854775807},
                          {-1000000000000, 1000000000000}};
  for (const Range& r : ranges)
    for (int i = 0; i < 50; ++i) {
      const std::string reply =
          call("random_utils", "random_uniform_int", "[" + std::to_string(r.lo) + "," + std::to_string(r.hi) + "]");
      const std::string head = R"({"result":)";
      // Must hold before parsing, since an error reply has no number at that offset.
      ASSERT_EQ(reply.rfind(head, 0), 0u) << reply;
      // Parsed as an integer because a double is not exact past 2^53; stoll stops at the closing
      // brace.
      const int64_t v = std::stoll(reply.substr(head.size()));
      EXPECT_GE(v, r.lo) << reply;
      EXPECT_LT(v, r.hi) << reply;
    }
}

}  // namespace
}  // namespace vorn::testing
