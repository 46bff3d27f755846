// Number text in both directions.
//
// Reading is lenient: the longest leading part that looks like a number is
// read, the rest ignored, and text without digits reads as 0. Float64 text is
// converted with correct rounding (the nearest double); overflow gives
// +/-infinity. Integers wrap modulo 2^64.
//
// Writing uses the Float64 text form: the shortest digits that read back
// exactly, laid out as Python's repr() lays out a float.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace vorn::num {

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Byte range of s without leading and trailing whitespace;
// (size, size) when s is empty or all whitespace.
std::pair<std::size_t, std::size_t> trim_bounds(std::string_view s);

double parse_float64(std::string_view s);
int64_t parse_int(std::string_view s);

// Unsigned reading of the same lenient shape as parse_int.
struct UnsignedRead {
  uint64_t value = 0;
  bool negative = false;   // a leading '-' followed by at least one digit
  bool overflow = false;   // more than 2^64 - 1
};
UnsignedRead parse_uint64(std::string_view s);

// A JSON number token (the whole token, RFC 8259's grammar) read as an
// integer: a whole number as itself whatever its form ("1e3", "1000.0" and
// "1.0e3" are 1000), one with a fraction cut toward zero. magnitude is the
// absolute value; overflow when it is past 2^64 - 1; number false when the
// token is not a JSON number (nothing else is then set).
struct WholeNumber {
  uint64_t magnitude = 0;
  bool negative = false;
  bool overflow = false;
  bool number = false;
};
WholeNumber read_whole_number(std::string_view token);
// The Int64 of that reading; false when the token is no number or its value
// is outside the Int64 range.
bool whole_int64(const WholeNumber& w, int64_t& out);

// The standard integer reading, strict where parse_int is lenient: optional
// ASCII whitespace (space, tab, LF, VT, FF, CR) around one optional sign and
// decimal digits with single underscores between digits ("1_000"), the whole
// text and nothing else, within the Int64 range. Returns false otherwise.
bool parse_int_standard(std::string_view s, int64_t& out);

std::string substring(std::string_view s, std::size_t start, std::size_t end);

// Float64 text form; non-finite values give nan, inf, -inf.
void append_float64(std::string& out, double x);
std::string format_float64(double x);
// The same text written at out, which has room for kMaxFloatText bytes;
// the end of the text.
constexpr std::size_t kMaxFloatText = 40;
char* write_float64(char* out, double x);
// The same layout with the shortest digits of a Float32.
void append_float32(std::string& out, float x);
void append_int(std::string& out, int64_t v);
void append_uint(std::string& out, uint64_t v);
std::string format_int(int64_t v);
// Bytes of an Int's decimal text (append_int's), sign included.
inline uint64_t int_text_bytes(int64_t v) {
  uint64_t n = v < 0 ? 2 : 1;
  for (uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); u >= 10; u /= 10) ++n;
  return n;
}

inline bool finite(double x) { return x - x == 0; }

// A short number token read without a branch a digit: an optional '-',
// one to seven digits with or without a fraction ("123", "4.56",
// "-0.07"), then a byte that ends it (none of . e E + -), all within the
// eight bytes from the first digit. Its value is the one the correctly
// rounding readers give: the digits' value and the power of ten are
// doubles exactly, so their quotient is one correctly rounded division.
// The token's end; null (out untouched) where the token has another form
// or fewer than eight bytes follow its first digit.
inline const char* read_short_decimal(const char* p, const char* end, double& out) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
  const bool negative = *p == '-';
  const char* q = p + (negative ? 1 : 0);
  if (end - q < 8) return nullptr;
  uint64_t x;
  std::memcpy(&x, q, 8);
  // Bytes that are no digit: a high nibble other than 3, or a low one
  // past 9 (a carry out of a byte reaches only bytes past the first that
  // is no digit, which are not read as digits).
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kThrees = 0x3030303030303030u, kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  const uint64_t off = ((x & kHigh) ^ kThrees) | (((x + 0x0606060606060606u) & kHigh) ^ kThrees);
  uint64_t stops = (((off & kLow7) + kLow7) | off) & ~kLow7;
  if (stops == 0 || (stops & 0x80) != 0) return nullptr;
  const int i = std::countr_zero(stops) >> 3;  // the first byte past the whole digits
  int j = i, f = 0;                            // the token's end, its fraction's digits
  const auto ends_token = [](char c) { return c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-'; };
  if (q[i] == '.') {
    stops &= stops - 1;
    if (stops == 0) return nullptr;
    j = std::countr_zero(stops) >> 3;
    f = j - i - 1;
    if (f == 0) return nullptr;
  }
  if (!ends_token(q[j])) return nullptr;
  // The digits in order, the whole ones then the fraction's, placed at
  // the top of a word (zeros above them), then summed by pairs, fours and
  // eights: the first byte is the highest digit.
  const uint64_t digits = x & 0x0F0F0F0F0F0F0F0Fu;
  const uint64_t whole = digits & ((uint64_t{1} << (8 * i)) - 1);
  const uint64_t fraction = (digits >> (8 * i) >> 8) & ((uint64_t{1} << (8 * f)) - 1);
  uint64_t v = (whole | (fraction << (8 * i))) << (8 * (8 - i - f));
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
  v = (v & 0xFFFF) * 10000 + (v >> 32);
  const double y = static_cast<double>(v) / kPow10[f];
  out = negative ? -y : y;
  return q + j;
}

}  // namespace vorn::num
