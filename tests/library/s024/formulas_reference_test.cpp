// The formula modules of worker_s024 whose results pass through exp, ln or a
// non-integral power, over generated arguments, against the same formulas in
// Python's math (correctly rounded exp and log). The runtime's exp is held
// to about 3e-10 relative, its ln to about 1.2e-9 absolute: a result through
// exp(y ln x) is held to 1.2e-9 |y| plus that, one proportional to ln r to
// 1.2e-9 / |ln r| (the ranges keep r away from 1).
#include <cstdint>

#include "support/formula_sweep.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S024_BIN;

class ShardFormulas : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const Sweep& w, uint64_t seed) { expect_formula_sweep(w, seed, "s024_", &call); }
};

TEST_F(ShardFormulas, ThermodynamicsAgreesWithPythonMath) {
  expect_sweep({"thermodynamics", "adiabatic_process", {{1, 500}, {2, 10}, {0.1, 1}, {0.2, 1.7}},
                "math.exp(a[3] * math.log(a[1] / a[2])) * a[0]", 3e-9},
               1);
  expect_sweep({"thermodynamics", "work_isothermal", {{0.1, 5}, {200, 500}, {1, 2}, {3, 20}},
                "a[0] * 8.314 * a[1] * math.log(a[3] / a[2])", 4e-9},
               2);
  expect_sweep({"thermodynamics", "clausius_clapeyron", {{1000, 200000}, {280, 400}, {300, 450}, {10000, 60000}},
                "a[0] * math.exp((a[3] / -8.314) * (1 / a[2] - 1 / a[1]))"},
               3);
}

TEST_F(ShardFormulas, ToxicologyAgreesWithPythonMath) {
  expect_sweep({"toxicology", "dose_response_hill", {{0.01, 100, true}, {1, 100}, {0.01, 100, true}, {0.3, 4}},
                "a[1] * a[0] ** a[3] / (a[0] ** a[3] + a[2] ** a[3])", 6e-9},
               4);
}

TEST_F(ShardFormulas, ToxicokineticsAgreesWithPythonMath) {
  expect_sweep({"toxicokinetics", "time_to_peak", {{2, 10}, {0.05, 0.8}}, "math.log(a[0] / a[1]) / (a[0] - a[1])", 2e-9},
               5);
}

}  // namespace
}  // namespace vorn::testing
