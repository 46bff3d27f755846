// Lower-case hexadecimal text of bytes, two digits per byte, high nibble
// first: the form of every hex text the crypto modules answer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn::lib::crypto {

inline void append_hex_byte(std::string& out, uint8_t b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.push_back(kDigits[b >> 4]);
  out.push_back(kDigits[b & 15]);
}

inline std::string hex_of(const uint8_t* bytes, std::size_t n) {
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) append_hex_byte(out, bytes[i]);
  return out;
}

}  // namespace vorn::lib::crypto
