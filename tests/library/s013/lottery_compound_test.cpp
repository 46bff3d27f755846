// lottery's annuity value at rates near 0, against mpmath
// (support/compound_sweep.h).
#include "support/compound_sweep.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S013_BIN;

class CompoundFactors : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const CompoundSweep& w) { expect_compound_sweep(w, "s013_", &call); }
};

TEST_F(CompoundFactors, LotteryAgreesWithMpmath) {
  VORN_NEED_REFERENCE(python_imports("mpmath"), "python3-mpmath");
  expect_sweep({"lottery", "annuity_vs_lump_sum", "[100,{n},{r}]", "100 * a(r, n)"});
}

}  // namespace
}  // namespace vorn::testing
