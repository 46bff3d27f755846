// Number tokens of the lenient JSON reader, read where they lie.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/numtext.h"

namespace vorn::num {

// A number token of the lenient JSON reader: the run of digits, + - . e E
// that starts at p (a digit, or '-' not before a letter). Each reads the
// token as parse_float64 / parse_int read it and returns its end.
inline bool is_number_byte(char c) {
  return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}
const char* read_float64_token_slow(const char* p, const char* end, double& out);

namespace detail {

struct Wide {
  uint64_t hi, lo;
};
inline Wide mul_wide(uint64_t a, uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
}
// floor(e log2 10) over the exponents used (checked against exact integers
// by the tables' scripts).
inline int flog2pow10(int e) { return static_cast<int>((int64_t{e} * 913124641741) >> 38); }

// 5^q shifted into [2^127, 2^128) and cut to an integer, for q from
// kPow5MinQ to kPow5MaxQ (scripts/gen_pow5_table.py): past that range no
// decimal of 19 digits reads as a normal double.
constexpr int kPow5MinQ = -326, kPow5MaxQ = 308;
extern const Wide kPow5[];

// The bits of the double nearest w 10^q (w > 0, q in the table's range),
// from the top bits of w 5^q: false where they cannot tell which way it
// rounds (near a halfway point, an exact tie included), or where it is
// subnormal or overflows. The cut table entry errs low by under one unit,
// so w 5^q lies in [product, product + w) in units of its last bit; a
// result is given only when no halfway point lies in that interval.
inline bool nearest_double_bits(uint64_t w, int q, uint64_t& bits) {
  const int shift = std::countl_zero(w);
  w <<= shift;
  const Wide& t = kPow5[q - kPow5MinQ];
  // The top 128 bits of w t from t's high half; what the low half adds
  // is below w units of the last bit.
  Wide z = mul_wide(w, t.hi);
  int upper = static_cast<int>(z.hi >> 63);
  uint64_t half = uint64_t{1} << (9 + upper), low = z.hi & ((half << 1) - 1);
  if ((low == half - 1 && z.lo + w < z.lo) || (low == half && z.lo == 0)) {
    const Wide s = mul_wide(w, t.lo);
    z.lo += s.hi;
    z.hi += z.lo < s.hi;
    upper = static_cast<int>(z.hi >> 63);
    half = uint64_t{1} << (9 + upper);
    low = z.hi & ((half << 1) - 1);
    if ((low == half - 1 && z.lo == ~uint64_t{0} && s.lo + w < s.lo) || (low == half && z.lo == 0 && s.lo == 0))
      return false;
  }
  // 53 bits and the rounding bit; past the halfway checks above a set
  // rounding bit means above halfway.
  uint64_t m = z.hi >> (9 + upper);
  m = (m + (m & 1)) >> 1;
  int exp2 = 63 + upper + flog2pow10(q) - shift;
  if (m == uint64_t{1} << 53) {
    m >>= 1;
    ++exp2;
  }
  if (exp2 < -1022 || exp2 > 1023) return false;
  bits = (static_cast<uint64_t>(exp2 + 1023) << 52) | (m & ((uint64_t{1} << 52) - 1));
  return true;
}

// Eight digits at p (little-endian loads) as their value; false where any
// of the eight bytes is not a digit.
inline bool eight_digits(const char* p, uint64_t& value) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  // A high nibble of 3 and a low one that takes 6 without carrying.
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kThrees = 0x3030303030303030u;
  if ((x & kHigh) != kThrees || ((x + 0x0606060606060606u) & kHigh) != kThrees) return false;
  x -= kThrees;
  // Bytes to pairs of digits, pairs to fours, fours to eight: the first
  // digit is in the lowest byte.
  x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFu;
  x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFu;
  value = (x & 0xFFFF) * 10000 + (x >> 32);
  return true;
}

}  // namespace detail

// Tokens of at most 19 significant digits, with an exponent part of at
// most 9 digits or none, are read here: where the digits' value is at most
// 2^53 and the power of ten at most 10^22 both are doubles exactly, so one
// product or quotient is the correctly rounded value; else the digits are
// rounded from their product with a power of five where that decides it.
// Any other token is read whole by read_float64_token_slow.
[[gnu::always_inline]] inline const char* read_float64_token(const char* p, const char* end, double& out) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* q = p;
  const bool negative = *q == '-';
  if (negative) ++q;
  const char* m = q;
  // The digits' value (it wraps past 19 significant digits, and is then
  // not used).
  uint64_t w = 0;
  for (uint64_t v8; end - q >= 8 && detail::eight_digits(q, v8); q += 8) w = w * 100000000 + v8;
  for (; q < end && is_digit(*q); ++q) w = w * 10 + static_cast<uint64_t>(*q - '0');
  std::ptrdiff_t digits = q - m, frac_digits = 0;
  if (digits == 0) return read_float64_token_slow(p, end, out);
  if (q < end && *q == '.') {
    const char* f = ++q;
    for (uint64_t v8; end - q >= 8 && detail::eight_digits(q, v8); q += 8) w = w * 100000000 + v8;
    for (; q < end && is_digit(*q); ++q) w = w * 10 + static_cast<uint64_t>(*q - '0');
    frac_digits = q - f;
    digits += frac_digits;
  }
  if (frac_digits == 0 && q > m + digits) return read_float64_token_slow(p, end, out);  // "5."
  int64_t e = -frac_digits;
  if (q < end && (*q == 'e' || *q == 'E')) {
    const char* x = q + 1;
    const bool exp_negative = x < end && *x == '-';
    if (x < end && (*x == '+' || *x == '-')) ++x;
    const char* xd = x;
    int64_t ev = 0;
    for (; x < end && is_digit(*x) && x - xd < 9; ++x) ev = ev * 10 + (*x - '0');
    if (x == xd || (x < end && is_number_byte(*x))) return read_float64_token_slow(p, end, out);
    e += exp_negative ? -ev : ev;
    q = x;
  } else if (q < end && (*q == '+' || *q == '-' || *q == '.')) {
    return read_float64_token_slow(p, end, out);
  }
  if (digits > 19) {
    // Leading zeros do not count.
    for (const char* z = m; z < q && (*z == '0' || *z == '.'); ++z) digits -= *z == '0';
    if (digits > 19) return read_float64_token_slow(p, end, out);
  }
  double v;
  if (w <= (uint64_t{1} << 53) && e >= -22 && e <= 22) {
    v = e < 0 ? static_cast<double>(w) / kPow10[-e] : static_cast<double>(w) * kPow10[e];
  } else if (w == 0) {
    v = 0.0;
  } else {
    uint64_t bits;
    if (e < detail::kPow5MinQ || e > detail::kPow5MaxQ || !detail::nearest_double_bits(w, static_cast<int>(e), bits))
      return read_float64_token_slow(p, end, out);
    v = std::bit_cast<double>(bits);
  }
  out = negative ? -v : v;
  return q;
}
const char* read_int_token(const char* p, const char* end, int64_t& out);

// The strict readers of argument lists, on JSON number tokens: the token's
// end, or null where its value does not fit (a Float64 past the range; an
// Int outside Int64, read as num::read_whole_number reads it).
[[gnu::always_inline]] inline const char* read_finite_float64_token(const char* p, const char* end, double& out) {
  const char* e = read_float64_token(p, end, out);
  return finite(out) ? e : nullptr;
}
const char* read_whole_int_token_slow(const char* p, const char* end, int64_t& out);
[[gnu::always_inline]] inline const char* read_whole_int_token(const char* p, const char* end, int64_t& out) {
  const char* q = p;
  const bool negative = *q == '-';
  if (negative) ++q;
  const char* m = q;
  uint64_t v = 0;
  for (; q < end && is_digit(*q) && q - m < 18; ++q) v = v * 10 + static_cast<uint64_t>(*q - '0');
  if (q == m || (q < end && is_number_byte(*q))) return read_whole_int_token_slow(p, end, out);
  out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return q;
}

}  // namespace vorn::num
