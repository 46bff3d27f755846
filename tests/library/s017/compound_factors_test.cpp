// pension's annuity and accumulation factors and photovoltaics' capital
// recovery factor at rates near 0, against mpmath (support/compound_sweep.h).
#include "support/compound_sweep.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S017_BIN;

class CompoundFactors : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const CompoundSweep& w) { expect_compound_sweep(w, "s017_", &call); }
};

TEST_F(CompoundFactors, PensionAgreesWithMpmath) {
  VORN_NEED_REFERENCE(python_imports("mpmath"), "python3-mpmath");
  expect_sweep({"pension", "annuity_factor", "[{r},{n}]", "a(r, n)"});
  expect_sweep({"pension", "defined_contribution_value", "[100,{r},{n}]", "100 * s(r, n)"});
  expect_sweep({"pension", "contribution_rate_required", "[100000,{n},50000,{r}]", "100000 / (50000 * s(r, n)) * 100"});
}

// A rate at or below 0 recovers the capital in straight lines.
TEST_F(CompoundFactors, PhotovoltaicsAgreesWithMpmath) {
  VORN_NEED_REFERENCE(python_imports("mpmath"), "python3-mpmath");
  expect_sweep({"photovoltaics", "lcoe_solar", "[10000,200,15000,{n},{r}]",
                "((10000 / a(r, n) if r > 0 else 10000 / n) + 200) / 15000"});
}

}  // namespace
}  // namespace vorn::testing
