// welford_mean_var against Python's statistics module (exact rational
// arithmetic, rounded once): the mean and the population variance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/kahan.h"

namespace {

using vorn::kahan::welford_mean_var;

// The variance divides by n: 1, 2, 3, 4 have squared deviations summing to 5, and 5 / 4 is 1.25.
// An empty list yields zeros, not NaN.
TEST(Welford, MeanAndPopulationVariance) {
  struct Row {
    std::vector<double> values;
    double mean, variance;  // statistics.fmean / statistics.pvariance
  };
  const std::vector<Row> rows = {
      {{}, 0.0, 0.0},
      {{7.5}, 7.5, 0.0},
      {{1, 2, 3, 4}, 2.5, 1.25},
      {{2, 4, 4, 4, 5, 5, 7, 9}, 5.0, 4.0},
      {{1e9 + 1, 1e9 + 2, 1e9 + 3}, 1000000002.0, 0.6666666666666666},
      {{0.1, 0.2, 0.3}, 0.19999999999999998, 0.006666666666666665},
  };
  for (const auto& r : rows) {
    const auto mv = welford_mean_var(r.values);
    // The tolerance is absolute up to magnitude 1 and relative above it, so a mean near 1e9 may
    // differ by about 1e-6.
    EXPECT_NEAR(mv[0], r.mean, 1e-15 * std::max(1.0, std::fabs(r.mean)));
    EXPECT_NEAR(mv[1], r.variance, 1e-12 * std::max(1.0, r.variance));
  }
}

TEST(Welford, NonFiniteValuesPropagate) {
  const std::vector<double> v = {1.0, INFINITY, 2.0};
  // isfinite rejects both infinity and NaN, so either result passes.
  EXPECT_FALSE(std::isfinite(welford_mean_var(v)[1]));
}

}  // namespace
