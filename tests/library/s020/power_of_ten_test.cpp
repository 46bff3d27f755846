// The shared power of ten: exp(x * ln 10) with the runtime's ln 10, a NaN
// exponent counted as the upper clamp end (so +inf), finite below about
// 308.1042 and exactly 0 at or below about -307.8032.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/rtmath.h"

namespace vorn::testing {
namespace {

TEST(PowerOfTen, EdgesAndTheNanRule) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(rt::exp10(std::nan("")), inf);
  EXPECT_EQ(rt::exp10(-std::nan("")), inf);
  EXPECT_EQ(rt::exp10(inf), inf);
  EXPECT_EQ(rt::exp10(-inf), 0.0);
  EXPECT_EQ(rt::exp10(0.0), 1.0);
  EXPECT_EQ(rt::exp10(308.2), inf);
  EXPECT_TRUE(std::isfinite(rt::exp10(308.1)));
  EXPECT_EQ(rt::exp10(-307.9), 0.0);
  EXPECT_GT(rt::exp10(-307.7), 0.0);
  // Every other argument is the runtime's exp of the product.
  for (double x : {-300.5, -2.0, 0.25, 1.0, 17.3, 250.0}) EXPECT_EQ(rt::exp10(x), rt::exp(x * rt::kLn10)) << x;
}

}  // namespace
}  // namespace vorn::testing
