// The calculator modules of worker_s012 whose results pass through exp, ln
// or trigonometry, over generated arguments, against the same formulas in
// Python's math (correctly rounded exp and log, the C library's tan and
// atan): they agree to 1e-9 relative. Constants that belong to a formula
// (the runtime's ln 10, 2.3025850927331404) are used as written; the ranges
// keep ln's argument away from 1, where its absolute error would dominate.
// The two normal approximations of inventory are held to
// statistics.NormalDist within their published accuracy.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/formula_sweep.h"
#include "support/library_fixture.h"
#include "support/reference.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S012_BIN;

class Calculators : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const Sweep& w, uint64_t seed) { expect_formula_sweep(w, seed, "s012_", &call); }
};

const std::string kLn10 = "2.3025850927331404";

TEST_F(Calculators, LidarAndLidarMappingAgreeWithPythonMath) {
  // |ln gap| at least ln 4.
  expect_sweep({"lidar_mapping", "leaf_area_index_from_lidar", {{1e-4, 0.25, true}, {0, 1.5}},
                "-2 * math.cos(a[1]) * math.log(a[0])"},
               1);
  expect_sweep({"lidar_mapping", "ground_filter_threshold", {{-1.4, 1.4}, {0.1, 500}}, "math.tan(a[0]) * a[1]"}, 2);
  expect_sweep({"lidar", "scan_swath_width", {{50, 5000}, {1, 170}}, "2 * a[0] * math.tan(math.radians(a[1] / 2))"},
               3);
  expect_sweep({"lidar", "slope_from_elevation", {{-50, 50}, {0.5, 200}}, "math.degrees(math.atan2(a[0], a[1]))"},
               4);
}

TEST_F(Calculators, LinguisticsPowersAgreeWithPythonMath) {
  expect_sweep({"linguistics", "heaps_law", {{1, 100}, {0.3, 0.6}, {10, 1e7, true}}, "a[0] * a[2] ** a[1]"}, 5);
  expect_sweep({"linguistics", "zipfs_frequency", {{1.5, 1000, true}, {10, 1e5}, {0.5, 1.2}},
                "a[1] / a[0] ** a[2]"},
               6);
}

TEST_F(Calculators, LimnochemistryAgreesWithPythonMath) {
  expect_sweep({"limnochemistry", "pow_10", {{-300, 300}}, "10.0 ** a[0]"}, 7);
  expect_sweep({"limnochemistry", "activity_coefficient_davies", {{0, 0.5}, {-3, 3}},
                "math.exp(a[1] * a[1] * -0.5085 * (math.sqrt(a[0]) / (math.sqrt(a[0]) + 1) - 0.3 * a[0]) * " +
                    kLn10 + ")"},
               8);
  // Concentrations of 1e-4 to 1e-2 keep |ph - pHs| above 5.
  expect_sweep({"limnochemistry", "saturation_index_calcite", {{1e-4, 1e-2, true}, {1e-4, 1e-2, true}, {6, 9}, {0, 30}},
                "a[2] - ((11.73 - 0.053 * a[3]) - math.log(a[0]) / " + kLn10 + " - math.log(a[1]) / " + kLn10 + ")"},
               9);
}

TEST_F(Calculators, KineticsAgreesWithPythonMath) {
  expect_sweep({"kinetics", "arrhenius_rate_constant", {{1e5, 1e13, true}, {1e4, 1e5}, {250, 400}},
                "a[0] * math.exp(-a[1] / (8.314 * a[2]))"},
               10);
  // k2 / k1 at least 20.
  expect_sweep({"kinetics", "activation_energy", {{1e-3, 1, true}, {20, 1000, true}, {280, 320}, {330, 380}},
                "8.314 * math.log(a[1] / a[0]) / (1 / a[2] - 1 / a[3])"},
               11);
  expect_sweep({"kinetics", "concentration_first_order", {{1, 1000}, {0.01, 1}, {0, 50}},
                "a[0] * math.exp(-a[1] * a[2])"},
               12);
  // Growth (a negative rate) and back-extrapolation (a negative time) follow the same formula.
  expect_sweep({"kinetics", "concentration_first_order", {{1, 1000}, {-1, -0.01}, {0, 50}},
                "a[0] * math.exp(-a[1] * a[2])"},
               17);
  expect_sweep({"kinetics", "concentration_first_order", {{1, 1000}, {0.01, 1}, {-50, 0}},
                "a[0] * math.exp(-a[1] * a[2])"},
               18);
}

TEST_F(Calculators, LimnologyAgreesWithPythonMath) {
  expect_sweep({"limnology", "trophic_state_index", {{0.1, 20, true}}, "60 - 14.41 * math.log(a[0])"}, 13);
  expect_sweep({"limnology", "nitrogen_fixation_rate", {{15, 40}, {1, 500}},
                "a[1] / (a[1] + 100) * 10 * math.exp(0.07 * (a[0] - 25))"},
               14);
  // Benson and Krause as APHA publishes it, T in kelvin.
  expect_sweep({"limnology", "oxygen_saturation", {{0, 35}, {0, 40}},
                "(lambda T, S: math.exp(-139.34411 + 157570.1 / T - 66423080.0 / T**2 + 12438000000.0 / T**3"
                " - 862194900000.0 / T**4 - S * (0.017674 - 10.754 / T + 2140.7 / T**2)))(a[0] + 273.15, a[1])"},
               15);
}

TEST_F(Calculators, ServiceLevelAgreesWithPythonMath) {
  // Abramowitz and Stegun 26.2.17 written out in Python.
  expect_sweep({"inventory", "service_level", {{-7.5, 7.5}},
                "(lambda x, t: (lambda q: q if x >= 0 else 1 - q)(1 - math.exp(-x * x / 2) / math.sqrt(2 * math.pi)"
                " * t * (0.31938153 + t * (-0.356563782 + t * (1.781477937 + t * (-1.821255978 + t * 1.330274429))))))"
                "(a[0], 1 / (1 + 0.2316419 * abs(a[0])))"},
               16);
}

// Within the published accuracy of the approximations: 7.5e-8 for the
// distribution function, and 1.5e-7 for the quantile over (0, 1).
TEST_F(Calculators, NormalApproximationsAgreeWithNormalDist) {
  std::vector<double> zs, ps;
  for (int i = -160; i <= 160; ++i) zs.push_back(i / 20.0);
  for (int i = 1; i < 400; ++i) ps.push_back(i / 400.0);
  for (double p : {1e-9, 1e-6, 0.001, 0.999, 1 - 1e-6}) ps.push_back(p);
  const std::vector<double> cdf = python_numbers(
      "from statistics import NormalDist\nfor z in " + json_list(zs) + ":\n    print(repr(NormalDist().cdf(z)))\n",
      "s012_normal_cdf");
  const std::vector<double> quantile = python_numbers(
      "from statistics import NormalDist\nfor p in " + json_list(ps) + ":\n    print(repr(NormalDist().inv_cdf(p)))\n",
      "s012_normal_quantile");
  ASSERT_EQ(cdf.size(), zs.size());
  ASSERT_EQ(quantile.size(), ps.size());
  for (std::size_t i = 0; i < zs.size(); ++i) {
    const std::string args = json_list({zs[i]});
    EXPECT_NEAR(sweep_result(call("inventory", "service_level", args)), cdf[i], 7.5e-8) << args;
  }
  // mean 0, sd 1 and costs p and 1 - p: the order quantity is z itself.
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const std::string args = json_list({0.0, 1.0, ps[i], 1 - ps[i]});
    EXPECT_NEAR(sweep_result(call("inventory", "newsvendor_qty", args)), quantile[i], 1.5e-7) << args;
  }
}

}  // namespace
}  // namespace vorn::testing
