// real_estate's mortgage payment at rates near 0, against mpmath
// (support/compound_sweep.h).
#include "support/compound_sweep.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S019_BIN;

class CompoundFactors : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const CompoundSweep& w) { expect_compound_sweep(w, "s019_", &call); }
};

// A rate at or below 0 repays in straight lines.
TEST_F(CompoundFactors, RealEstateAgreesWithMpmath) {
  VORN_NEED_REFERENCE(python_imports("mpmath"), "python3-mpmath");
  expect_sweep({"real_estate", "mortgage_payment", "[200000,{r},{n}]", "200000 / a(r, n) if r > 0 else 200000 / n"});
}

}  // namespace
}  // namespace vorn::testing
