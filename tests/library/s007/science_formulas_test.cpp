// The formulas of entomology and ergonomics that pass through e^x, ln or
// atan2, over generated arguments, against the same formulas in Python's math
// (correctly rounded exp and log, the C library's atan2): they agree to 1e-9
// relative. The runtime's ln is exact to about 1.2e-9 absolute, so the ranges
// keep every logarithm above about 1.2 in magnitude.
#include <cstdint>
#include <string>

#include "support/formula_sweep.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S007_BIN;

class ScienceFormulas : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const Sweep& w, uint64_t seed) { expect_formula_sweep(w, seed, "s007_", &call); }
};

TEST_F(ScienceFormulas, EntomologyAgreesWithPythonMath) {
  expect_sweep({"entomology", "population_growth_intrinsic", {{0.1, 1e4, true}, {-0.5, 0.5}, {0, 60}},
                "math.exp(a[2] * a[1]) * a[0]"},
               1);
  expect_sweep({"entomology", "generation_time", {{5, 1e6, true}, {-0.5, 0.5}}, "math.log(a[0]) / a[1]"}, 2);
  expect_sweep({"entomology", "generation_time", {{1e-6, 0.2, true}, {0.01, 0.5}}, "math.log(a[0]) / a[1]"}, 3);
  // Two exponentials and one logarithm: their error bounds add up to about
  // 1.5e-9 of the result.
  expect_sweep({"entomology", "metabolic_rate_insect", {{1e-3, 50, true}, {-10, 45}},
                "math.exp(0.07 * a[1]) * (a[0] ** 0.75 * 0.01)", 2e-9},
               4);
}

TEST_F(ScienceFormulas, ErgonomicsAgreesWithPythonMath) {
  expect_sweep({"ergonomics", "decibel_addition", {{30, 140}, {30, 140}},
                "10 * math.log10(10 ** (a[0] / 10) + 10 ** (a[1] / 10))"},
               5);
  expect_sweep({"ergonomics", "visual_angle_minutes", {{-2, 5}, {-10, 100}},
                "2 * math.atan2(a[0] / 2, a[1]) * 180 / math.pi * 60"},
               6);
  // 2D / W of at least 4.
  expect_sweep({"ergonomics", "fitts_law_movement_time", {{0, 0.2}, {0.05, 0.3}, {40, 400}, {1, 20}},
                "a[0] + a[1] * math.log2(2 * a[2] / a[3])"},
               7);
  expect_sweep({"ergonomics", "hicks_law_reaction_time", {{0, 0.4}, {0.05, 0.3}, {3, 1000, false, true}},
                "a[0] + a[1] * math.log2(a[2] + 1)"},
               8);
}

}  // namespace
}  // namespace vorn::testing
