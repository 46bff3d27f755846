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
#include <cstdint>

namespace vorn::random {

// One Philox-4x32-10 block: counter word 0 and key word 0 (the low half of
// key) first, outputs in the generator's order.
std::array<uint32_t, 4> philox4x32_10(std::array<uint32_t, 4> counter, uint64_t key);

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
