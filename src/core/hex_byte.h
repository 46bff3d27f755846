// hex_byte(v): the two upper-case hexadecimal digits of a byte, high nibble
// first (128 -> "80", 255 -> "FF"). A value outside 0..255 fails the call
// (vorn::fail).
#pragma once
#include <cstdint>
#include <string>

#include "core/error.h"

namespace vorn::num {

inline std::string hex_byte(int64_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (v < 0 || v > 255) fail("byte value out of range");
  return std::string{kDigits[v >> 4], kDigits[v & 15]};
}

}  // namespace vorn::num
