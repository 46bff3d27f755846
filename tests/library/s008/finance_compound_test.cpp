// finance's loan payment at rates near 0, against mpmath
// (support/compound_sweep.h).
#include "support/compound_sweep.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S008_BIN;

class CompoundFactors : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const CompoundSweep& w) { expect_compound_sweep(w, "s008_", &call); }
};

TEST_F(CompoundFactors, FinanceAgreesWithMpmath) {
  VORN_NEED_REFERENCE(python_imports("mpmath"), "python3-mpmath");
  expect_sweep({"finance", "annuity_payment", "[200000,{r},{n}]", "200000 / a(r, n)"});
}

}  // namespace
}  // namespace vorn::testing
