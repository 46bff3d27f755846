// currency's annuity, loan and effective-rate factors at rates near 0, against
// mpmath (support/compound_sweep.h).
#include "support/compound_sweep.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S004_BIN;

class CompoundFactors : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const CompoundSweep& w) { expect_compound_sweep(w, "s004_", &call); }
};

TEST_F(CompoundFactors, CurrencyAgreesWithMpmath) {
  VORN_NEED_REFERENCE(python_imports("mpmath"), "python3-mpmath");
  expect_sweep({"currency", "present_value_annuity", "[100,{r},{n}]", "100 * a(r, n)"});
  expect_sweep({"currency", "future_value_annuity", "[100,{r},{n}]", "100 * s(r, n)"});
  expect_sweep({"currency", "amortization_payment", "[100000,{r},{n}]", "100000 / a(r, n)"});
  expect_sweep({"currency", "effective_annual_rate", "[{r},{n}]", "g(r / n, n)"});
  // After the first of n payments: P (1 + r) ((1 + r)^(n - 1) - 1) / ((1 + r)^n - 1).
  expect_sweep({"currency", "loan_balance_after", "[100000,{r},{n},1]", "100000 * (1 + g(r, 1)) * g(r, n - 1) / g(r, n)"});
}

}  // namespace
}  // namespace vorn::testing
