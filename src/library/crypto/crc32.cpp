// Module crypto.crc32: CRC-32/ISO-HDLC (reflected polynomial 0xEDB88320,
// initial value and final XOR 0xFFFFFFFF) of a text's bytes, and the CRC of
// two blocks joined from their CRCs by zlib's GF(2) matrix method. The bytes
// are read 64 at a time by carry-less multiplication where the CPU has it,
// 16 at a time through tables otherwise; both give the same register.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/error.h"
#include "core/numtext.h"
#include "library/crypto/detail/hex.h"

namespace vorn::lib::crypto::crc32 {

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;

// kTables[k][b]: the register after byte b and k zero bytes, from 0; the
// plain path reads 16 bytes a step through them.
using Tables = std::array<std::array<uint32_t, 256>, 16>;
constexpr Tables make_tables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t k = 1; k < t.size(); ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constexpr Tables kTables = make_tables();

uint32_t update_bytes(uint32_t c, const unsigned char* p, std::size_t n) {
  for (; n > 0; --n, ++p) c = (c >> 8) ^ kTables[0][(c ^ *p) & 0xFF];
  return c;
}

inline uint32_t load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Register c (not inverted) after the n bytes at p.
uint32_t update_plain(uint32_t c, const unsigned char* p, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    const Tables& t = kTables;
    for (; n >= 16; p += 16, n -= 16) {
      const uint32_t a = load32(p) ^ c, b = load32(p + 4), d = load32(p + 8), e = load32(p + 12);
      c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^
          t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
    }
  }
  return update_bytes(c, p, n);
}

#if defined(__x86_64__)
// x^n mod the polynomial, bit-reflected as the register is.
constexpr uint64_t x_power(int n) {
  uint32_t r = 0x80000000u;
  for (int i = 0; i < n; ++i) r = (r & 1) ? (r >> 1) ^ kPoly : r >> 1;
  return r;
}

// Folding a 16-byte block d bits ahead: its low half times x^(d+32), its
// high half times x^(d-32), each constant shifted up one bit for the
// reflected product.
constexpr uint64_t fold_low(int d) { return x_power(d + 32) << 1; }
constexpr uint64_t fold_high(int d) { return x_power(d - 32) << 1; }

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i load128(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Four blocks of 16 bytes folded 64 bytes a step, then into one, whose
// bytes the tables finish; the same register as update_plain.
__attribute__((target("pclmul,sse2"))) uint32_t update_clmul(uint32_t c, const unsigned char* p, std::size_t n) {
  if (n < 64) return update_plain(c, p, n);
  __m128i x0 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x1 = load128(p + 16), x2 = load128(p + 32), x3 = load128(p + 48);
  p += 64;
  n -= 64;
  const __m128i k512 = _mm_set_epi64x(static_cast<int64_t>(fold_high(512)), static_cast<int64_t>(fold_low(512)));
  for (; n >= 64; p += 64, n -= 64) {
    x0 = _mm_xor_si128(fold(x0, k512), load128(p));
    x1 = _mm_xor_si128(fold(x1, k512), load128(p + 16));
    x2 = _mm_xor_si128(fold(x2, k512), load128(p + 32));
    x3 = _mm_xor_si128(fold(x3, k512), load128(p + 48));
  }
  const __m128i k128 = _mm_set_epi64x(static_cast<int64_t>(fold_high(128)), static_cast<int64_t>(fold_low(128)));
  __m128i x = _mm_xor_si128(fold(x0, k128), x1);
  x = _mm_xor_si128(fold(x, k128), x2);
  x = _mm_xor_si128(fold(x, k128), x3);
  for (; n >= 16; p += 16, n -= 16) x = _mm_xor_si128(fold(x, k128), load128(p));
  unsigned char rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
  return update_plain(update_plain(0, rest, 16), p, n);
}
#endif

uint32_t update(uint32_t c, const unsigned char* p, std::size_t n) {
#if defined(__x86_64__)
  if (cpu::has_pclmul()) return update_clmul(c, p, n);
#endif
  return update_plain(c, p, n);
}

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

// CRC-32 of the text's UTF-8 bytes, the variant of zlib, PNG and Ethernet (CRC-32/ISO-HDLC: reflected
// polynomial 0xEDB88320, initial value and final XOR 0xFFFFFFFF); "123456789" gives 3421780262 (0xCBF43926).
// Returns: the checksum as an unsigned 32-bit integer.
uint32_t crc32(std::string_view text) {
  return update(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(text.data()), text.size()) ^ 0xFFFFFFFFu;
}

// The CRC-32 of `crypto.crc32.crc32` written as hexadecimal.
// Returns: eight lower-case hex digits, most significant first ("cbf43926"; "00000000" for "").
std::string crc32_hex(std::string_view text) {
  const uint32_t c = crc32(text);
  std::string out;
  for (int s = 24; s >= 0; s -= 8) append_hex_byte(out, static_cast<uint8_t>(c >> s));
  return out;
}

// The CRC-32 of two byte blocks joined, A then B, from their CRCs alone: crc_a and crc_b are the
// `crypto.crc32.crc32` values of A and B and length_b is the length of B in bytes, as zlib's crc32_combine. A
// length_b of 0 answers crc_a; a negative length_b is refused: no block has one.
// Returns: the CRC-32 of A followed by B, as an unsigned 32-bit integer.
//
// length_b = 0 keeps crc_a. At most 63 squarings for any length.
uint32_t crc32_combine(uint32_t crc_a, uint32_t crc_b, int64_t length_b) {
  if (length_b < 0) fail("crc32_combine: length_b must not be negative, got " + num::format_int(length_b));
  if (length_b == 0) return crc_a;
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
