// Average ranks against scipy.stats.rankdata(method="average"); the tolerant
// variant against rankdata of the list with its near ties made exact.
#include "numeric/ranks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "support/reference.h"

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

// Lists long enough for the radix order: ties, -0.0 beside +0.0, negatives,
// infinities and subnormals, against rankdata (given -1e303 for -inf: it
// answers NaNs when the list's sum is NaN); near ties in clusters a unit
// apart, against rankdata of the clusters.
TEST(Ranks, LongListsAgainstRankdata) {
  VORN_NEED_REFERENCE(testing::python_imports("numpy, scipy"), "python3-numpy", "python3-scipy");
  std::mt19937_64 rng(41);
  const double inf = std::numeric_limits<double>::infinity();
  const double specials[] = {0.0, -0.0, inf, -inf, 5e-324, -5e-324, 2.2250738585072014e-308, -1e300, 1e300};
  for (const std::size_t n : {std::size_t{256}, std::size_t{1000}, std::size_t{70001}}) {
    V x(n), clustered(n), cluster(n);
    for (std::size_t i = 0; i < n; ++i) {
      const uint64_t r = rng();
      x[i] = r % 7 == 0 ? specials[r / 7 % 9] : static_cast<double>(static_cast<int64_t>(r % 601) - 300) * 0.25;
      cluster[i] = static_cast<double>(static_cast<int64_t>(r % 41) - 20);
      clustered[i] = cluster[i] + static_cast<double>(r >> 60) * 1e-14;
    }
    const std::vector<double> ref = testing::python_numbers(
        "from scipy.stats import rankdata\nimport numpy as np\ninf = float('inf')\n"
        "for v in (" + testing::json_list(x) + ", " + testing::json_list(cluster) + "):\n"
        "    v = [-1e303 if t == -inf else t for t in v]\n"
        "    for r in rankdata(np.array(v, dtype=float)): print(repr(float(r)))\n",
        "ranks_rankdata");
    ASSERT_EQ(ref.size(), 2 * n) << "python3 with scipy is needed";
    EXPECT_EQ(average_ranks_stable(x), V(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(n))) << n;
    EXPECT_EQ(average_ranks_within(clustered, 1e-12), V(ref.begin() + static_cast<std::ptrdiff_t>(n), ref.end())) << n;
  }
}

}  // namespace
}  // namespace vorn::numeric
