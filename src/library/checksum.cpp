// Module checksum: byte checksums and decimal check digits.
#include "library/checksum.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::checksum {

namespace {

uint32_t byte_of(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFu); }

// Wrapping sums read back as signed: divisibility does not depend on the sign.
bool divisible(uint64_t wrapped_sum, int64_t by) { return static_cast<int64_t>(wrapped_sum) % by == 0; }

// Luhn sum over the digits from the right; doubling starts at the rightmost
// digit when double_first is set, else at the second from the right.
uint64_t luhn_sum(const std::vector<int64_t>& digits, bool double_first) {
  uint64_t sum = 0;
  bool twice = double_first;
  for (std::size_t i = digits.size(); i-- > 0;) {
    uint64_t d = static_cast<uint64_t>(digits[i]);
    if (twice) {
      d *= 2;
      if (static_cast<int64_t>(d) >= 10) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum;
}

constexpr uint8_t kVerhoeffMul[10][10] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 0, 6, 7, 8, 9, 5}, {2, 3, 4, 0, 1, 7, 8, 9, 5, 6},
    {3, 4, 0, 1, 2, 8, 9, 5, 6, 7}, {4, 0, 1, 2, 3, 9, 5, 6, 7, 8}, {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
    {6, 5, 9, 8, 7, 1, 0, 4, 3, 2}, {7, 6, 5, 9, 8, 2, 1, 0, 4, 3}, {8, 7, 6, 5, 9, 3, 2, 1, 0, 4},
    {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
constexpr uint8_t kVerhoeffPerm[8][10] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 5, 7, 6, 2, 8, 3, 0, 9, 4}, {5, 8, 0, 3, 7, 9, 6, 1, 4, 2},
    {8, 9, 1, 6, 0, 4, 3, 5, 2, 7}, {9, 4, 5, 3, 1, 2, 6, 8, 7, 0}, {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
    {2, 7, 9, 3, 8, 0, 6, 4, 1, 5}, {7, 0, 4, 6, 9, 1, 3, 2, 5, 8}};

}  // namespace

// The modulo is taken once per block of 5552 bytes, the longest run over
// which B cannot pass 2^32; the result is the same as reducing every step.
int64_t adler32(const std::vector<int64_t>& bytes) {
  constexpr uint32_t kMod = 65521;
  constexpr std::size_t kBlock = 5552;
  uint32_t a = 1, b = 0;
  const std::size_t n = bytes.size();
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t end = std::min(n, start + kBlock);
    for (std::size_t i = start; i < end; ++i) {
      a += byte_of(bytes[i]);
      b += a;
    }
    a %= kMod;
    b %= kMod;
  }
  return static_cast<int64_t>(b) * 65536 + a;
}

// Same deferral as adler32: within a block of 2^20 bytes the sums stay far
// below 2^64.
int64_t fletcher16(const std::vector<int64_t>& bytes) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  uint64_t s1 = 0, s2 = 0;
  const std::size_t n = bytes.size();
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t end = std::min(n, start + kBlock);
    for (std::size_t i = start; i < end; ++i) {
      s1 += byte_of(bytes[i]);
      s2 += s1;
    }
    s1 %= 255;
    s2 %= 255;
  }
  return static_cast<int64_t>(s2 * 256 + s1);
}

bool luhn_check(const std::vector<int64_t>& digits) {
  if (digits.empty()) return false;
  return divisible(luhn_sum(digits, false), 10);
}

int64_t luhn_checksum(const std::vector<int64_t>& payload) {
  int64_t c = static_cast<int64_t>(luhn_sum(payload, true)) % 10;
  if (c < 0) c += 10;
  return (10 - c) % 10;
}

bool isbn10_check(const std::vector<int64_t>& digits) {
  if (digits.size() != 10) return false;
  uint64_t sum = 0;
  for (std::size_t i = 0; i < 10; ++i) sum += (10 - i) * static_cast<uint64_t>(digits[i]);
  return divisible(sum, 11);
}

bool isbn13_check(const std::vector<int64_t>& digits) {
  if (digits.size() != 13) return false;
  uint64_t sum = 0;
  for (std::size_t i = 0; i < 13; ++i) sum += (i % 2 == 0 ? 1u : 3u) * static_cast<uint64_t>(digits[i]);
  return divisible(sum, 10);
}

int64_t xor_checksum(const std::vector<int64_t>& bytes) {
  uint32_t x = 0;
  for (int64_t v : bytes) x ^= byte_of(v);
  return x;
}

int64_t modular_sum(const std::vector<int64_t>& values, int64_t modulus) {
  uint64_t sum = 0;
  for (int64_t v : values) sum += static_cast<uint64_t>(v);
  // -1 divides everything; dividing INT64_MIN by it would trap.
  if (modulus == 0 || modulus == -1) return 0;
  int64_t r = static_cast<int64_t>(sum) % modulus;
  if (r != 0 && (r < 0) != (modulus < 0)) r += modulus;
  return r;
}

int64_t parity_bit(const std::vector<int64_t>& values) {
  uint64_t set = 0;
  for (int64_t v : values) set += v != 0;
  return static_cast<int64_t>(set & 1);
}

// Words are summed whole and folded once at the end (at most 2^48 words
// could reach the top bits of the sum).
int64_t internet_checksum(const std::vector<int64_t>& bytes) {
  uint64_t sum = 0;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 1 < n; i += 2) sum += (byte_of(bytes[i]) << 8) | byte_of(bytes[i + 1]);
  if (i < n) sum += byte_of(bytes[i]) << 8;
  while (sum > 0xFFFF) sum = (sum >> 16) + (sum & 0xFFFF);
  return static_cast<int64_t>(~sum & 0xFFFF);
}

bool verhoeff_check(const std::vector<int64_t>& digits) {
  if (digits.empty()) return false;
  uint8_t c = 0;
  std::size_t position = 0;
  for (std::size_t i = digits.size(); i-- > 0; ++position) {
    const int64_t d = digits[i];
    const std::size_t column = d >= 0 && d <= 8 ? static_cast<std::size_t>(d) : 9;
    c = kVerhoeffMul[c][kVerhoeffPerm[position % 8][column]];
  }
  return c == 0;
}

const Module& module() {
  static const Module m{"checksum", {
      fn("adler32", &adler32),
      fn("fletcher16", &fletcher16),
      fn("luhn_check", &luhn_check),
      fn("luhn_checksum", &luhn_checksum),
      fn("isbn10_check", &isbn10_check),
      fn("isbn13_check", &isbn13_check),
      fn("xor_checksum", &xor_checksum),
      fn("modular_sum", &modular_sum, int64_t{256}),
      fn("parity_bit", &parity_bit),
      fn("internet_checksum", &internet_checksum),
      fn("verhoeff_check", &verhoeff_check),
  }};
  return m;
}

}  // namespace vorn::lib::checksum
