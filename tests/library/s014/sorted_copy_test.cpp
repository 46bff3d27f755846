// numeric::nan_segment_sorted against the insertion sort whose order it keeps
// (each element moves left past every preceding element strictly greater):
// the same values with the same sign bits in the same places, over generated
// lists with ties, signed zeros and NaNs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "numeric/sort.h"

namespace {

using vorn::numeric::nan_segment_sorted;

// The comparison is strict, so equal values keep their input order, and 0.0 and -0.0 count as
// equal. A NaN compares false both ways: it never moves and nothing moves past it, so {2, NaN, 1}
// stays as it is.
std::vector<double> insertion_sorted(std::vector<double> v) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    const double key = v[i];
    std::size_t j = i;
    while (j > 0 && v[j - 1] > key) {
      v[j] = v[j - 1];
      --j;
    }
    v[j] = key;
  }
  return v;
}

// Comparing doubles with == would take 0.0 for -0.0 and fail on NaN against itself; the raw bits
// tell such cases apart.
uint64_t bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The size check returns from this helper on a mismatch, which keeps the loop from indexing past
// the shorter list.
void expect_same_bits(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(bits(got[i]), bits(want[i])) << "at " << i;
}

TEST(SortedCopy, StatedExamples) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(nan_segment_sorted(std::vector<double>{3, 1, 2, 1}), (std::vector<double>{1, 1, 2, 3}));
  EXPECT_TRUE(nan_segment_sorted(std::vector<double>{}).empty());
  const std::vector<double> in = {2, nan, 1};
  const auto out = nan_segment_sorted(in);
  expect_same_bits(out, in);
  expect_same_bits(nan_segment_sorted(std::vector<double>{0.0, -0.0, -1, 0.0}), {-1, 0.0, -0.0, 0.0});
}

TEST(SortedCopy, KeepsTheInsertionOrderOverGeneratedLists) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double pool[] = {0.0, -0.0, 1, -1, 2.5, -2.5, nan, std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), 1e-310, 3};
  const std::size_t kPool = sizeof pool / sizeof pool[0];
  // An xorshift state must not be zero, or it would stay zero. The fixed seed repeats the same
  // lists on each run.
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 2000; ++round) {
    std::vector<double> v(next() % 40);
    const bool with_nan = round % 3 == 0;
    for (double& x : v) {
      x = pool[next() % kPool];
      // 7 is not in the pool, so two rounds in three sort a list without NaN.
      if (!with_nan && std::isnan(x)) x = 7;
    }
    const std::vector<double> before = v;
    expect_same_bits(nan_segment_sorted(v), insertion_sorted(v));
    expect_same_bits(v, before);
  }
}

}  // namespace
