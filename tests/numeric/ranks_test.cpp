// Average ranks against scipy.stats.rankdata(method="average"); the tolerant
// variant against rankdata of the list with its near ties made exact.
#include "numeric/ranks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vorn::numeric {
namespace {

using V = std::vector<double>;

TEST(Ranks, ExactTiesShareTheirMeanPlace) {
  const V x{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5};
  const V want{4.5, 1.5, 6, 1.5, 8, 11, 3, 10, 8, 4.5, 8};  // rankdata(x)
  EXPECT_EQ(average_ranks_stable(x), want);
  EXPECT_EQ(average_ranks_nan_segments(x), want);
  EXPECT_TRUE(average_ranks_stable(V{}).empty());
}

TEST(Ranks, TolerantTiesJoinNearValues) {
  const V x{2, 1, 1 + 1e-13, 3, 1};
  EXPECT_EQ(average_ranks_stable(x), (V{4, 1.5, 3, 5, 1.5}));    // rankdata(x)
  EXPECT_EQ(average_ranks_within(x, 1e-12), (V{4, 2, 2, 5, 2}));  // rankdata([2, 1, 1, 3, 1])
}

TEST(Ranks, NanSegmentsRankEachRunInPlace) {
  // A NaN keeps its place and nothing passes it: the order is 2, 1 | NaN | 0,
  // so the places are 1..4 along that order.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const V r = average_ranks_nan_segments(V{2, 1, nan, 0});
  EXPECT_EQ(r[0], 2);
  EXPECT_EQ(r[1], 1);
  EXPECT_EQ(r[2], 3);
  EXPECT_EQ(r[3], 4);
}

}  // namespace
}  // namespace vorn::numeric
