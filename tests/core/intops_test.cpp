/*
 * Checks signed 64-bit arithmetic at the edges of its range, where results wrap modulo 2^64, and
 * floored quotients paired with their remainders.
 */
#include "core/intops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vorn::intops {
namespace {

constexpr int64_t kMax = INT64_MAX;
constexpr int64_t kMin = INT64_MIN;

TEST(IntOps, WrapModulo2To64) {
  // Signed overflow is no constant expression, so this compiles only if wrap_add wraps without it.
  static_assert(wrap_add(kMax, 1) == kMin);
  EXPECT_EQ(wrap_sub(kMin, 1), kMax);
  EXPECT_EQ(wrap_mul(kMax, 2), -2);
  // The square is 9223372037000250000, just past INT64_MAX; less 2^64 it is this value.
  EXPECT_EQ(wrap_mul(3037000500, 3037000500), -9223372036709301616);
  EXPECT_EQ(wrap_neg(kMin), kMin);
  EXPECT_EQ(wrap_neg(5), -5);
  EXPECT_EQ(wrap_abs(kMin), kMin);
  EXPECT_EQ(wrap_abs(-7), 7);
}

// Expected values as Python's // and % give them (floored).
TEST(IntOps, FlooredDivisionAndRemainder) {
  struct Row {
    int64_t a, m, q, r;
  };
  // Truncated, 7 / -3 is -2 remainder 1; flooring takes one from the quotient and adds the divisor
  // to the remainder: -3 and -2.
  const Row rows[] = {
      {-1, 12, -1, 11},
      {7, -3, -3, -2},
      {-7, 3, -3, 2},
      {7, 3, 2, 1},
      {-12, 12, -1, 0},
      {kMin, 7, -1317624576693539402, 6},
      {kMax, -2, -4611686018427387904, -1},
      {kMin, -1, kMin, 0},  // wraps: -INT64_MIN is INT64_MIN
      {5, 0, 0, 0},         // the caller refuses a zero divisor
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.a) + " / " + std::to_string(row.m));
    EXPECT_EQ(floor_div(row.a, row.m), row.q);
    EXPECT_EQ(floor_mod(row.a, row.m), row.r);
  }
}

}  // namespace
}  // namespace vorn::intops
