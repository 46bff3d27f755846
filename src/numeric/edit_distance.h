// Edit distances of two byte strings by bit vectors (Myers' algorithm in
// Hyyro's formulation, in 64-bit blocks for texts longer than a word): the
// shorter text is the pattern, one bit a byte, and the longer is walked one
// byte at a time. The counts equal the full table's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorn::numeric {

// Levenshtein distance over bytes: insertions, deletions and substitutions
// of one byte, each one edit.
std::size_t levenshtein_distance(std::string_view a, std::string_view b);

// Restricted Damerau-Levenshtein (optimal string alignment) over bytes: an
// adjacent swap is one edit besides, and a swapped pair is never edited again.
std::size_t optimal_alignment_distance(std::string_view a, std::string_view b);

// The same two distances over sequences of symbols (the characters of
// numeric/utf8_text.h, say), each symbol one position: the bit vectors are
// those of the byte forms, over p's distinct symbols renumbered, whose
// renumbering each call pays itself (a search step for each symbol of the
// two sequences, and the masks' words). Equal to the byte forms on two
// sequences of byte values.
std::size_t levenshtein_distance_symbols(std::span<const uint32_t> a, std::span<const uint32_t> b);
std::size_t optimal_alignment_distance_symbols(std::span<const uint32_t> a, std::span<const uint32_t> b);

// Block steps either distance takes at most for texts of m and n bytes:
// a 64-bit word of the shorter text's bit vector for each byte of the longer.
// Each step is a dozen word operations; a step of the swap variant a few more.
// Callers pay them before the walk, guard::kFewOps each; the walk reports
// them as it goes (guard::settle_paid), so the CPU backstop sees it run.
inline uint64_t edit_distance_steps(std::size_t m, std::size_t n) {
  const std::size_t shorter = m < n ? m : n, longer = m < n ? n : m;
  return static_cast<uint64_t>((shorter + 63) / 64) * static_cast<uint64_t>(longer);
}

// Two spans without the prefix and suffix they share, dropped from both:
// they take no edit in some optimal alignment, and some longest common
// subsequence takes them whole. Answers the length dropped from each.
template <class Seq>
std::size_t drop_common_ends(Seq& a, Seq& b) {
  std::size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  a = a.subspan(k);
  b = b.subspan(k);
  std::size_t e = 0;
  while (e < a.size() && e < b.size() && a[a.size() - 1 - e] == b[b.size() - 1 - e]) ++e;
  a = a.first(a.size() - e);
  b = b.first(b.size() - e);
  return k + e;
}

}  // namespace vorn::numeric
