// The divisors and edges that part the descriptive variants, against
// Python's statistics module (mean, pvariance, variance, correlation).
#include "numeric/descriptive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vorn::numeric {
namespace {

using V = std::vector<double>;

TEST(Descriptive, PopulationAndSampleVariance) {
  const V x{1, 2, 3, 4};
  EXPECT_EQ(population_variance_fma(x), 1.25);                // statistics.pvariance
  EXPECT_EQ(sample_variance_fma(x), 1.6666666666666667);      // statistics.variance
  const V z{0.5, 1.25, 3.0};
  EXPECT_EQ(mean(z), 1.5833333333333333);                     // statistics.mean
  EXPECT_EQ(population_variance_fma(z), 1.0972222222222223);  // statistics.pvariance
}

TEST(Descriptive, FusedAndUnfusedSampleVariance) {
  // Plain Python float arithmetic rounds every square and sum; the fused sum
  // is that loop with each step as math.fma (exact rational, rounded once).
  const V x{0.1, 0.2, 0.4};
  EXPECT_EQ(sample_variance_unfused(x), 0.023333333333333338);
  EXPECT_EQ(sample_variance_fma(x), 0.023333333333333334);
  EXPECT_EQ(sample_variance_unfused(V{7}), 0.0);
}

TEST(Descriptive, PearsonR) {
  // statistics.correlation([1, 2, 3, 4], [2, 4, 5, 9])
  EXPECT_EQ(pearson_r_fma(V{1, 2, 3, 4}, V{2, 4, 5, 9}), 0.9647638212377322);
  EXPECT_EQ(pearson_r_fma(V{1, 1, 1}, V{2, 4, 5}), 0.0);  // no spread
}

TEST(Descriptive, EmptyListEdges) {
  EXPECT_EQ(mean(V{}), 0.0);
  EXPECT_TRUE(std::isnan(mean_unguarded(V{})));
  EXPECT_EQ(population_variance_fma(V{}), 0.0);
  EXPECT_EQ(sample_variance_fma(V{7}), 0.0);
}

}  // namespace
}  // namespace vorn::numeric
