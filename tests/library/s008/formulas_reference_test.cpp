// The formula modules of worker_s008 whose results pass through exp, ln,
// powers or asin, over generated arguments, against the same formulas in
// Python's math (correctly rounded exp and log, the C library's asin): they
// agree to 1e-9 relative (time_of_death_newton, one ln of a ratio below 1,
// to 3e-9). Constants that are part of a formula (the runtime's ln 10,
// 2.3025850927331404) are used as written; the ranges keep ln's argument
// away from 1, where its absolute error would dominate.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/library_fixture.h"
#include "support/formula_sweep.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S008_BIN;

class ScienceFormulas : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const Sweep& w, uint64_t seed) { expect_formula_sweep(w, seed, "s008_", &call); }
};

const std::string kLn10 = "2.3025850927331404";

TEST_F(ScienceFormulas, FoodScienceAgreesWithPythonMath) {
  expect_sweep({"food_science", "ph_from_h_concentration", {{1e-14, 0.05, true}}, "math.log(a[0]) / -" + kLn10}, 1);
  expect_sweep({"food_science", "shelf_life_q10", {{1, 400}, {1.2, 4}, {-10, 10}},
                "a[0] / math.exp((a[2] / 10) * math.log(a[1]))"},
               2);
  expect_sweep({"food_science", "d_value_from_z", {{0.05, 20}, {4, 18}, {90, 135}, {100, 125}},
                "a[0] * math.exp(((a[3] - a[2]) / a[1]) * " + kLn10 + ")"},
               3);
  expect_sweep({"food_science", "pasteurization_units", {{0.5, 60}, {55, 80}, {5, 12}, {58, 65}},
                "a[0] * math.exp(((a[1] - a[3]) / a[2]) * " + kLn10 + ")"},
               4);
}

TEST_F(ScienceFormulas, ForensicsAgreesWithPythonMath) {
  // (T_b - T_a) / (T_0 - T_a) within about [0.03, 0.67]: with |ln r| above
  // 0.4, the runtime ln's absolute error (about 1.2e-9) stays within the
  // 3 parts in 10^9 that this result is held to.
  expect_sweep({"forensics", "time_of_death_newton", {{21, 24}, {0, 20}, {36, 38}, {0.02, 0.3}},
                "-math.log((a[0] - a[1]) / (a[2] - a[1])) / a[3]", 3e-9},
               5);
  expect_sweep({"forensics", "bloodstain_impact_angle", {{0.05, 1}, {1, 3}}, "math.asin(a[0] / a[1])"}, 6);
}

TEST_F(ScienceFormulas, FisheriesAgreesWithPythonMath) {
  expect_sweep({"fisheries", "survival_rate", {{-40, 700}}, "math.exp(-a[0])"}, 7);
  expect_sweep({"fisheries", "von_bertalanffy_length", {{10, 200}, {0.05, 1.2}, {1, 25}, {-1, 0.5}},
                "(1 - math.exp((a[2] - a[3]) * -a[1])) * a[0]"},
               8);
}

TEST_F(ScienceFormulas, FlashAttentionAgreesWithPythonMath) {
  // m_new at or above both m_old and s, as the recurrence passes it.
  expect_sweep({"flash_attention", "flash_block_sum_exp", {{0, 50}, {-8, 4}, {4, 9}, {-8, 4}},
                "a[0] * math.exp(a[1] - a[2]) + math.exp(a[3] - a[2])"},
               9);
  expect_sweep({"flash_attention", "flash_block_output", {{0, 5}, {-8, 4}, {4, 9}, {0, 1}, {0, 3}},
                "a[0] * math.exp(a[1] - a[2]) + a[3] * a[4]"},
               10);
  expect_sweep({"flash_attention", "flash_rescale_output", {{-5, 5}, {0.5, 30}, {-20, 4}, {4, 9}},
                "a[0] * math.exp(a[2] - a[3])"},
               11);
}

TEST_F(ScienceFormulas, BufferCapacityAgreesWithPythonMath) {
  // Powers of ten with a fractional exponent are e^(y ln 10) with the
  // runtime's ln 10.
  expect_sweep({"fermentation", "ph_buffer_capacity", {{0.01, 1}, {2, 12}, {2, 12}},
                "2.303 * a[0] * math.exp(-a[2] * " + kLn10 + ") * math.exp(-a[1] * " + kLn10 +
                    ") / (math.exp(-a[2] * " + kLn10 + ") + math.exp(-a[1] * " + kLn10 + ")) ** 2"},
               12);
}

}  // namespace
}  // namespace vorn::testing
