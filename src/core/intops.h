// 64-bit Int arithmetic that wraps modulo 2^64 (two's complement), for the
// modules whose Int results wrap. Every operation goes
// through uint64_t, so no input is undefined behaviour: INT64_MIN negates to
// itself and INT64_MIN / -1 wraps to INT64_MIN.
//
// floor_div and floor_mod round the quotient toward negative infinity, so the
// remainder takes the divisor's sign (-1 mod 12 = 11, floor_div(-1, 12) = -1).
// A zero divisor is the caller's to refuse; both answer 0 for it.
//
// checked_add and checked_mul answer the exact sum or product, and fail (the
// family's generic failure) where it leaves the Int range.
#pragma once
#include <cstdint>

#include "core/error.h"

namespace vorn::intops {

constexpr int64_t wrap_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t wrap_sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
constexpr int64_t wrap_mul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
constexpr int64_t wrap_neg(int64_t a) { return static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(a)); }
// |a|, INT64_MIN staying INT64_MIN.
constexpr int64_t wrap_abs(int64_t a) { return a < 0 ? wrap_neg(a) : a; }

constexpr int64_t floor_div(int64_t a, int64_t m) {
  if (m == 0) return 0;
  if (m == -1) return wrap_neg(a);
  int64_t q = a / m;
  if (a % m != 0 && ((a < 0) != (m < 0))) --q;
  return q;
}

constexpr int64_t floor_mod(int64_t a, int64_t m) {
  if (m == 0 || m == -1) return 0;
  int64_t r = a % m;
  if (r != 0 && ((r < 0) != (m < 0))) r += m;
  return r;
}

inline int64_t checked_add(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) fail("Int sum out of range");
  return r;
}
inline int64_t checked_mul(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) fail("Int product out of range");
  return r;
}

}  // namespace vorn::intops
