// Number tokens of the lenient JSON reader, read where they lie.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/numtext.h"

namespace vorn::num {

// A number token of the lenient JSON reader: the run of digits, + - . e E
// that starts at p (a digit, or '-' not before a letter). Each reads the
// token as parse_float64 / parse_int read it and returns its end.
inline bool is_number_byte(char c) {
  return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}
const char* read_float64_token_slow(const char* p, const char* end, double& out);

// Tokens of at most 19 digits, their value below 2^53, and a power of ten
// up to 10^22 are read here: both are doubles exactly, so one product or
// quotient is the correctly rounded value. Any other token is read whole
// by read_float64_token_slow.
[[gnu::always_inline]] inline const char* read_float64_token(const char* p, const char* end, double& out) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* q = p;
  const bool negative = *q == '-';
  if (negative) ++q;
  const char* m = q;
  // The digits' value (it wraps past 19 digits, and is then not used).
  uint64_t w = 0;
  for (; q < end && is_digit(*q); ++q) w = w * 10 + static_cast<uint64_t>(*q - '0');
  std::ptrdiff_t digits = q - m, frac_digits = 0;
  if (digits == 0) return read_float64_token_slow(p, end, out);
  if (q < end && *q == '.') {
    const char* f = ++q;
    for (; q < end && is_digit(*q); ++q) w = w * 10 + static_cast<uint64_t>(*q - '0');
    frac_digits = q - f;
    digits += frac_digits;
  }
  if (frac_digits == 0 && q > m + digits) return read_float64_token_slow(p, end, out);  // "5."
  if (q < end && (*q == 'e' || *q == 'E' || *q == '+' || *q == '-' || *q == '.'))
    return read_float64_token_slow(p, end, out);
  const std::ptrdiff_t e = -frac_digits;
  if (digits > 19 || w > (uint64_t{1} << 53) || e < -22) return read_float64_token_slow(p, end, out);
  const double v = static_cast<double>(w) / kPow10[-e];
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
