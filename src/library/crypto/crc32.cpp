// Module crypto.crc32: CRC-32/ISO-HDLC (reflected polynomial 0xEDB88320,
// initial value and final XOR 0xFFFFFFFF) of a text's bytes, and the CRC of
// two blocks joined from their CRCs by zlib's GF(2) matrix method.
#include <array>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "library/crypto/detail/hex.h"

namespace vorn::lib::crypto::crc32 {

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;

constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kTable = make_table();

using Matrix = std::array<uint32_t, 32>;

uint32_t matrix_times(const Matrix& m, uint32_t v) {
  uint32_t sum = 0;
  for (int i = 0; v != 0; ++i, v >>= 1)
    if (v & 1) sum ^= m[static_cast<std::size_t>(i)];
  return sum;
}

Matrix square(const Matrix& m) {
  Matrix s{};
  for (std::size_t n = 0; n < 32; ++n) s[n] = matrix_times(m, m[n]);
  return s;
}

}  // namespace

uint32_t crc32(const std::string& text) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : text) c = (c >> 8) ^ kTable[(c ^ b) & 0xFF];
  return c ^ 0xFFFFFFFFu;
}

std::string crc32_hex(const std::string& text) {
  const uint32_t c = crc32(text);
  std::string out;
  for (int s = 24; s >= 0; s -= 8) append_hex_byte(out, static_cast<uint8_t>(c >> s));
  return out;
}

// length_b = 0 keeps crc_a; a negative length appends no zeros and answers
// crc_a ^ crc_b. At most 63 squarings for any length.
uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, int64_t length_b) {
  if (length_b == 0) return crc_a;
  if (length_b < 0) return crc_a ^ crc_b;
  Matrix odd{}, even{};
  odd[0] = kPoly;
  for (std::size_t n = 1; n < 32; ++n) odd[n] = uint32_t{1} << (n - 1);
  even = square(odd);
  odd = square(even);
  auto len = static_cast<uint64_t>(length_b);
  for (;;) {
    even = square(odd);
    if (len & 1) crc_a = matrix_times(even, crc_a);
    len >>= 1;
    if (len == 0) break;
    odd = square(even);
    if (len & 1) crc_a = matrix_times(odd, crc_a);
    len >>= 1;
    if (len == 0) break;
  }
  return crc_a ^ crc_b;
}

const Module& module() {
  static const Module m{"crypto.crc32",
                        {
                            fn("crc32", &crc32),
                            fn("crc32_combine", &crc32_combine),
                            fn("crc32_hex", &crc32_hex),
                        }};
  return m;
}

}  // namespace vorn::lib::crypto::crc32
