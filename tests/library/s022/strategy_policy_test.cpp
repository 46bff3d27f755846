// strategy.policy on worker_s022 with inputs too long for a case table: the
// work ceiling of tabular evaluation and the cell ceiling of a policy block,
// each on both sides of its limit.
#include <gtest/gtest.h>

#include <string>

#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S022_BIN;
class StrategyPolicy : public LibrarySuite<kWorker> {};

std::string repeated(const std::string& item, int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + item;
  return out + "]";
}

std::string values_reply(const std::string& fields) {
  return R"({"result":{"__corvane_struct":"PolicyValues","v":[)" + fields + "]}}";
}

// S x A + 320,000 S units at most 2^29: 1677 states fit, 1678 do not.
TEST_F(StrategyPolicy, TabularEvaluationWorkCeiling) {
  for (int states : {1677, 1678}) {
    const std::string zeros = repeated("0", states);
    const std::string args =
        "[" + zeros + "," + std::to_string(states) + ",1," + repeated("2.5", states) + "," + zeros + ",0.0,0.0]";
    const std::string reply = call("strategy.policy", "policy_evaluate_tabular", args);
    if (states == 1678) {
      EXPECT_EQ(reply, values_reply("455,0,0,0,0.0,0.0,false,false,0.0,false,[],-1"));
    } else {
      // discount 0: every state is worth its reward; 1677 + 320,000 x 1677 units
      EXPECT_EQ(reply, values_reply("450,2,1677,1,0.0,0.0,true,true,0.0,true," + repeated("2.5", states) +
                                    ",536641677"));
    }
  }
}

// A block holds at most 2^22 values: 256 tabular policies of 16,384 states
// fill it exactly, 257 are refused after the length and value checks.
TEST_F(StrategyPolicy, BlockCellCeiling) {
  const std::string audit = R"({"result":{"__corvane_struct":"PolicyAudit","v":[)";
  const std::string full = repeated("1", 256 * 16384);
  EXPECT_EQ(call("strategy.policy", "policy_validate_flat", "[" + full + ",256,2,1,2,16384,0.0]"),
            audit + "450,true,2,16384,256,4194304,1,2,16384,4194304,false,0.0]}}");
  const std::string over = repeated("1", 257 * 16384);
  EXPECT_EQ(call("strategy.policy", "policy_validate_flat", "[" + over + ",257,2,1,2,16384,0.0]"),
            audit + "454,false,2,16384,0,0,1,2,16384,0,false,0.0]}}");
  // the length check comes first
  EXPECT_EQ(call("strategy.policy", "policy_validate_flat", "[" + over + ",256,2,1,2,16384,0.0]"),
            audit + "456,false,2,16384,0,0,1,2,16384,0,false,0.0]}}");
}

}  // namespace
}  // namespace vorn::testing
