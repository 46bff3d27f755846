// kalman on worker_s012 with matrices too large for a case file.
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S012_BIN;
class Kalman : public LibrarySuite<kWorker> {};

// An n x n identity with the given element texts.
std::string identity(int n, const char* one, const char* zero) {
  std::string m = "[";
  for (int i = 0; i < n; ++i) {
    m += std::string(i ? "," : "") + "[";
    for (int j = 0; j < n; ++j) m += std::string(j ? "," : "") + (i == j ? one : zero);
    m += "]";
  }
  return m + "]";
}

TEST_F(Kalman, IdentityOfTheLargestStateIsWhole) {
  EXPECT_EQ(call("kalman", "mat_identity", "[1024]"), ok(identity(1024, "1.0", "0.0")));
}

TEST_F(Kalman, OversizedStateIsReturnedUnchanged) {
  // More than 1024 entries, past the largest identity: the update is
  // refused like any misfit.
  const int n = 1025;
  std::string mean = "[", mean_out = "[", h = "[[";
  for (int i = 0; i < n; ++i) {
    mean += i ? ",0" : "0";
    mean_out += i ? ",0.0" : "0.0";
    h += i ? ",0" : "1";
  }
  mean += "]";
  mean_out += "]";
  h += "]]";
  const std::string state = "{\"v\":[" + mean + "," + identity(n, "1", "0") + "]}";
  EXPECT_EQ(call("kalman", "kalman_update", "[" + state + ",[5]," + h + ",[[1]]]"),
            ok("{\"__corvane_struct\":\"KalmanState\",\"v\":[" + mean_out + "," + identity(n, "1.0", "0.0") + "]}"));
}

}  // namespace
}  // namespace vorn::testing
