// Module checksum: byte checksums and decimal check digits.
#include "library/checksum.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORN_CHECKSUM_AVX2 1
#endif

#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/error.h"
#include "core/parallel.h"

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

#ifdef VORN_CHECKSUM_AVX2
// The running pair (a, b) of a += x[i], b += a over x[0, n), unreduced: four
// lanes of byte sums, each also summed before every step, give
// a += S and b += n a + sum (n - i) x[i] exactly.
[[gnu::target("avx2")]] void running_sums_avx2(const int64_t* x, std::size_t n, uint64_t& a, uint64_t& b) {
  const __m256i low = _mm256_set1_epi64x(0xFF);
  __m256i sum = _mm256_setzero_si256(), before = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    before = _mm256_add_epi64(before, sum);
    sum = _mm256_add_epi64(sum, _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)), low));
  }
  alignas(32) uint64_t s[4], p[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(s), sum);
  _mm256_store_si256(reinterpret_cast<__m256i*>(p), before);
  b += i * a + 4 * (p[0] + p[1] + p[2] + p[3]) + 4 * s[0] + 3 * s[1] + 2 * s[2] + s[3];
  a += s[0] + s[1] + s[2] + s[3];
  for (; i < n; ++i) {
    a += byte_of(x[i]);
    b += a;
  }
}

// Sum of the big-endian 16-bit words of the low bytes of x[0, n), n even.
[[gnu::target("avx2")]] uint64_t word_sum_avx2(const int64_t* x, std::size_t n) {
  const __m256i low = _mm256_set1_epi64x(0xFF);
  __m256i sum = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    sum = _mm256_add_epi64(sum, _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)), low));
  alignas(32) uint64_t s[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(s), sum);
  uint64_t total = ((s[0] + s[2]) << 8) + s[1] + s[3];
  for (; i < n; i += 2) total += (byte_of(x[i]) << 8) | byte_of(x[i + 1]);
  return total;
}
#endif

bool use_avx2() {
#ifdef VORN_CHECKSUM_AVX2
  return cpu::has_avx2_fma();
#else
  return false;
#endif
}

// Lists from this many elements are cut into contiguous parts of about
// kPartElements, summed on the CPU pool (reading 8 bytes of list per byte,
// one core is bound by memory); the pool's threads claim parts as they come
// free.
constexpr std::size_t kParallelElements = std::size_t{1} << 21;
constexpr std::size_t kPartElements = std::size_t{1} << 20;

int64_t parts_for(std::size_t n) {
  if (n < kParallelElements || parallel::physical_cores() < 2) return 1;
  return static_cast<int64_t>(n / kPartElements);
}

// Part w of n elements cut into `parts`: [begin, end), begins even.
void part_range(std::size_t n, int64_t parts, int64_t w, std::size_t& begin, std::size_t& end) {
  const std::size_t q = (n / static_cast<std::size_t>(parts)) & ~std::size_t{1};
  begin = static_cast<std::size_t>(w) * q;
  end = w == parts - 1 ? n : begin + q;
}

struct Sums {
  uint64_t a = 0, b = 0;
};

#ifdef VORN_CHECKSUM_AVX2
// The running sums a += x[i], b += a over x[0, n) from s, reduced modulo m
// after every `block` elements.
Sums advance(const int64_t* x, std::size_t n, Sums s, std::size_t block, uint64_t m) {
  for (std::size_t start = 0; start < n; start += block) {
    running_sums_avx2(x + start, std::min(block, n - start), s.a, s.b);
    s.a %= m;
    s.b %= m;
  }
  return s;
}

// The same from (a0, 0) over the whole list, in parts on the pool for long
// lists: a part of length L with sums (a', b') from (0, 0) takes (a, b) to
// (a + a', b + L a + b'), so the reduced result is the serial one.
Sums running_sums(const std::vector<int64_t>& x, uint64_t a0, std::size_t block, uint64_t m) {
  const std::size_t n = x.size();
  const int64_t parts = parts_for(n);
  if (parts < 2) return advance(x.data(), n, Sums{a0, 0}, block, m);
  std::vector<Sums> part(static_cast<std::size_t>(parts));
  parallel::parallel_for(parts, [&](int64_t w) {
    std::size_t begin = 0, end = 0;
    part_range(n, parts, w, begin, end);
    part[static_cast<std::size_t>(w)] = advance(x.data() + begin, end - begin, Sums{}, block, m);
  });
  Sums s{a0, 0};
  for (int64_t w = 0; w < parts; ++w) {
    std::size_t begin = 0, end = 0;
    part_range(n, parts, w, begin, end);
    const Sums& p = part[static_cast<std::size_t>(w)];
    s.b = (s.b + static_cast<uint64_t>(end - begin) % m * s.a + p.b) % m;
    s.a = (s.a + p.a) % m;
  }
  return s;
}

// Sum of the big-endian words over an even-length list, in parts likewise.
uint64_t word_sum(const std::vector<int64_t>& x, std::size_t n) {
  const int64_t parts = parts_for(n);
  if (parts < 2) return word_sum_avx2(x.data(), n);
  std::vector<uint64_t> part(static_cast<std::size_t>(parts));
  parallel::parallel_for(parts, [&](int64_t w) {
    std::size_t begin = 0, end = 0;
    part_range(n, parts, w, begin, end);
    part[static_cast<std::size_t>(w)] = word_sum_avx2(x.data() + begin, end - begin);
  });
  uint64_t total = 0;
  for (uint64_t p : part) total += p;
  return total;
}
#endif

}  // namespace

// Adler-32 checksum of a byte list (each Int's low 8 bits): A = 1 + sum of bytes, B = sum of the
// running A values, both mod 65,521. An empty list answers 1.
// Returns: B * 65536 + A, the 32-bit checksum as a non-negative Int.
//
// The modulo is taken once per block of 5552 bytes, the longest run over which B cannot pass 2^32;
// the result is the same as reducing every step (and as the wide sums of the AVX2 path, however the
// list is cut).
int64_t adler32(const std::vector<int64_t>& bytes) {
  constexpr uint32_t kMod = 65521;
  constexpr std::size_t kBlock = 5552;
  const std::size_t n = bytes.size();
#ifdef VORN_CHECKSUM_AVX2
  if (use_avx2()) {
    const Sums s = running_sums(bytes, 1, kBlock, kMod);
    return static_cast<int64_t>(s.b) * 65536 + static_cast<int64_t>(s.a);
  }
#endif
  uint32_t a = 1, b = 0;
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

// Fletcher-16 checksum of a byte list (each Int's low 8 bits): s1 = sum of bytes, s2 = sum of the
// running s1 values, both mod 255, both starting at 0.
// Returns: s2 * 256 + s1, the 16-bit checksum.
//
// Same deferral as adler32: within a block of 2^20 bytes the sums stay far below 2^64.
int64_t fletcher16(const std::vector<int64_t>& bytes) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
#ifdef VORN_CHECKSUM_AVX2
  if (use_avx2()) {
    const Sums s = running_sums(bytes, 0, kBlock, 255);
    return static_cast<int64_t>(s.b * 256 + s.a);
  }
#endif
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

// Validates a digit list by the Luhn (mod 10) algorithm, the last digit being the check digit: from
// the right, every second digit is doubled (minus 9 when 10 or more). An empty list answers false.
// Returns: true when the Luhn sum is divisible by 10.
bool luhn_check(const std::vector<int64_t>& digits) {
  if (digits.empty()) return false;
  return divisible(luhn_sum(digits, false), 10);
}

// Luhn check digit to append to a payload of digits (doubling starts at the payload's rightmost
// digit).
// Returns: the check digit, 0 to 9.
int64_t luhn_checksum(const std::vector<int64_t>& payload) {
  int64_t c = static_cast<int64_t>(luhn_sum(payload, true)) % 10;
  if (c < 0) c += 10;
  return (10 - c) % 10;
}

// Validates an ISBN-10 given as 10 digit values (use 10 for a final X): the sum of (10 - i) d_i
// must be divisible by 11. Any other length answers false.
// Returns: true for a valid ISBN-10.
bool isbn10_check(const std::vector<int64_t>& digits) {
  if (digits.size() != 10) return false;
  uint64_t sum = 0;
  for (std::size_t i = 0; i < 10; ++i) sum += (10 - i) * static_cast<uint64_t>(digits[i]);
  return divisible(sum, 11);
}

// Validates an ISBN-13 (or EAN-13) given as 13 digit values: weights 1, 3, 1, 3, ... from the left,
// the sum divisible by 10. Any other length answers false.
// Returns: true for a valid ISBN-13.
bool isbn13_check(const std::vector<int64_t>& digits) {
  if (digits.size() != 13) return false;
  uint64_t sum = 0;
  for (std::size_t i = 0; i < 13; ++i) sum += (i % 2 == 0 ? 1u : 3u) * static_cast<uint64_t>(digits[i]);
  return divisible(sum, 10);
}

// XOR of all bytes (each Int's low 8 bits); an empty list answers 0.
// Returns: the XOR checksum, 0 to 255.
int64_t xor_checksum(const std::vector<int64_t>& bytes) {
  uint32_t x = 0;
  for (int64_t v : bytes) x ^= byte_of(v);
  return x;
}

// Sum of the values modulo `modulus` (256 by default), the sum wrapping at 64 bits and the
// remainder taking the modulus's sign. A modulus of -1 answers 0; a modulus of 0 is refused.
// Returns: the remainder.
int64_t modular_sum(const std::vector<int64_t>& values, int64_t modulus) {
  if (modulus == 0) fail("modulus must not be 0");
  uint64_t sum = 0;
  for (int64_t v : values) sum += static_cast<uint64_t>(v);
  // -1 divides everything; dividing INT64_MIN by it would trap.
  if (modulus == -1) return 0;
  int64_t r = static_cast<int64_t>(sum) % modulus;
  if (r != 0 && (r < 0) != (modulus < 0)) r += modulus;
  return r;
}

// Even-parity bit of a list: the count of non-zero values, modulo 2.
// Returns: 1 when an odd number of values are non-zero, else 0.
int64_t parity_bit(const std::vector<int64_t>& values) {
  uint64_t set = 0;
  for (int64_t v : values) set += v != 0;
  return static_cast<int64_t>(set & 1);
}

// Internet checksum (RFC 1071) of a byte list (each Int's low 8 bits): big-endian 16-bit words
// summed with end-around carry, an odd last byte padded with zero, then complemented.
// Returns: the 16-bit checksum, 0 to 65,535 (65,535 for an empty list).
//
// Words are summed whole and folded once at the end (at most 2^48 words could reach the top bits of
// the sum).
int64_t internet_checksum(const std::vector<int64_t>& bytes) {
  uint64_t sum = 0;
  const std::size_t n = bytes.size();
  std::size_t i = 0;
#ifdef VORN_CHECKSUM_AVX2
  if (use_avx2()) {
    i = n & ~std::size_t{1};
    sum = word_sum(bytes, i);
  }
#endif
  for (; i + 1 < n; i += 2) sum += (byte_of(bytes[i]) << 8) | byte_of(bytes[i + 1]);
  if (i < n) sum += byte_of(bytes[i]) << 8;
  while (sum > 0xFFFF) sum = (sum >> 16) + (sum & 0xFFFF);
  return static_cast<int64_t>(~sum & 0xFFFF);
}

// Validates a digit list by the Verhoeff (dihedral group D5) algorithm, the last digit being the
// check digit; a value outside 0..8 is read as 9. An empty list answers false.
// Returns: true when the Verhoeff check passes.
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
