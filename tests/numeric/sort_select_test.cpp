// nan_segment_select against the stable order worked by hand: the places it
// fills are those nan_segment_sort fills, zeros of both signs and NaN included.
#include "numeric/sort.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vorn::numeric {
namespace {

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

TEST(NanSegmentSelect, ZerosTakeTheirInputRankAfterTheNegatives) {
  // Sorted stably: -2, -1, then the zeros in input order (+, -, -, +), then 4, 7.
  const std::vector<double> in{0.0, 7.0, -0.0, -1.0, -0.0, 4.0, 0.0, -2.0};
  const double sorted[] = {-2.0, -1.0, 0.0, -0.0, -0.0, 0.0, 4.0, 7.0};
  for (std::size_t k = 0; k < in.size(); ++k) {
    std::vector<double> v(in);
    nan_segment_select(v, k);
    EXPECT_EQ(bits(v[k]), bits(sorted[k])) << k;
    if (k + 1 < v.size()) {
      EXPECT_EQ(bits(v[k + 1]), bits(sorted[k + 1])) << k;
    }
  }
}

TEST(NanSegmentSelect, ANanKeepsItsSegments) {
  // Nothing moves across the NaN: [5, 3 | NaN | 2, 1] sorts to 3, 5, NaN, 1, 2.
  std::vector<double> v{5.0, 3.0, NAN, 2.0, 1.0};
  nan_segment_select(v, 3);
  EXPECT_EQ(v[3], 1.0);
  EXPECT_EQ(v[4], 2.0);
  std::vector<double> w{5.0, 3.0, NAN, 2.0, 1.0};
  nan_segment_select(w, 0);
  EXPECT_EQ(w[0], 3.0);
  EXPECT_EQ(w[1], 5.0);
}

TEST(NanSegmentSelect, LastPlaceIsTheMaximum) {
  std::vector<double> v{2.5, -1e308, 9.0, 9.0, 0.5, -3.0};
  nan_segment_select(v, v.size() - 1);
  EXPECT_EQ(v.back(), 9.0);
}

}  // namespace
}  // namespace vorn::numeric
