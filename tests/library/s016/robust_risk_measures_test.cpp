// The shared value at risk and expected shortfall, called directly: the
// documented example and edges, and NumPy's linear quantile with the mean of
// the tail at or below it on generated series.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "numeric/risk_measures.h"
#include "support/reference.h"

namespace vorn::numeric {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RiskMeasures, DocumentedExampleAndEdges) {
  struct Case {
    const char* label;
    std::vector<double> returns;
    double level, var, cvar;
  };
  const std::vector<Case> cases = {
      // p = 0.5 between -0.5 and -0.25; only -0.5 lies in the tail
      {"example", {0.5, -0.25, 0.125, -0.5, 0.25}, 0.875, 0.375, 0.5},
      {"empty", {}, 0.95, 0.0, 0.0},
      {"single", {0.03}, 0.95, -0.03, -0.03},
      {"single, level far outside", {-0.2}, 40.0, 0.2, 0.2},
      {"level 0: the largest return", {1, 4, 2}, 0.0, -4.0, -7.0 / 3.0},
      {"level 1: the smallest return", {1, 4, 2}, 1.0, -1.0, -1.0},
      // returns equal to the threshold all belong to the tail
      {"ties at the threshold", {2, -1, 5, -1, 3}, 0.75, 1.0, 1.0},
      // g = -0.5: extrapolated below the smallest return, an empty tail answers -q
      {"level above 1", {1, 2, 3}, 1.25, -0.5, -0.5},
      // a NaN does not move and nothing moves across it: the order is 3, NaN, 1, 2,
      // so the largest place holds 2
      {"NaN keeps its place", {3, kNaN, 1, 2}, 0.0, -2.0, -1.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_at_risk(c.returns, c.level), c.var) << c.label;
    EXPECT_EQ(conditional_var(c.returns, c.level), c.cvar) << c.label;
  }
}

TEST(RiskMeasures, LevelsOutsideTheQuantileDomainFail) {
  const std::vector<double> r = {1, 2, 3};
  for (double level : {2.0, 7.5, kNaN, -1e300}) {
    EXPECT_THROW(value_at_risk(r, level), std::runtime_error) << level;
    EXPECT_THROW(conditional_var(r, level), std::runtime_error) << level;
  }
  // g = -0.9998 is just inside: q = 1 - 0.9998 (2 - 1)
  EXPECT_NEAR(value_at_risk(r, 1.4999), -0.0002, 1e-12);
}

TEST(RiskMeasures, AgreesWithNumpyQuantileAndTailMean) {
  VORN_NEED_REFERENCE(vorn::testing::python_imports("numpy"), "python3-numpy");
  std::mt19937_64 rng(35104);
  std::normal_distribution<double> ret(0.001, 0.02);
  const double levels[] = {0.9, 0.95, 0.99, 0.5, 0.01};
  std::vector<std::vector<double>> series;
  std::string script = "def tail(r, level):\n    r = np.array(r)\n"
                       "    q = np.quantile(r, 1.0 - level, method='linear')\n    print(-q, -r[r <= q].mean())\n";
  for (int t = 0; t < 25; ++t) {
    std::vector<double> r(static_cast<std::size_t>(2 + rng() % 400));
    for (double& v : r) v = ret(rng);
    script += "tail(" + vorn::testing::json_list(r) + ", " + vorn::testing::json_number(levels[t % 5]) + ")\n";
    series.push_back(std::move(r));
  }
  const std::vector<double> ref = vorn::testing::numpy_numbers(script, "s016_risk_measures");
  ASSERT_EQ(ref.size(), 2 * series.size());
  for (std::size_t t = 0; t < series.size(); ++t) {
    EXPECT_NEAR(value_at_risk(series[t], levels[t % 5]), ref[2 * t], 1e-15) << t;
    EXPECT_NEAR(conditional_var(series[t], levels[t % 5]), ref[2 * t + 1], 1e-15) << t;
  }
}

}  // namespace
}  // namespace vorn::numeric
