/*
 * Produces the Philox-4x32-10 word stream and the draws built on it, from an explicit RandomState
 * or from the process-wide one. next_word hands out one buffered word at a time, and uniform and
 * normal are built on it. WordsAhead takes over a state, makes kAheadBlocks blocks per refill and
 * writes the position back when it ends. Both routes rest on one rule: the state's counter names
 * the next block to make, not the one in the buffer. The AVX2 and portable block makers must agree
 * word for word, since the CPU decides which one runs.
 */
#include "core/random_state.h"

#include <cmath>

#include "core/cpu_features.h"
#include "core/rtmath.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vorn::random {

namespace {

// The round multipliers and the key steps, shared by the scalar and the AVX2 rounds. Changing one
// changes every draw.
constexpr uint32_t kMul0 = 0xD2511F53u;
constexpr uint32_t kMul1 = 0xCD9E8D57u;
constexpr uint32_t kWeyl0 = 0x9E3779B9u;
constexpr uint32_t kWeyl1 = 0xBB67AE85u;

}  // namespace

std::array<uint32_t, 4> philox4x32_10(std::array<uint32_t, 4> c, uint64_t key) {
  uint32_t k0 = static_cast<uint32_t>(key);
  uint32_t k1 = static_cast<uint32_t>(key >> 32);
  for (int round = 0; round < 10; ++round) {
    // The key is stepped between rounds, so round 0 uses it as given and round 9 uses it stepped
    // nine times.
    if (round > 0) {
      k0 += kWeyl0;
      k1 += kWeyl1;
    }
    uint64_t p0 = uint64_t{kMul0} * c[0];
    uint64_t p1 = uint64_t{kMul1} * c[2];
    c = {static_cast<uint32_t>(p1 >> 32) ^ c[1] ^ k0, static_cast<uint32_t>(p1),
         static_cast<uint32_t>(p0 >> 32) ^ c[3] ^ k1, static_cast<uint32_t>(p0)};
  }
  return c;
}

namespace {

// Block by block through the scalar function; its word order is the one the vector path has to
// match.
void philox_blocks_portable(const std::array<uint32_t, 4>& counter, uint64_t key, uint32_t* out) {
  std::array<uint32_t, 4> c = counter;
  for (int i = 0; i < kAheadBlocks; ++i) {
    const std::array<uint32_t, 4> b = philox4x32_10(c, key);
    for (int j = 0; j < 4; ++j) out[4 * i + j] = b[static_cast<std::size_t>(j)];
    advance_counter(c);
  }
}

#if defined(__x86_64__)
// Eight blocks in the lanes of x0..x3 (lane i holds word 0..3 of block i).
struct Lanes8 {
  __m256i x0, x1, x2, x3;
};

// One round: the 32x32 -> 64 products of the even and of the odd lanes are
// taken apart and put back.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void philox_round8(Lanes8& x, __m256i key0, __m256i key1) {
  const __m256i m0 = _mm256_set1_epi64x(kMul0);
  const __m256i m1 = _mm256_set1_epi64x(kMul1);
  // mul_epu32 multiplies only the even 32-bit lanes, so the odd lanes are shifted down and
  // multiplied apart.
  const __m256i pe0 = _mm256_mul_epu32(x.x0, m0);
  const __m256i po0 = _mm256_mul_epu32(_mm256_srli_epi64(x.x0, 32), m0);
  const __m256i pe1 = _mm256_mul_epu32(x.x2, m1);
  const __m256i po1 = _mm256_mul_epu32(_mm256_srli_epi64(x.x2, 32), m1);
  // Mask 0xAA takes the odd lanes from the second operand. The odd products already have their
  // high halves there, so only the even ones are shifted; for the low halves it is the other way
  // round.
  const __m256i hi0 = _mm256_blend_epi32(_mm256_srli_epi64(pe0, 32), po0, 0xAA);
  const __m256i lo0 = _mm256_blend_epi32(pe0, _mm256_slli_epi64(po0, 32), 0xAA);
  const __m256i hi1 = _mm256_blend_epi32(_mm256_srli_epi64(pe1, 32), po1, 0xAA);
  const __m256i lo1 = _mm256_blend_epi32(pe1, _mm256_slli_epi64(po1, 32), 0xAA);
  // The order matters: x1 and x3 are read here before the low halves overwrite them.
  x.x0 = _mm256_xor_si256(_mm256_xor_si256(hi1, x.x1), key0);
  x.x1 = lo1;
  x.x2 = _mm256_xor_si256(_mm256_xor_si256(hi0, x.x3), key1);
  x.x3 = lo0;
}

// The eight blocks to out[0, 32) in block order.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void store_blocks8(const Lanes8& x, uint32_t* out) {
  // Blocks (0, 4), (1, 5), (2, 6), (3, 7) in the two halves of r0..r3.
  const __m256i a = _mm256_unpacklo_epi32(x.x0, x.x1);
  const __m256i b = _mm256_unpacklo_epi32(x.x2, x.x3);
  const __m256i c = _mm256_unpackhi_epi32(x.x0, x.x1);
  const __m256i d = _mm256_unpackhi_epi32(x.x2, x.x3);
  const __m256i r0 = _mm256_unpacklo_epi64(a, b);
  const __m256i r1 = _mm256_unpackhi_epi64(a, b);
  const __m256i r2 = _mm256_unpacklo_epi64(c, d);
  const __m256i r3 = _mm256_unpackhi_epi64(c, d);
  auto* o = reinterpret_cast<__m256i*>(out);
  // r0 holds blocks 0 and 4, r1 blocks 1 and 5. Selector 0x20 joins the low halves, blocks 0 and
  // 1, and 0x31 the high halves, blocks 4 and 5, so the stores run in block order.
  _mm256_storeu_si256(o + 0, _mm256_permute2x128_si256(r0, r1, 0x20));
  _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(r2, r3, 0x20));
  _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(r0, r1, 0x31));
  _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(r2, r3, 0x31));
}

// Sets of eight blocks, interleaved round by round.
[[gnu::target("avx2,fma")]] void philox_blocks_avx2(const std::array<uint32_t, 4>& counter, uint64_t key,
                                                    uint32_t* out) {
  constexpr int kSets = kAheadBlocks / 8;
  static_assert(kSets * 8 == kAheadBlocks);
  Lanes8 x[kSets];
  // The last counter adds 31, so a word 0 up to 0xffffffe0 ends at 0xffffffff at most without
  // wrapping.
  if (counter[0] <= 0xffffffffu - (kAheadBlocks - 1)) {
    // No carry out of word 0 within the counters.
    const __m256i c0 = _mm256_set1_epi32(static_cast<int>(counter[0]));
    const __m256i c1 = _mm256_set1_epi32(static_cast<int>(counter[1]));
    const __m256i c2 = _mm256_set1_epi32(static_cast<int>(counter[2]));
    const __m256i c3 = _mm256_set1_epi32(static_cast<int>(counter[3]));
    for (int k = 0; k < kSets; ++k) {
      const int b = 8 * k;
      x[k].x0 = _mm256_add_epi32(c0, _mm256_setr_epi32(b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7));
      x[k].x1 = c1;
      x[k].x2 = c2;
      x[k].x3 = c3;
    }
  } else {
    // Word 0 wraps somewhere in this batch, so each counter is stepped with its carry and laid out
    // by word for the loads below.
    alignas(32) uint32_t lanes[4][kAheadBlocks];
    std::array<uint32_t, 4> c = counter;
    for (int i = 0; i < kAheadBlocks; ++i) {
      for (int j = 0; j < 4; ++j) lanes[j][i] = c[static_cast<std::size_t>(j)];
      advance_counter(c);
    }
    for (int k = 0; k < kSets; ++k) {
      x[k].x0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[0] + 8 * k));
      x[k].x1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[1] + 8 * k));
      x[k].x2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[2] + 8 * k));
      x[k].x3 = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[3] + 8 * k));
    }
  }
  uint32_t k0 = static_cast<uint32_t>(key);
  uint32_t k1 = static_cast<uint32_t>(key >> 32);
  for (int round = 0; round < 10; ++round) {
    if (round > 0) {
      k0 += kWeyl0;
      k1 += kWeyl1;
    }
    const __m256i key0 = _mm256_set1_epi32(static_cast<int>(k0));
    const __m256i key1 = _mm256_set1_epi32(static_cast<int>(k1));
#pragma GCC unroll 8
    for (int k = 0; k < kSets; ++k) philox_round8(x[k], key0, key1);
  }
  for (int k = 0; k < kSets; ++k) store_blocks8(x[k], out + 32 * k);
}
#endif

}  // namespace

void philox4x32_10_blocks(std::array<uint32_t, 4> counter, uint64_t key, uint32_t* out) {
#if defined(__x86_64__)
  if (cpu::has_avx2_fma()) return philox_blocks_avx2(counter, key, out);
#endif
  philox_blocks_portable(counter, key, out);
}

// Called when all words held are used up, as it overwrites them. The first refill starts at the
// state's counter, which already names the block after the buffered one; later refills move first_
// on by a whole batch.
void WordsAhead::refill() {
  if (refilled_) {
    if (first_[0] <= 0xffffffffu - kAheadBlocks)
      first_[0] += kAheadBlocks;  // no carry
    else
      for (int i = 0; i < kAheadBlocks; ++i) advance_counter(first_);
  } else {
    first_ = s_.counter;
    refilled_ = true;
  }
  philox4x32_10_blocks(first_, s_.key, words_);
  pos_ = 0;
  end_ = 4 * kAheadBlocks;
}

// Before any refill the words came from the state's own buffer, so only next moves.
void WordsAhead::give_back() {
  if (!refilled_) {
    s_.next += pos_;
    return;
  }
  // pos_ >= 1: a refill is made for a word that is then taken.
  const int block = (pos_ - 1) / 4;
  // With pos_ = 6 the last word taken is in block 1: the counter moves two past first_, the buffer
  // gets words 4 to 7, and next is 2. With pos_ = 4 the block is 0 and next is 4, a used-up
  // buffer, just as next_word leaves it.
  std::array<uint32_t, 4> c = first_;
  for (int i = 0; i <= block; ++i) advance_counter(c);
  s_.counter = c;
  for (int j = 0; j < 4; ++j) s_.buffer[static_cast<std::size_t>(j)] = words_[4 * block + j];
  s_.next = pos_ - 4 * block;
}

// A negative seed becomes its value modulo 2^64. next = 4 makes the next draw build block 0
// instead of reading the zeroed buffer.
void reseed(RandomState& s, int64_t seed) {
  s.key = static_cast<uint64_t>(seed);
  s.counter = {};
  s.buffer = {};
  s.next = 4;
}

uint32_t next_word(RandomState& s) {
  if (s.next >= 4) {
    s.buffer = philox4x32_10(s.counter, s.key);
    // Advanced as soon as the block is made; WordsAhead::refill relies on this.
    advance_counter(s.counter);
    s.next = 0;
  }
  return s.buffer[static_cast<std::size_t>(s.next++)];
}

namespace {
// The state's words through next_word, with the runtime's ln.
struct StateWords {
  RandomState& s;
  uint32_t word() { return next_word(s); }
  static double ln(double x) { return rt::ln(x); }
};
}  // namespace

double uniform(RandomState& s) {
  StateWords w{s};
  return detail::uniform_of(w);
}

// Takes two words for u1 and two for u2. Each redraw of a zero u1 takes two more, after those of
// u2.
double normal(RandomState& s, double mean, double std) {
  StateWords w{s};
  return detail::normal_of(w, mean, std);
}

// Built on the first call and kept until the process ends. Draws from it take no lock.
RandomState& process_random_state() {
  static RandomState state;
  return state;
}

void reseed_random_state(int64_t seed) { reseed(process_random_state(), seed); }
uint32_t next_random_word() { return next_word(process_random_state()); }
double random_uniform() { return uniform(process_random_state()); }
double random_normal(double mean, double std) { return normal(process_random_state(), mean, std); }

int64_t random_index_below(int64_t n) {
  // Drawn before n is tested, so n <= 0 also uses two words and later draws do not depend on n.
  // With u = 0.75 and n = 10, x is 7.
  const double x = std::trunc(random_uniform() * static_cast<double>(n));
  if (n <= 0) return 0;
  // 0 <= x here, and x >= n catches every x that could not convert.
  if (x >= static_cast<double>(n)) return n - 1;
  const auto k = static_cast<int64_t>(x);
  return k >= n ? n - 1 : k;
}

}  // namespace vorn::random
