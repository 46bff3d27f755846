// The calculator modules of worker_s005 whose results pass through exp,
// fractional powers or cos, and the diffusion steps in their textbook form,
// over generated arguments, against the same formulas in Python's math
// (correctly rounded exp and powers, the C library's cos): they agree to
// 1e-9 relative, the fractional powers to 4e-9 (the runtime's x^y is
// e^(y ln x), and ln's absolute error of about 1.2e-9 is scaled by y up to
// 2.42). The ranges keep each result away from cancellation.
#include <cstdint>
#include <string>

#include "support/formula_sweep.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S005_BIN;

class Calculators : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const Sweep& w, uint64_t seed) { expect_formula_sweep(w, seed, "s005_", &call); }
};

TEST_F(Calculators, NegativeExponentialAgreesWithPythonMath) {
  expect_sweep({"dendrochronology", "standardise_negative_exp", {{0.1, 5}, {0.5, 3}, {-0.05, 0.2}, {0, 300}},
                "a[0] / (a[1] * math.exp(-a[2] * a[3]))"},
               1);
}

constexpr double kPowerTolerance = 4e-9;

TEST_F(Calculators, AllometricPowersAgreeWithPythonMath) {
  expect_sweep({"dendrology", "crown_competition_factor", {{1, 150}, {1, 500}}, "a[0] ** 1.7 * (a[1] * 0.001257)", kPowerTolerance}, 2);
  expect_sweep({"dendrology", "sapwood_area_from_dbh", {{1, 150}, {0.05, 5}}, "a[0] ** 1.8 * a[1]", kPowerTolerance}, 3);
  expect_sweep({"dendrology", "root_biomass_allometric", {{0.5, 150}}, "a[0] ** 2.42 * 0.0673 * 0.26", kPowerTolerance}, 4);
  expect_sweep({"dendrology", "leaf_biomass_allometric", {{1, 150}, {1, 60}},
                "math.sqrt(a[1]) * a[0] ** 1.6 * 0.11", kPowerTolerance},
               5);
}

TEST_F(Calculators, DiffusionFormulasAgreeWithTheirTextbookForms) {
  // The cumulative signal fraction of the cosine schedule, f(t) / f(0).
  expect_sweep({"diffusion_models", "cosine_beta_schedule", {{0, 900}, {1000, 1000}, {0, 0.02}},
                "min(1.0, (math.cos((a[0] / a[1] + a[2]) / (1 + a[2]) * math.pi / 2) / "
                "math.cos(a[2] / (1 + a[2]) * math.pi / 2)) ** 2)"},
               6);
  // DDIM with sigma = eta * sqrt((1 - ab_prev) / (1 - ab) * (1 - ab / ab_prev)).
  expect_sweep({"diffusion_models", "ddim_step", {{0.5, 2}, {0.1, 0.4}, {0.1, 0.5}, {0.55, 0.95}, {0, 1}},
                "(lambda xt, e, ab, abp, eta: "
                "(lambda x0, s: math.sqrt(abp) * x0 + math.sqrt(1 - abp - s * s) * e)("
                "(xt - math.sqrt(1 - ab) * e) / math.sqrt(ab), "
                "eta * math.sqrt((1 - abp) / (1 - ab) * (1 - ab / abp))))(*a)"},
               7);
  expect_sweep({"diffusion_models", "ddpm_reverse_mean", {{0.5, 2}, {0.1, 1}, {0.9, 0.999}, {0.01, 0.9}, {1e-4, 0.05}},
                "(a[0] - a[4] / math.sqrt(1 - a[3]) * a[1]) / math.sqrt(a[2])"},
               8);
  expect_sweep({"diffusion_models", "forward_diffusion_sample", {{0.1, 2}, {0, 1}, {0, 1}},
                "math.sqrt(a[2]) * a[0] + math.sqrt(1 - a[2]) * a[1]"},
               9);
  expect_sweep({"diffusion_models", "edm_preconditioning", {{0.002, 80, true}, {0.1, 1}},
                "a[1] ** 2 / (a[0] ** 2 + a[1] ** 2)"},
               10);
}

}  // namespace
}  // namespace vorn::testing
