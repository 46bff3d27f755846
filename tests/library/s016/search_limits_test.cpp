// Points too long for what the searches would make of them: a result that
// could not fit the 64 MB reply frame, or a gradient whose probes would pass
// the work budget, is refused with the generic failure before anything is
// drawn or stepped; the process-wide stream stands where it stood.
#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S016_BIN;

class SearchLimits : public LibrarySuite<kWorker> {
 protected:
  static std::string zeros(std::size_t n) {
    std::string s = "[";
    s.reserve(2 * n + 2);
    for (std::size_t i = 0; i < n; ++i) s += i ? ",0" : "0";
    return s + "]";
  }
  static void reseed() {
    ask(R"({"engine_type":"column_rank","seed":3,"hint_words":["price"],"candidates":[{"column":"price"}]})");
  }
};

TEST_F(SearchLimits, ANeighbourTooLongForOneReplyDrawsNothing) {
  reseed();
  const std::string first = call("optimization_meta", "neighbor", "[[0],1]");
  ASSERT_EQ(first.rfind("{\"result\":[", 0), 0u) << first;
  reseed();
  // 2^24 + 1 coordinates take at least 4 bytes each on the wire.
  const std::string point = zeros((std::size_t{1} << 24) + 1);
  EXPECT_EQ(call("optimization_meta", "neighbor", "[" + point + ",0]"),
            err("result_too_large", "the result would hold at least 67108880 bytes; a reply may hold at most 67108864 "
                                    "(the transport frame cap is 64 MB) -- ask for a smaller result"));
  EXPECT_EQ(call("optimization_meta", "neighbor", "[[0],1]"), first);
}

TEST_F(SearchLimits, AGradientPastTheWorkBudgetIsRefused) {
  // (n + 1)^2 central-difference terms for n = 70,000: above 2^32.
  const std::string point = zeros(70000);
  EXPECT_EQ(call("optimization_constrained", "gradient_estimate", "[" + point + ",0,[],0]"),
            generic("optimization_constrained", "gradient_estimate"));
  EXPECT_EQ(call("optimization_constrained", "penalty_method", "[" + point + ",0,[],1,1,0.1]"),
            generic("optimization_constrained", "penalty_method"));
  // A point of 2,000 takes about 4 million terms and is answered.
  const std::string reply = call("optimization_constrained", "gradient_estimate", "[" + zeros(2000) + ",0,[],0]");
  EXPECT_EQ(reply.rfind("{\"result\":[0.0,", 0), 0u) << reply.substr(0, 80);
}

}  // namespace
}  // namespace vorn::testing
