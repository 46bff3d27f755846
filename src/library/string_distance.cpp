// Module string_distance: byte-wise text comparisons. Texts are byte
// sequences; where a result is built from single bytes, a byte of 0x80 or
// more is written as the two-byte UTF-8 form of the code point it names.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "engines/profiling/edit_similarity.h"
#include "engines/profiling/string_distance.h"
#include "numeric/edit_distance.h"

namespace vorn::lib::string_distance {

namespace {

void append_byte_char(std::string& out, unsigned char b) {
  if (b < 0x80) {
    out.push_back(static_cast<char>(b));
  } else {
    out.push_back(static_cast<char>(0xC0 | (b >> 6)));
    out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
  }
}

unsigned char upper(unsigned char b) { return (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 32) : b; }

// Soundex digit of an upper-cased byte; '0' for vowels, Y and non-letters.
char soundex_code(unsigned char b) {
  switch (b) {
    case 'B': case 'F': case 'P': case 'V': return '1';
    case 'C': case 'G': case 'J': case 'K': case 'Q': case 'S': case 'X': case 'Z': return '2';
    case 'D': case 'T': return '3';
    case 'L': return '4';
    case 'M': case 'N': return '5';
    case 'R': return '6';
    default: return '0';
  }
}

}  // namespace

// Restricted Damerau-Levenshtein (optimal string alignment) distance between two texts over bytes:
// insertions, deletions, substitutions and swaps of two adjacent bytes, each costing 1, where a
// swapped pair is never edited again. Bytes compare exactly.
// Returns: the minimum number of edits; the other text's length when one is empty.
int64_t damerau_levenshtein(const std::string& a, const std::string& b) {
  const std::size_t m = a.size(), n = b.size();
  guard::charge(numeric::edit_distance_steps(m, n), guard::kFewOps);  // a block step, 4-5 ns
  return static_cast<int64_t>(numeric::optimal_alignment_distance(a, b));
}

// American Soundex code of a word: its first byte upper-cased, then the digits of the following
// letters (BFPV 1, CGJKQSXZ 2, DT 3, L 4, MN 5, R 6), with runs of the same digit written once,
// vowels and Y separating runs, H and W skipped without separating them, and non-letters treated as
// vowels; padded with zeros to four characters. The first byte is kept as it is even when it is not
// a letter.
// Returns: the four-character code (e.g. "R163" for "Robert"); "0000" for an empty text.
std::string soundex(const std::string& text) {
  if (text.empty()) return "0000";
  std::string out;
  const unsigned char first = upper(static_cast<unsigned char>(text[0]));
  append_byte_char(out, first);
  char prev = (first == 'H' || first == 'W') ? '0' : soundex_code(first);
  int written = 1;
  for (std::size_t i = 1; i < text.size() && written < 4; ++i) {
    const unsigned char c = upper(static_cast<unsigned char>(text[i]));
    if (c == 'H' || c == 'W') continue;
    const char code = soundex_code(c);
    if (code != prev && code != '0') {
      out.push_back(code);
      ++written;
    }
    prev = code;
  }
  for (; written < 4; ++written) out.push_back('0');
  return out;
}

// Normalised Levenshtein similarity over bytes: 1 - distance(a, b) / max(|a|, |b|), bytes compared
// exactly.
// Returns: the similarity, from 0.0 to 1.0; 1.0 for two empty texts and 0.0 when exactly one is
// empty.
double edit_similarity(const std::string& a, const std::string& b) {
  guard::charge(numeric::edit_distance_steps(a.size(), b.size()), guard::kFewOps);  // a block step, about 3 ns
  return profiling::edit_similarity(a, b);
}

// Counts the leading bytes two texts share, compared exactly (no case folding).
// Returns: the length in bytes of their longest common prefix; 0 when either is empty.
int64_t common_prefix_length(const std::string& a, const std::string& b) {
  const std::size_t k = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < k && a[i] == b[i]) ++i;
  return static_cast<int64_t>(i);
}

// Counts the trailing bytes two texts share, compared exactly (no case folding).
// Returns: the length in bytes of their longest common suffix; 0 when either is empty.
int64_t common_suffix_length(const std::string& a, const std::string& b) {
  const std::size_t m = a.size(), n = b.size(), k = std::min(m, n);
  std::size_t i = 0;
  while (i < k && a[m - 1 - i] == b[n - 1 - i]) ++i;
  return static_cast<int64_t>(i);
}

// Splits a text into its overlapping two-byte grams, one starting at every byte but the last. Bytes
// of 0x80 or more are written back as the two-byte UTF-8 form of the code point they name (so a
// multi-byte character is split into its bytes).
// Returns: the n - 1 bigrams in text order, duplicates kept; an empty list for a text shorter than
// 2 bytes.
std::vector<std::string> bigrams(const std::string& text) {
  // Two bytes in quotes each, one gram a byte past the first.
  const uint64_t grams = text.size() < 2 ? 0 : text.size() - 1;
  guard::check_result_text(guard::least_list_text(grams, 4));
  // Splitting and quoting took some 100 ns a gram; paid here at a few steps.
  guard::charge(grams, guard::kFewOps);
  guard::PaidPasses paid(guard::kFewOps);
  std::vector<std::string> out;
  for (const std::string& g : profiling::char_bigrams(text)) {
    paid.pass();
    std::string s;
    for (char c : g) append_byte_char(s, static_cast<unsigned char>(c));
    out.push_back(std::move(s));
  }
  return out;
}

// Sorensen-Dice similarity of the bigram multisets of two texts: 2 * shared bigrams / (bigrams of a
// + bigrams of b), each bigram matched at most as often as it occurs in both. Two texts shorter
// than 2 bytes score 1.0 if equal and 0.0 otherwise; one short text against a longer one scores
// 0.0.
// Returns: the similarity, from 0.0 to 1.0.
double dice_coefficient(const std::string& a, const std::string& b) { return profiling::dice_coefficient(a, b); }

// Szymkiewicz-Simpson overlap of the bigram multisets of two texts: shared bigrams / the smaller of
// the two bigram counts. Two texts shorter than 2 bytes score 1.0 if equal and 0.0 otherwise; one
// short text against a longer one scores 0.0.
// Returns: the overlap, from 0.0 to 1.0.
double overlap_coefficient(const std::string& a, const std::string& b) {
  const bool ea = a.size() < 2, eb = b.size() < 2;
  if (ea && eb) return a == b ? 1.0 : 0.0;
  if (ea || eb) return 0.0;
  // The shared bigrams over the fewer bigrams of the two texts.
  const std::size_t matches = profiling::bigram_matches(a, b);
  return static_cast<double>(matches) / static_cast<double>(std::min(a.size() - 1, b.size() - 1));
}

// Reverses a text byte by byte (not by character, so a multi-byte UTF-8 character is split); a byte
// of 0x80 or more is written as the two-byte UTF-8 form of the code point it names.
// Returns: the reversed text; empty for an empty text.
std::string string_reverse(const std::string& text) {
  guard::check_result_string(text.size());
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = text.size(); i-- > 0;) append_byte_char(out, static_cast<unsigned char>(text[i]));
  return out;
}

// Tests whether a text reads the same backwards, with spaces dropped and ASCII letters lowered;
// every other byte (punctuation, digits, non-ASCII bytes) takes part as it is.
// Returns: true for a palindrome; true for an empty or all-space text.
bool is_palindrome(const std::string& text) {
  std::string kept;
  for (char c : text) {
    if (c == ' ') continue;
    kept.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
  }
  const std::size_t k = kept.size();
  for (std::size_t i = 0; i < k / 2; ++i)
    if (kept[i] != kept[k - 1 - i]) return false;
  return true;
}

const Module& module() {
  static const Module m{"string_distance", {
      fn("damerau_levenshtein", &damerau_levenshtein),
      fn("soundex", &soundex),
      fn("edit_similarity", &edit_similarity),
      fn("common_prefix_length", &common_prefix_length),
      fn("common_suffix_length", &common_suffix_length),
      fn("bigrams", &bigrams),
      fn("dice_coefficient", &dice_coefficient),
      fn("overlap_coefficient", &overlap_coefficient),
      fn("string_reverse", &string_reverse),
      fn("is_palindrome", &is_palindrome),
  }};
  return m;
}

}  // namespace vorn::lib::string_distance
