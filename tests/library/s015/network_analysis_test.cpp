// network_analysis on worker_s015 with an input too long for a case file.
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S015_BIN;
class NetworkAnalysis : public LibrarySuite<kWorker> {};

const std::string M = "network_analysis";

// Reversed chains repeat earlier nodes in every later component, so the
// result grows as n^2; one that cannot fit a reply is refused.
TEST_F(NetworkAnalysis, ComponentsRefuseAnOversizedReply) {
  std::string adj = "[[]";
  for (int i = 1; i < 6000; ++i) adj += ",[" + std::to_string(i - 1) + "]";
  adj += "]";
  EXPECT_EQ(call(M, "connected_components", "[" + adj + "]"), generic(M, "connected_components"));
  EXPECT_EQ(call(M, "is_connected", "[" + adj + "]"), ok("false"));
}

}  // namespace
}  // namespace vorn::testing
