/*
 * Pins the 64-bit Philox generator to fixed vectors, then uses its full block function as the
 * reference for the single-word lookup, and that lookup as the reference for a two-element
 * shuffle. The calls carry no state between them, so equal arguments must give equal results.
 */
#include "core/philox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

using vorn::philox::keyed_permutation;
using vorn::philox::philox4x64_10;
using vorn::philox::philox4x64_10_word;

TEST(Philox, PublishedKnownAnswers) {
  struct Case {
    uint64_t k, c;
    vorn::philox::Block expected;
  };
  const uint64_t ones = ~uint64_t{0};
  const Case cases[] = {
      {0, 0, {0x16554d9eca36314cULL, 0xdb20fe9d672d0fdcULL, 0xd7e772cee186176bULL, 0x7e68b68aec7ba23bULL}},
      {ones, ones, {0x87b092c3013fe90bULL, 0x438c3c67be8d0224ULL, 0x9cc7d7c69cd777b6ULL, 0xa09caebf594f0ba0ULL}},
  };
  for (const Case& t : cases) EXPECT_EQ(philox4x64_10({t.c, t.c, t.c, t.c}, t.k, t.k), t.expected);
}

TEST(Philox, PositionsSelectLanesOfOneBlock) {
  const auto block = philox4x64_10({0, 0, 0, 0}, 0, 0);
  for (uint64_t p = 0; p < 4; ++p) EXPECT_EQ(philox4x64_10_word(0, 0, 0, 0, 0, 0, p), block[p]);
  // Position p reads lane p mod 4 of block p / 4, and the block number sits in counter word 2, so
  // position 4 is lane 0 of block 1.
  EXPECT_EQ(philox4x64_10_word(0, 0, 0, 0, 0, 0, 4), philox4x64_10({0, 0, 1, 0}, 0, 0)[0]);
}

// Counter word 1 is dim0 << 32 | dim1 << 16 | stream. In the last row dim1 and stream both set bit
// 16: the or leaves 0x10000 where a sum would give 0x20000. Position 6 is lane 2 of block 1.
TEST(Philox, CounterLayoutOrsItsParts) {
  struct Case {
    uint64_t dim0, dim1, stream, c1;
  };
  const Case cases[] = {
      {(uint64_t{1} << 32) + 5, 0, 0, uint64_t{5} << 32},  // high bits of dim0 are lost
      {0, uint64_t{1} << 48, 0, 0},                        // so are dim1's bits 48..63
      {0, 1, 1, 0x10001},
      {0, 1, 0x10000, 0x10000},  // or, not sum
  };
  for (const Case& t : cases)
    EXPECT_EQ(philox4x64_10_word(7, 9, 3, t.dim0, t.dim1, t.stream, 6), philox4x64_10({3, t.c1, 1, 0}, 7, 9)[2]);
}

TEST(KeyedPermutation, SmallSizes) {
  EXPECT_TRUE(keyed_permutation(0, 1, 2, 3).empty());
  EXPECT_TRUE(keyed_permutation(-4, 1, 2, 3).empty());
  EXPECT_EQ(keyed_permutation(1, 1, 2, 3), std::vector<int64_t>{0});
  for (uint64_t offset = 0; offset < 8; ++offset) {
    // Two elements depend on one draw: below 0.5 swaps them, otherwise they stay in order. Offsets
    // 0 to 7 reach every lane of blocks 0 and 1.
    const double u = vorn::philox::word_to_unit(philox4x64_10_word(11, 0, 0, 0, 0, 5, offset));
    const std::vector<int64_t> expected = u < 0.5 ? std::vector<int64_t>{1, 0} : std::vector<int64_t>{0, 1};
    EXPECT_EQ(keyed_permutation(2, 11, 5, offset), expected) << offset;
  }
}

TEST(KeyedPermutation, IsAReproduciblePermutation) {
  const auto a = keyed_permutation(50, 42, 7, 100);
  EXPECT_EQ(a, keyed_permutation(50, 42, 7, 100));
  EXPECT_NE(a, keyed_permutation(50, 42, 7, 101));
  // Sorting must give exactly 0 to 49, which rules out both a repeated and a missing index.
  auto sorted = a;
  std::sort(sorted.begin(), sorted.end());
  for (int64_t i = 0; i < 50; ++i) EXPECT_EQ(sorted[static_cast<std::size_t>(i)], i);
}

}  // namespace
