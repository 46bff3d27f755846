// The call meter: one budget per call, shared by the pool's tasks, nested
// scopes keep counting on the outer one, nothing counted outside a call;
// passes paid as they begin, admitted work counted but never cut, the work
// inside it that its bound does not cover kept to the budget.
#include "core/work_meter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "core/huge_pages.h"
#include "core/parallel.h"
#include "core/scratch.h"
#include "core/uncleared.h"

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

TEST(CallMeter, AdmittedWorkCountsButIsNeverCut) {
  CallScope call(1000);
  {
    Admitted admitted;
    charge(600);
    parallel::parallel_for(4, [](int64_t) { charge(1000); });  // past the budget: not cut
    EXPECT_EQ(call_steps_left(), 0u);
  }
  // The caller's next charge fails once the admitted work spent the budget.
  EXPECT_THROW(charge(1), std::runtime_error);
}

TEST(CallMeter, AdmittedWorkPastTheCeilingIsRefused) {
  CallScope call(1000, 5000);
  {
    Admitted admitted;
    parallel::parallel_for(4, [](int64_t) { charge(1000); });  // past the budget, within the ceiling
    EXPECT_FALSE(ceiling_reached());
    EXPECT_THROW(parallel::parallel_for(4, [](int64_t) { charge(1000); }), std::runtime_error);
    EXPECT_TRUE(ceiling_reached());
    EXPECT_THROW(charge(1), std::runtime_error);
  }
  EXPECT_THROW(charge(1), std::runtime_error);
}

TEST(CallMeter, OnlyAdmittedWorkCountsAgainstTheCeiling) {
  CallScope call(3000, 1000);
  charge(2500);  // the call's own work
  {
    Admitted admitted;
    charge(900);
    EXPECT_FALSE(ceiling_reached());
  }
  EXPECT_EQ(call_steps_left(), 0u);
  EXPECT_THROW(charge(1), std::runtime_error);
}

TEST(CallMeter, AScopeThatStopsAtTheCeilingLetsItsModuleAnswer) {
  {
    CallScope call(100, 10000);
    int64_t passes_run = 0;
    {
      Admitted admitted(AtCeiling::stop);
      for (int64_t pass : passes(int64_t{1} << 40, 64)) {
        if (admitted.ceiling_reached()) break;
        passes_run = pass + 1;
      }
    }
    EXPECT_EQ(passes_run, 10000 / 64);  // the passes whose steps fit the ceiling
    EXPECT_TRUE(ceiling_reached());
    EXPECT_THROW(charge(1), std::runtime_error);  // the call's budget went with them
  }
  // Stopping holds only where no refusing scope is open around it.
  CallScope call(100, 10000);
  Admitted outer;
  Admitted inner(AtCeiling::stop);
  charge(10000);
  EXPECT_THROW(charge(1), std::runtime_error);
}

TEST(CallMeter, UnadmittedWorkKeepsToWhatTheBudgetHadWhenTheCallWasAdmitted) {
  CallScope call(1000, 100000);
  charge(200);
  {
    Admitted admitted;
    charge(5000);  // admitted: past the budget, not cut
    charge_unadmitted(700);
    parallel::parallel_for(4, [](int64_t) { charge_unadmitted(25); });  // 800 in all: what was left
    {
      Admitted inner;  // a nested scope keeps the outer one's room
      EXPECT_THROW(charge_unadmitted(1), std::runtime_error);
    }
  }
  EXPECT_THROW(charge(1), std::runtime_error);
}

TEST(CallMeterDeathTest, APoolTaskOpensNoAdmittedScope) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEBUG_DEATH(
      {
        CallScope call(1000);
        parallel::parallel_for(2, [](int64_t) { Admitted admitted; });
      },
      "pool task");
}

TEST(Passes, EachPassIsPaidAsItBeginsSoAnEarlyStopPaysOnlyForItsPasses) {
  CallScope call(kCallBudget);
  int64_t ran = 0;
  for (int64_t pass : passes(int64_t{1} << 40, 1000)) {
    ran = pass + 1;
    if (pass == 69) break;
  }
  EXPECT_EQ(ran, 70);
  EXPECT_EQ(kCallBudget - call_steps_left(), 70000u);
  // A loop with a huge cap that never stops early is cut by the budget.
  EXPECT_THROW(
      for (int64_t pass : passes(kNoCap, uint64_t{1} << 20)) { (void)pass; }, std::runtime_error);
}

TEST(Passes, AnyIntegerRangeAndNoneWhenEmpty) {
  CallScope call(1u << 30);
  std::vector<std::size_t> seen;
  for (std::size_t pass : passes(std::size_t{3}, std::size_t{8}, 4)) seen.push_back(pass);
  EXPECT_EQ(seen, (std::vector<std::size_t>{3, 4, 5, 6, 7}));
  EXPECT_EQ((1u << 30) - call_steps_left(), 20u);
  for (int64_t pass : passes(int64_t{-5}, 0)) ADD_FAILURE() << pass;  // none for a limit <= 0
  for (int64_t pass : passes(int64_t{5}, int64_t{2}, 1)) ADD_FAILURE() << pass;
}

TEST(CallMeter, SmallChargesGatherOnTheirThreadButNeverPassTheBudget) {
  // Below a batch, charges wait on their thread; near the end of the budget
  // they settle at once, so the exact limit still holds.
  CallScope call(kChargeBatch * 3);
  for (int i = 0; i < 1000; ++i) charge(7);
  EXPECT_EQ(call_steps_left(), kChargeBatch * 3 - 7000);
  charge(kChargeBatch * 3 - 7000);
  EXPECT_EQ(call_steps_left(), 0u);
  EXPECT_THROW(charge(1), std::runtime_error);
}

TEST(Passes, OutsideACallNothingIsCounted) {
  int64_t n = 0;
  for (int64_t pass : passes(int64_t{1000}, UINT64_MAX)) n += pass >= 0;
  EXPECT_EQ(n, 1000);
}

TEST(CpuBackstop, EachCallCountsItsOwnSettlesToTheClock) {
  // Calls of one settle fewer than a clock read takes never reach one,
  // however many ran on this thread before; a call of as many reads it once.
  for (int c = 0; c < 9; ++c) {
    CallScope call(uint64_t{1} << 30);
    for (uint32_t i = 0; i + 1 < kSettlesPerClock; ++i) charge(kChargeBatch);
    EXPECT_EQ(call_clock_reads(), 0u) << "call " << c;
  }
  CallScope call(uint64_t{1} << 30);
  for (uint32_t i = 0; i < kSettlesPerClock; ++i) charge(kChargeBatch);
  EXPECT_EQ(call_clock_reads(), 1u);
}

TEST(CpuBackstop, WorkPaidBeforeItRunsSettlesAsItGoes) {
  CallScope call(uint64_t{1} << 40);
  // A charge of many batches counts as that many settles: the clock is
  // read once, before the work it pays for.
  charge(uint64_t{1} << 36);
  EXPECT_EQ(call_clock_reads(), 1u);
  // Each batch of paid steps is a settle, taken nothing from the budget.
  settle_paid((kSettlesPerClock - 1) * kChargeBatch);
  EXPECT_EQ(call_clock_reads(), 1u);
  settle_paid(kChargeBatch);
  EXPECT_EQ(call_clock_reads(), 2u);
  EXPECT_EQ(call_steps_left(), (uint64_t{1} << 40) - (uint64_t{1} << 36));
  for (uint32_t i = 0; i < kSettlesPerClock * 64; ++i) settle_paid(kChargeBatch / 64);
  EXPECT_EQ(call_clock_reads(), 3u);
  // So do the passes of a loop paid at once, one at each batch of them.
  PaidPasses paid(kChargeBatch / 4);
  for (uint32_t i = 0; i < kSettlesPerClock * 4; ++i) paid.pass();
  EXPECT_EQ(call_clock_reads(), 4u);
  // The pool's items settle when they end, paid work or not.
  parallel::parallel_for(2 * kSettlesPerClock, [](int64_t) { settle_paid(1); });
  EXPECT_GE(call_clock_reads(), 5u);
}

TEST(CpuBackstop, PaidWorkPastTheBackstopIsRefused) {
  set_cpu_backstops(1, 0);  // a nanosecond
  EXPECT_GE(admitted_cpu_backstop_ns(), kAdmittedCpuBackstopNs);
  {
    CallScope call(uint64_t{1} << 40);
    charge(kChargeBatch);
    EXPECT_THROW(settle_paid(kSettlesPerClock * kChargeBatch), std::runtime_error);
  }
  {
    // A pass paid as it begins is refused before it runs once the work
    // before it has passed the backstop.
    CallScope call(uint64_t{1} << 40);
    EXPECT_THROW(charge(uint64_t{1} << 36), std::runtime_error);
  }
  // Admitted work's backstop is never below the call's.
  set_cpu_backstops(2 * kAdmittedCpuBackstopNs, 0);
  EXPECT_EQ(admitted_cpu_backstop_ns(), 2 * kAdmittedCpuBackstopNs);
  set_cpu_backstops(kCpuBackstopNs, kAdmittedCpuBackstopNs);
  EXPECT_EQ(cpu_backstop_ns(), kCpuBackstopNs);
  EXPECT_EQ(admitted_cpu_backstop_ns(), kAdmittedCpuBackstopNs);
}

// A large block (a plain one from 128 MiB, a scratch one from the size the
// allocator maps apart), taken inside a call, has its pages faulted in as it
// is allocated, with a look at the backstop every few MB: past it the
// allocation itself is refused, before anything fills the block. Smaller
// blocks, blocks taken outside a call and those of a taker that faults its
// own in are left as they come.
TEST(CpuBackstop, ALargeBlockTakenPastTheBackstopIsRefusedAsItIsAllocated) {
  const std::size_t large = huge_pages::kLookedPlainBytes / sizeof(double);
  const std::size_t scratch_large = scratch::kMapApartBytes / sizeof(double);
  set_cpu_backstops(1, 0);  // a nanosecond
  {
    CallScope call(uint64_t{1} << 40);
#ifndef VORN_SANITIZED_BUILD
    // (A sanitizer's runtime brings operator new of its own, which the
    // process's forms leave in place: there only the scratch blocks look.)
    EXPECT_THROW({ std::vector<double> v(large); }, std::runtime_error);
    EXPECT_THROW(
        {
          std::vector<double> v;
          v.reserve(large);
        },
        std::runtime_error);
#endif
    EXPECT_THROW(
        {
          uncleared::Vector<double> v;
          v.resize(scratch_large);
        },
        std::runtime_error);
    EXPECT_NO_THROW({ std::vector<double> v(large / 2); });
    EXPECT_NO_THROW({ std::vector<double> v(scratch_large); });
    EXPECT_NO_THROW({
      const huge_pages::FaultsOwn own;
      std::vector<double> v(large);
    });
  }
  EXPECT_NO_THROW({ std::vector<double> v(large); });
  set_cpu_backstops(kCpuBackstopNs, kAdmittedCpuBackstopNs);
}

}  // namespace
}  // namespace vorn::guard
