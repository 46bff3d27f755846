// actuarial's annuity values at rates near 0, against mpmath
// (support/compound_sweep.h).
#include "support/compound_sweep.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

// Sweeps two annuity functions of the actuarial module through one fixture; the last string of
// each sweep is the reference expression for the same {r} and {n}.
constexpr char kWorker[] = WORKER_S000_BIN;

class CompoundFactors : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const CompoundSweep& w) { expect_compound_sweep(w, "s000_", &call); }
};

TEST_F(CompoundFactors, ActuarialAgreesWithMpmath) {
  VORN_NEED_REFERENCE(python_imports("mpmath"), "python3-mpmath");
  // The payment is fixed at 100, hence the factor 100.
  expect_sweep({"actuarial", "annuity_present_value", "[100,{r},{n}]", "100 * a(r, n)"});
  expect_sweep({"actuarial", "annuity_future_value", "[100,{r},{n}]", "100 * s(r, n)"});
}

}  // namespace
}  // namespace vorn::testing
