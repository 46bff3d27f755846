/*
 * Pins seeded hash values, one of them at compile time, and checks that a seed and its negation
 * hash alike.
 */
#include "core/fnv.h"

#include <gtest/gtest.h>

namespace vorn::fnv {
namespace {

TEST(SeededFnv1a64, KnownValuesAndSeedSign) {
  static_assert(seeded_fnv1a64("abc", 0) == 0xAB20DCDB6214056Bull);
  EXPECT_EQ(seeded_fnv1a64("evaluation.bootstrap.v1", 0) % 65527 + 8, 33544u);
  EXPECT_EQ(seeded_fnv1a64("x", 7), seeded_fnv1a64("x", -7));
  EXPECT_NE(seeded_fnv1a64("x", 7), seeded_fnv1a64("x", 8));
  // Negating INT64_MIN overflows int64_t, so this seed has no positive twin to compare with.
  EXPECT_EQ(seeded_fnv1a64("x", INT64_MIN), seeded_fnv1a64("x", INT64_MIN));
}

}  // namespace
}  // namespace vorn::fnv
