// Calculator modules over generated arguments against independent textbook
// forms written in Python's math: the haversine distance for the spherical
// law of cosines, asinh(tan phi) for the Mercator northing, base-10 Kovats
// indices, Tinseth's 0.000125^(G - 1) bigness factor, Morey's power law,
// the NWS wind chill, Stull's wet-bulb fit and the standard-atmosphere
// pressure altitude. They agree to 1e-9 relative; the ranges keep each
// result away from zero.
#include <cstdint>

#include "support/formula_sweep.h"
#include "support/library_fixture.h"

namespace vorn::testing {
namespace {

constexpr char kWorker[] = WORKER_S002_BIN;

class Calculators : public LibrarySuite<kWorker> {
 protected:
  static void expect_sweep(const Sweep& w, uint64_t seed) { expect_formula_sweep(w, seed, "s002_", &call); }
};

TEST_F(Calculators, CartographyAgreesWithHaversineAndGudermannianForms) {
  expect_sweep({"cartography", "great_circle_distance", {{-1.2, 1.2}, {-3, 3}, {-1.2, 1.2}, {-3, 3}, {1, 7000}},
                "2 * a[4] * math.asin(math.sqrt(math.sin((a[2] - a[0]) / 2) ** 2 + "
                "math.cos(a[0]) * math.cos(a[2]) * math.sin((a[3] - a[1]) / 2) ** 2))"},
               1);
  expect_sweep({"cartography", "mercator_y", {{0.05, 1.5}}, "math.asinh(math.tan(a[0]))"}, 2);
  expect_sweep({"cartography", "mercator_y", {{-1.5, -0.05}}, "math.asinh(math.tan(a[0]))"}, 3);
}

TEST_F(Calculators, ChromatographyAgreesWithBaseTenAndTextbookForms) {
  expect_sweep({"chromatography", "retention_index_kovats", {{11, 14}, {5, 10}, {15, 30}, {4, 20, false, true}},
                "100 * (a[3] + math.log10(a[0] / a[1]) / math.log10(a[2] / a[1]))"},
               4);
  expect_sweep({"chromatography", "peak_capacity", {{100, 1e6, true}, {10, 60}, {0.5, 9}},
                "1 + math.sqrt(a[0]) / 4 * math.log(a[1] / a[2])"},
               5);
}

TEST_F(Calculators, BrewingAgreesWithPowerLawForms) {
  expect_sweep({"brewing", "utilization_tinseth", {{1.03, 1.1}, {5, 90}},
                "1.65 * 0.000125 ** (a[0] - 1) * (1 - math.exp(-0.04 * a[1])) / 4.15"},
               6);
  expect_sweep({"brewing", "color_srm_from_mcu", {{0.5, 200, true}}, "1.4922 * a[0] ** 0.6859"}, 7);
}

TEST_F(Calculators, BryologyAndCeramicsAgreeWithTextbookForms) {
  expect_sweep({"bryology", "moss_growth_rate", {{1, 10}, {12, 100}, {1, 365}},
                "(math.log(a[1]) - math.log(a[0])) / a[2]"},
               8);
  expect_sweep({"ceramics", "weibull_failure_probability", {{200, 300}, {250, 260}, {2, 15}},
                "1 - math.exp(-(a[0] / a[1]) ** a[2])"},
               9);
}

TEST_F(Calculators, ClimateAgreesWithPublishedFits) {
  expect_sweep({"climate", "wind_chill", {{-40, -5}, {3, 60}},
                "35.74 + 0.6215 * a[0] - 35.75 * a[1] ** 0.16 + 0.4275 * a[0] * a[1] ** 0.16"},
               10);
  expect_sweep({"climate", "wet_bulb_approx", {{15, 40}, {20, 95}},
                "a[0] * math.atan(0.151977 * (a[1] + 8.313659) ** 0.5) + math.atan(a[0] + a[1]) - "
                "math.atan(a[1] - 1.676331) + 0.00391838 * a[1] ** 1.5 * math.atan(0.023101 * a[1]) - 4.686035"},
               11);
  expect_sweep({"climate", "pressure_altitude", {{200, 900}}, "44307.694 * (1 - (a[0] / 1013.25) ** 0.190284)"},
               12);
  expect_sweep({"climate", "dew_point", {{25, 40}, {40, 100}},
                "(lambda g: 237.3 * g / (17.27 - g))(math.log(a[1] / 100) + 17.27 * a[0] / (237.3 + a[0]))"},
               13);
}

}  // namespace
}  // namespace vorn::testing
