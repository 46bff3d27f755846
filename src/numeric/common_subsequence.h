// The length of the longest common subsequence of two byte strings, or of
// two symbol sequences, by bit vectors (Allison and Dix, in Hyyro's form):
// the shorter sequence is the pattern, one bit a position, and the longer
// is walked one symbol at a time, each step an and, an add with carry and
// an or per 64-bit word of the pattern. The length equals the full table's.
//
// Callers pay the block steps first, numeric::edit_distance_steps(m, n)
// (numeric/edit_distance.h) at guard::kFewOps each; the walk reports them as
// it goes (guard::settle_paid). The symbol form pays its own renumbering
// (a sort of the pattern and a search for each symbol) and checks the size
// of its masks, a word per distinct pattern symbol and 64 positions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorn::numeric {

std::size_t common_subsequence_length(std::string_view a, std::string_view b);
std::size_t common_subsequence_length_symbols(std::span<const uint32_t> a, std::span<const uint32_t> b);

}  // namespace vorn::numeric
