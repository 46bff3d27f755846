// The call meter: one budget per call, shared by the pool's tasks, nested
// scopes keep counting on the outer one, nothing counted outside a call.
#include "core/work_meter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "core/parallel.h"

namespace vorn::guard {
namespace {

TEST(CallMeter, ChargesFailOnlyPastTheBudgetAndStaySpent) {
  CallScope call(100);
  charge(60);
  charge(40);
  EXPECT_EQ(call_steps_left(), 0u);
  EXPECT_THROW(charge(1), std::runtime_error);
}

TEST(CallMeter, OverflowingProductsAndTheWholeBudget) {
  {
    CallScope call;
    EXPECT_EQ(call_steps_left(), kCallBudget);
    EXPECT_THROW(charge(uint64_t{1} << 40, uint64_t{1} << 40), std::runtime_error);
  }
  {
    CallScope call;
    EXPECT_THROW(charge(1 << 20, 1 << 20, 1 << 20), std::runtime_error);
  }
}

TEST(CallMeter, NothingIsCountedOutsideACallAndScopesNest) {
  EXPECT_EQ(current_call_meter(), nullptr);
  charge(UINT64_MAX);  // no call: counts nothing
  CallScope outer(10);
  {
    CallScope inner;  // inside a call: the outer meter goes on
    charge(7);
  }
  EXPECT_EQ(call_steps_left(), 3u);
  EXPECT_THROW(charge(4), std::runtime_error);
}

TEST(CallMeter, PoolTasksChargeTheCallThatStartedThem) {
  CallScope call(1000);
  parallel::parallel_for(8, [](int64_t) { charge(100); });
  EXPECT_EQ(call_steps_left(), 200u);
  EXPECT_THROW(parallel::parallel_for(8, [](int64_t) { charge(100); }), std::runtime_error);
}

TEST(CallMeter, AdmittedWorkIsNotCutAndTheCallGoesOnAfterIt) {
  CallScope call(10);
  {
    Uncounted admitted;
    charge(1000);
    parallel::parallel_for(4, [](int64_t) { charge(1000); });
  }
  EXPECT_EQ(call_steps_left(), 10u);
  EXPECT_THROW(charge(11), std::runtime_error);
}

TEST(CallMeter, WorkMeterCountsAgainstItsOwnBoundAndTheCall) {
  CallScope call(50);
  WorkMeter own(30);
  own.spend(20);
  EXPECT_EQ(call_steps_left(), 30u);
  EXPECT_THROW(own.spend(11), std::runtime_error);  // its own bound first
  WorkMeter wide(1000);
  EXPECT_THROW(wide.spend(31), std::runtime_error);  // the call's
}

}  // namespace
}  // namespace vorn::guard
