// The process-wide random state: one counter-based Philox-4x32-10 stream
// from which every unseeded draw of the worker comes (simulation and
// decision engines, and library modules such as social_network).
//
// Invariants:
//   - A fresh process starts with key 0, counter 0 and an empty buffer, the
//     same state reseed(0) gives; only a request seed of 0 or more resets it.
//   - Words come four per Philox block, in the generator's output order; a
//     block is made when the buffer is used up, then the 128-bit counter
//     (word 0 least significant) advances by one.
//   - random_uniform takes exactly two words, random_normal at least four.
//     Callers rely on these counts: draw order is part of every result.
//   - The state is touched only by the thread that handles requests; parallel
//     kernels use generators of their own.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>

#include "core/rtmath_inline.h"

namespace vorn::random {

// One Philox-4x32-10 block: counter word 0 and key word 0 (the low half of
// key) first, outputs in the generator's order. (core/philox.h is the other
// generator of the tree, Philox-4x64-10 with 64-bit words: not this one.)
std::array<uint32_t, 4> philox4x32_10(std::array<uint32_t, 4> counter, uint64_t key);
// The blocks of counters c, c + 1, ..., c + kAheadBlocks - 1 (by the state's
// carry rule), block i in out[4i, 4i + 4): eight lanes at a time where AVX2
// runs.
inline constexpr int kAheadBlocks = 32;
void philox4x32_10_blocks(std::array<uint32_t, 4> counter, uint64_t key, uint32_t* out);
// counter + 1 as the state counts: word 0 least significant, carry on wrap.
inline void advance_counter(std::array<uint32_t, 4>& counter) {
  for (uint32_t& w : counter)
    if (++w != 0) break;
}

struct RandomState {
  uint64_t key = 0;
  std::array<uint32_t, 4> counter{};
  std::array<uint32_t, 4> buffer{};
  int next = 4;  // index of the next unread buffer word; 4 = used up
};

// Draws from an explicit state (the process-wide functions below use these).
void reseed(RandomState& s, int64_t seed);
uint32_t next_word(RandomState& s);
// ((a * 2^32 + b) >> 11) * 2^-53 from the next two words a, b: [0, 1 - 2^-53].
double uniform(RandomState& s);
// Box-Muller cosine branch: mean + (sqrt(-2 ln u1) * std) * cos(2 pi u2),
// u1 redrawn while it is 0; ln is the runtime's, cos the C library's.
double normal(RandomState& s, double mean, double std);

namespace detail {

constexpr double kTwoPi = 6.283185307179586;

// The uniform and normal rules over any source of the state's words (W has
// word() and a static ln): one body for RandomState and WordsAhead.
[[gnu::always_inline]] inline double unit_of(uint64_t a, uint64_t b) {
  return static_cast<double>(((a << 32) | b) >> 11) * 0x1p-53;
}

template <class W>
[[gnu::always_inline]] inline double uniform_of(W& w) {
  uint64_t a = w.word();
  uint64_t b = w.word();
  return unit_of(a, b);
}

// Box-Muller's two uniforms, u1 redrawn while it is 0.
template <class W>
[[gnu::always_inline]] inline void normal_uniforms(W& w, double& u1, double& u2) {
  u1 = uniform_of(w);
  u2 = uniform_of(w);
  while (!(u1 > 0)) u1 = uniform_of(w);
}

// The cosine branch from them, ln_u1 = ln(u1).
[[gnu::always_inline]] inline double box_muller(double mean, double std, double ln_u1, double u2) {
  double r = std::sqrt(-2.0 * ln_u1);
  return mean + (r * std) * std::cos(kTwoPi * u2);
}

// L::ln is the ln taken (W's own unless named).
template <class W, class L = W>
[[gnu::always_inline]] inline double normal_of(W& w, double mean, double std) {
  double u1, u2;
  normal_uniforms(w, u1, u2);
  return box_muller(mean, std, L::ln(u1), u2);
}

// The runtime's ln as the call: rt::ln runs its body built for FMA where the
// CPU has it.
struct RuntimeLn {
  static double ln(double x) { return rt::ln(x); }
};

}  // namespace detail

// The words of a state taken kAheadBlocks blocks ahead, for loops that draw
// many:
// the same words in the same order as next_word gives them. While it is
// alive nothing else may draw from the state; when it goes, the state is
// left exactly as next_word would have left it after the words taken (the
// blocks made but not reached are dropped).
class WordsAhead {
 public:
  explicit WordsAhead(RandomState& s) : s_(s) {
    for (int i = s.next; i < 4; ++i) words_[end_++] = s.buffer[static_cast<std::size_t>(i)];
  }
  ~WordsAhead() { give_back(); }
  WordsAhead(const WordsAhead&) = delete;
  WordsAhead& operator=(const WordsAhead&) = delete;

  [[gnu::always_inline]] uint32_t word() {
    if (pos_ == end_) refill();
    return words_[pos_++];
  }
  [[gnu::always_inline]] double uniform() {
    if (end_ - pos_ < 2) return detail::uniform_of(*this);
    const uint32_t a = words_[pos_];
    const uint32_t b = words_[pos_ + 1];
    pos_ += 2;
    return detail::unit_of(a, b);
  }
  // kInlineLn: rt::ln's body inlined, for code built for FMA, where its fused
  // steps are the instruction; else the call to rt::ln. The same bits.
  template <bool kInlineLn = true>
  [[gnu::always_inline]] double normal(double mean, double std) {
    if constexpr (kInlineLn)
      return detail::normal_of(*this, mean, std);
    else
      return detail::normal_of<WordsAhead, detail::RuntimeLn>(*this, mean, std);
  }
  // The runtime's ln (rt::ln's body, inlined).
  [[gnu::always_inline]] static double ln(double x) { return rt::detail::ln_inline(x); }

 private:
  void refill();
  void give_back();

  RandomState& s_;
  std::array<uint32_t, 4> first_{};  // counter of words_[0, 4) once refilled
  bool refilled_ = false;
  int pos_ = 0;
  int end_ = 0;
  alignas(32) uint32_t words_[4 * kAheadBlocks];
};

// The one process-wide state.
RandomState& process_random_state();
void reseed_random_state(int64_t seed);
uint32_t next_random_word();
double random_uniform();
double random_normal(double mean, double std);
// k = trunc(u * n) from one uniform (two words), then n - 1 when k >= n and
// 0 when k < 0: an index in [0, n) for n >= 1, and 0 for n <= 0.
int64_t random_index_below(int64_t n);

}  // namespace vorn::random
