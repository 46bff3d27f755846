// Keyed Philox-4x64-10 words: every random word is a pure function of its
// address, so a module can draw any word of any stream in any order.
//
// Address layout: key (seed, family); counter
//   c0 = scenario
//   c1 = stream | (dim0 << 32) | (dim1 << 16)   (or-ed, never added)
//   c2 = position >> 2,  c3 = 0
// and the word returned is lane position & 3 of that block.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace vorn::philox {

using Block = std::array<uint64_t, 4>;

// Philox4x64 with 10 rounds, as published with Random123.
Block philox4x64_10(Block counter, uint64_t k0, uint64_t k1);

uint64_t philox4x64_10_word(uint64_t seed, uint64_t family, uint64_t scenario, uint64_t dim0, uint64_t dim1,
                            uint64_t stream, uint64_t position);

// Top 53 bits of a word as a Float64 in [0, 1).
inline double word_to_unit(uint64_t w) { return static_cast<double>(w >> 11) * 0x1p-53; }

// Fisher-Yates from the end over positions offset, offset + 1, ... of
// stream `stream` under key (seed, 0). n <= 0 gives the empty list.
std::vector<int64_t> keyed_permutation(int64_t n, uint64_t seed, uint64_t stream, uint64_t offset);

}  // namespace vorn::philox
