// Debug builds check every library call against docs/budget.md's long-call table
// (core/bind.cpp): a call that opens an Admitted scope has a row there, and
// charges nothing once its scopes have closed unless the table declares it a
// loop over admitted work.
#include <gtest/gtest.h>

#include <string>

#include "core/bind.h"
#include "core/work_meter.h"

namespace vorn {
namespace {

int64_t admitted_until_the_reply(int64_t n) {
  guard::Admitted admitted;
  guard::charge(static_cast<uint64_t>(n));
  return n;
}

int64_t charges_after_its_scope(int64_t n) {
  {
    guard::Admitted admitted;
    guard::charge(static_cast<uint64_t>(n));
  }
  guard::charge(1);
  return n;
}

std::string call(std::string_view module, std::string_view function, int64_t (*f)(int64_t)) {
  const lib::Module m{module, {lib::fn(function, f)}};
  return lib::dispatch(m, function, "[5]");
}

TEST(LongCallCheck, ACallWithARowRunsAdmittedWorkUntilItsReply) {
  EXPECT_EQ(call("survival_analysis.cox", "cox_fit", &admitted_until_the_reply), "{\"result\":5}");
}

TEST(LongCallCheck, ADeclaredLoopOverAdmittedWorkChargesBetweenItsScopes) {
  EXPECT_EQ(call("optimization.robust", "robust_scenario_solve", &charges_after_its_scope), "{\"result\":5}");
}

TEST(LongCallCheckDeathTest, ACallThatRunsAdmittedWorkWithoutARowAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEBUG_DEATH(call("demo.unlisted", "fit", &admitted_until_the_reply),
                     "demo.unlisted.fit ran admitted work but has no row in docs/budget.md's long-call table");
}

TEST(LongCallCheckDeathTest, ACallThatChargesAfterItsScopeClosedAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEBUG_DEATH(call("survival_analysis.cox", "cox_fit", &charges_after_its_scope),
                     "survival_analysis.cox.cox_fit charged work after its Admitted scope closed");
}

}  // namespace
}  // namespace vorn
