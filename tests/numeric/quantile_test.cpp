// The interpolation variants of numeric/quantile.h on one list where their
// roundings part. The gap variant is NumPy's linear method below the
// midpoint (np.quantile(s, q, method="linear") with q = 0.1, 0.3); the fused
// variants' values are the exact rational a*b + c rounded once (Python's
// fractions.Fraction), with the unfused product rounded first.
#include "numeric/quantile.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorn::numeric {
namespace {

const std::vector<double> kSorted{0.1, 0.7, 1.3, 2.9, 10.0 / 3.0};

double at(double q) { return q * static_cast<double>(kSorted.size() - 1); }

TEST(Quantile, VariantsPartWhereTheirRoundingsDo) {
  struct Case {
    double q, gap, fma, fma_upper_rounded;
  } cases[] = {
      {0.1, 0.33999999999999997, 0.33999999999999997, 0.33999999999999997},
      {0.3, 0.82, 0.8199999999999998, 0.82},
      {0.45, 1.1800000000000002, 1.1800000000000002, 1.18},
      {0.9, 3.16, 3.16, 3.16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quantile_lerp_gap(kSorted, at(c.q)), c.gap) << c.q;
    EXPECT_EQ(quantile_lerp_fma(kSorted, at(c.q)), c.fma) << c.q;
    EXPECT_EQ(quantile_lerp_fma_upper_rounded(kSorted, at(c.q)), c.fma_upper_rounded) << c.q;
  }
}

TEST(Quantile, EndsAreTheExtremeOrderStatistics) {
  // np.quantile(s, [0, 1], method="linear") == [0.1, 10/3].
  EXPECT_EQ(quantile_lerp_gap(kSorted, at(0.0)), 0.1);
  EXPECT_EQ(quantile_lerp_fma(kSorted, at(1.0)), 10.0 / 3.0);
  EXPECT_EQ(quantile_lerp_fma_upper_rounded(kSorted, at(1.0)), 10.0 / 3.0);
  EXPECT_EQ(quantile_lerp_gap(std::vector<double>{4.5}, 0.0), 4.5);
}

TEST(Quantile, MedianMidpoint) {
  // statistics.median: the middle value, or the mean of the two middle ones.
  EXPECT_EQ(median_midpoint(std::vector<double>{1, 2, 7}), 2.0);
  EXPECT_EQ(median_midpoint(std::vector<double>{1, 2, 7, 8}), 4.5);
}

}  // namespace
}  // namespace vorn::numeric
