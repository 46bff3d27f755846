// The fused sum of squares: one rounding a term. The expected bits are the
// exact rational sums rounded once per step (Python's fractions), which a
// multiply rounded before the add misses by one ulp.
#include "numeric/sums.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorn::numeric {
namespace {

TEST(FusedSums, OneRoundingPerTerm) {
  const std::vector<double> x = {0x1.00000a5cd7000p+0, 0x1.000004d3c2000p+0, 0x1.00000ca265000p+0};
  EXPECT_EQ(fused_sum_of_squares(x), 0x1.80001bd2fe912p+1);
  double plain = 0.0;
  for (double v : x) plain = plain + v * v;
  EXPECT_EQ(plain, 0x1.80001bd2fe913p+1);
}

TEST(FusedSums, EmptyAndSigns) {
  EXPECT_EQ(fused_sum_of_squares({}), 0.0);
  const std::vector<double> x = {-3.0, 4.0};
  EXPECT_EQ(fused_sum_of_squares(x), 25.0);
}

}  // namespace
}  // namespace vorn::numeric
