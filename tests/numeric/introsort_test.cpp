// The interpolated quantile of a list's finite values: the stated examples
// ([3, 1, 2] at 0.5, 0.25 and 1) and NumPy's linear rule on the finite values.
#include "numeric/introsort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vorn::numeric {
namespace {

using V = std::vector<double>;

TEST(Introsort, FinitePrefixQuantile) {
  const V x{3, 1, 2};
  EXPECT_EQ(finite_prefix_quantile(x, 3, 0.5), 2.0);   // numpy.quantile([3, 1, 2], 0.5)
  EXPECT_EQ(finite_prefix_quantile(x, 3, 0.25), 1.5);  // numpy.quantile([3, 1, 2], 0.25)
  EXPECT_EQ(finite_prefix_quantile(x, 3, 1.0), 3.0);
  EXPECT_EQ(finite_prefix_quantile(V{3, NAN, 1, INFINITY, 2}, 5, 0.25), 1.5);  // non-finite values dropped
  EXPECT_EQ(finite_prefix_quantile(x, 2, 0.5), 2.0);   // numpy.quantile([3, 1], 0.5): the first n only
  EXPECT_EQ(finite_prefix_quantile(x, 3, 7.0), 3.0);   // q clamped
  EXPECT_EQ(finite_prefix_quantile(V{}, 4, 0.5), 0.0);
  EXPECT_EQ(finite_prefix_quantile(V{5}, 1, 0.9), 5.0);
}

TEST(Introsort, SortsPastThePartitionCutoff) {
  V v;
  for (int i = 0; i < 40; ++i) v.push_back(static_cast<double>((i * 17) % 40));
  introsort(v, 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(v[static_cast<std::size_t>(i)], static_cast<double>(i));
  EXPECT_EQ(introsort_ilog2(40), 5);
}

}  // namespace
}  // namespace vorn::numeric
