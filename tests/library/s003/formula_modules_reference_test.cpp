// The formula modules of worker_s003 that pass through the runtime's e^x or
// ln, over generated arguments, against the same formulas in Python's math
// (correctly rounded exp and log). e^x agrees to 1e-9 relative; ln carries an
// absolute error up to about 1.2e-9, so the ranges keep logarithms away from
// 0 and a power x^y = e^(y ln x) is held to |y| times that error.
#include <cstdint>
#include <string>

#include "support/formula_sweep.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S003_BIN;

class FormulaModulesSweep : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const Sweep& w, uint64_t seed) { expect_formula_sweep(w, seed, "s003_", &call); }
};

TEST_F(FormulaModulesSweep, CombustionAgreesWithPythonMath) {
  expect_sweep({"combustion", "nox_formation_rate", {{300, 3000}, {0.1, 1e6, true}},
                "a[1] * math.exp(-38000 / a[0])"},
               1);
  expect_sweep({"combustion", "nox_formation_rate", {{-3000, -60}, {0.1, 10}}, "a[1] * math.exp(-38000 / a[0])"}, 2);
  expect_sweep({"combustion", "flame_speed_laminar", {{0.1, 2}, {0.5, 4}, {0.2, 5}, {-2, 2}, {-1, 1}},
                "a[0] * a[1] ** a[3] * a[2] ** a[4]", 1e-8},
               3);
}

TEST_F(FormulaModulesSweep, ContrastiveTermsAgreeWithPythonMath) {
  expect_sweep({"contrastive_learning", "nt_xent_denominator_term", {{-5, 5}, {0.01, 1, true}},
                "math.exp(a[0] / a[1])"},
               4);
  expect_sweep({"contrastive_learning", "infonce_loss", {{-5, 0}, {1e3, 1e12, true}}, "math.log(a[1]) - a[0]"}, 5);
}

TEST_F(FormulaModulesSweep, AbramsStrengthAgreesWithPythonMath) {
  expect_sweep({"concrete", "compressive_strength_abrams", {{20, 150}, {-50, 50}, {0.2, 1}},
                "math.exp(-a[1] * a[2]) * a[0]"},
               6);
}

}  // namespace
}  // namespace vorn::testing
