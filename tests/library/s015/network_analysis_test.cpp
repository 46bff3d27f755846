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

// Many small components in a large graph: each component is its nodes in
// ascending order, whatever order its search reached them in (3i, 3i + 2,
// 3i + 1 here).
TEST_F(NetworkAnalysis, ComponentsOfManySmallOnesInALargeGraph) {
  constexpr int kTriples = 70000;
  std::string adj = "[", want = "[";
  for (int i = 0; i < kTriples; ++i) {
    const std::string a = std::to_string(3 * i), b = std::to_string(3 * i + 1), c = std::to_string(3 * i + 2);
    adj += (i ? ",[" : "[") + c + "],[],[" + b + "]";
    want += (i ? ",[" : "[") + a + "," + b + "," + c + "]";
  }
  adj += "]";
  want += "]";
  EXPECT_EQ(call(M, "connected_components", "[" + adj + "]"), ok(want));
}

}  // namespace
}  // namespace vorn::testing
