// interpolate on worker_s012: a Lagrange table too long for a case file.
#include <cstddef>
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S012_BIN;
class Interpolate : public LibrarySuite<kWorker> {};

// n zero bytes in the "@u8:" list form (four base64 characters per three).
std::string zero_bytes(std::size_t n) {
  std::string s = "\"@u8:" + std::string((n + 2) / 3 * 4, 'A');
  for (std::size_t pad = (3 - n % 3) % 3, i = 0; i < pad; ++i) s[s.size() - 1 - i] = '=';
  return s + "\"";
}

// 210,000 points: their n^2 pairs are about ten times the call's work
// budget, refused before the first term; a short table still answers.
TEST_F(Interpolate, LagrangeBeyondTheBudgetIsRefusedAtOnce) {
  const std::string table = zero_bytes(210000);
  EXPECT_EQ(call("interpolate", "lagrange_interp", "[" + table + "," + table + ",0.5]"),
            generic("interpolate", "lagrange_interp"));
  EXPECT_EQ(call("interpolate", "lagrange_interp", "[[0,1,2],[0,1,4],3]"), R"({"result":9.0})");
}

}  // namespace
}  // namespace vorn::testing
