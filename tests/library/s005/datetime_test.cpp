// datetime.now_epoch on worker_s005: the wall clock in whole seconds, read
// against Python's time.time() taken just before and just after the call.
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S005_BIN;
class Datetime : public LibrarySuite<kWorker> {};

TEST_F(Datetime, NowEpochIsTheWallClockInWholeSeconds) {
  const std::vector<double> before = python_numbers("import time\nprint(int(time.time()))\n", "s005_clock_before");
  const std::string reply = call("datetime", "now_epoch", "[]");
  const std::vector<double> after = python_numbers("import time\nprint(int(time.time()))\n", "s005_clock_after");
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  ASSERT_EQ(reply.rfind("{\"result\":", 0), 0u) << reply;
  // An Int: digits only, no fraction or exponent.
  EXPECT_EQ(reply.find_first_of(".eE", 10), std::string::npos) << reply;
  const std::vector<double> now = reply_numbers(reply);
  ASSERT_EQ(now.size(), 1u) << reply;
  EXPECT_GE(now[0], before[0]);
  EXPECT_LE(now[0], after[0]);
}

}  // namespace
}  // namespace vorn::testing
