// The attention gradients under a lowered ceiling on admitted work: the
// gradient check stops there and answers work_budget_exceeded, in its
// backward pass or among its evaluations, the same way each time; the
// backward pass alone is refused past it; a budget far below their work
// never cuts either.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/work_meter.h"
#include "support/expected_replies.h"

namespace vorn::lib::attnk::backward {
const Module& module();
}

namespace vorn::testing {
namespace {

// 64 queries and keys of head_dim 4, one head: the check's 512 evaluations
// are about 1.6 million steps, its backward pass 400,000.
std::string list(int count, int mult) {
  std::string s = "[";
  for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(((i * mult) % 11) - 5) + "e-1";
  return s + "]";
}

const std::string kQ = list(256, 7), kK = list(256, 3), kV = list(256, 5);

std::string call(const char* function, const std::string& args, uint64_t budget, uint64_t ceiling) {
  guard::CallScope scope(budget, ceiling);
  return lib::dispatch(lib::attnk::backward::module(), function, args);
}

std::string check(uint64_t budget, uint64_t ceiling) {
  return call("attn_bwd_gradcheck_flat", "[" + kQ + "," + kK + "," + kV + ",64,64,1,1,4,0,0.001]", budget, ceiling);
}

const std::string kAtCeiling = R"({"result":{"__corvane_struct":"BwdAgreement","v":[0.0,0.0,false,0,365]}})";

TEST(AttentionCeiling, TheGradientCheckPastTheCeilingAnswersItsWorkLimit) {
  const std::string whole = check(guard::kCallBudget, uint64_t{1} << 30);
  ASSERT_EQ(whole.rfind(R"({"result":{"__corvane_struct":"BwdAgreement","v":[)", 0), 0u) << whole;
  EXPECT_NE(whole.find(",true,256,360]}}"), std::string::npos) << whole;
  // Counted, never cut by the budget.
  EXPECT_EQ(check(uint64_t{1} << 10, uint64_t{1} << 30), whole);
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(check(guard::kCallBudget, uint64_t{1} << 20), kAtCeiling);  // among the evaluations
    EXPECT_EQ(check(guard::kCallBudget, uint64_t{1} << 14), kAtCeiling);  // in the backward pass
  }
}

TEST(AttentionCeiling, TheBackwardPassPastTheCeilingIsRefused) {
  const std::string args = "[" + list(256, 2) + "," + kQ + "," + kK + "," + kV + ",64,64,1,1,4,0]";
  const std::string whole = call("sdpa_bwd_flat", args, uint64_t{1} << 10, uint64_t{1} << 30);
  EXPECT_EQ(whole.rfind(R"({"result":{"__corvane_struct":"SdpaGrad","v":[)", 0), 0u) << whole.substr(0, 120);
  EXPECT_EQ(call("sdpa_bwd_flat", args, guard::kCallBudget, uint64_t{1} << 14),
            generic("attnk.backward", "sdpa_bwd_flat", "call work budget spent"));
}

}  // namespace
}  // namespace vorn::testing
