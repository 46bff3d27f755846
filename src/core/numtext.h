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
#include <cstdint>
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

}  // namespace vorn::num
