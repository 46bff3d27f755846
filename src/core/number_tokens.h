// Number tokens of the lenient JSON reader, read where they lie.
#pragma once
#include <cstdint>

#include "core/numtext.h"

namespace vorn::num {

// A number token of the lenient JSON reader: the run of digits, + - . e E
// that starts at p (a digit, or '-' not before a letter). Each reads the
// token as parse_float64 / parse_int read it and returns its end.
inline bool is_number_byte(char c) {
  return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}
const char* read_float64_token(const char* p, const char* end, double& out);
const char* read_int_token(const char* p, const char* end, int64_t& out);

}  // namespace vorn::num
