// Rolling means carry the window sum exactly: a large value leaving the
// window does not take the small ones with it. Expected values are
// math.fsum over each window divided by its length (Python).
#include "numeric/rolling.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorn::numeric {
namespace {

TEST(RollingMean, ExactWindowSum) {
  const std::vector<double> x = {1e16, 1.0, 1.0, 1.0};
  // A plain running sum would give 0.5 for the second window.
  EXPECT_EQ(rolling_mean(x, 2), (std::vector<double>{5e15, 1.0, 1.0}));
}

TEST(RollingMean, WindowOutsideTheList) {
  const std::vector<double> x = {1.0, 2.0};
  EXPECT_TRUE(rolling_mean(x, 0).empty());
  EXPECT_TRUE(rolling_mean(x, 3).empty());
}

TEST(SeriesDifference, Passes) {
  const std::vector<double> x = {1.0, 4.0, 9.0, 16.0};
  EXPECT_EQ(series_difference(x, 1), (std::vector<double>{3.0, 5.0, 7.0}));
  EXPECT_EQ(series_difference(x, 2), (std::vector<double>{2.0, 2.0}));
  EXPECT_EQ(series_difference(x, 0), x);
}

}  // namespace
}  // namespace vorn::numeric
