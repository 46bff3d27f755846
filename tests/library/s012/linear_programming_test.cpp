// linear_programming's vertex enumeration on more rows than a case file
// holds, through the worker.
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S012_BIN;
class LinearProgramming : public LibrarySuite<kWorker> {};

// Row 0 is x + y <= 1; rows k = 1 .. 13,999 are (k + 1) x + y <= 10^9 + k^2,
// lines whose pairs all meet (at x = k + l, y = 10^9 - kl - k - l, with
// x + y = 10^9 - kl) past row 0, so each of the 98 million pairs forms its
// point and reads one row: work the budget once refused. By hand the region
// is the triangle (0, 0), (1, 0), (0, 1) (every other row holds there), and
// 2x + 3y is largest at (0, 1).
TEST_F(LinearProgramming, DualValueOverFourteenThousandRowsAnswers) {
  const int rows = 14000;
  std::string A = "[[1,1]", b = "[1";
  for (int k = 1; k < rows; ++k) {
    A += ",[" + std::to_string(k + 1) + ",1]";
    b += "," + std::to_string(1000000000LL + static_cast<long long>(k) * k);
  }
  EXPECT_EQ(call("linear_programming", "dual_value", "[" + A + "]," + b + "],[2,3]]"), R"({"result":3.0})");
}

}  // namespace
}  // namespace vorn::testing
