// Module string_distance: text comparisons by characters. A character is a
// UTF-8 code point, and each byte of ill-formed text that begins no
// well-formed character is a character of its own (numeric/utf8_text.h);
// where a result is built from characters, such a byte b is written as the
// two-byte UTF-8 form of the code point b names (U+0080 to U+00FF). Two ASCII
// texts take the byte routines, whose answers are the same.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/utf8.h"
#include "core/work_meter.h"
#include "engines/profiling/edit_similarity.h"
#include "engines/profiling/string_distance.h"
#include "numeric/edit_distance.h"
#include "numeric/utf8_reverse.h"
#include "numeric/utf8_text.h"

namespace vorn::lib::string_distance {

namespace {

using Symbols = std::vector<uint32_t>;

void append_byte_char(std::string& out, unsigned char b) {
  if (b < 0x80) {
    out.push_back(static_cast<char>(b));
  } else {
    out.push_back(static_cast<char>(0xC0 | (b >> 6)));
    out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
  }
}

// The character of `len` bytes at text[at]: a well-formed one as it is, a
// stray byte as the code point it names.
void append_char(std::string& out, std::string_view text, std::size_t at, std::size_t len) {
  if (len == 1) append_byte_char(out, static_cast<unsigned char>(text[at]));
  else out.append(text, at, len);
}

bool both_ascii(std::string_view a, std::string_view b) { return numeric::is_ascii(a) && numeric::is_ascii(b); }

// Whether characters k of a (offsets oa) and l of b (offsets ob) are equal.
bool same_char(std::string_view a, const std::vector<std::size_t>& oa, std::size_t k, std::string_view b,
               const std::vector<std::size_t>& ob, std::size_t l) {
  return a.substr(oa[k], oa[k + 1] - oa[k]) == b.substr(ob[l], ob[l + 1] - ob[l]);
}

// The bigrams of a character sequence, each pair of symbols as one code,
// sorted.
std::vector<uint64_t> bigram_codes(const Symbols& s) {
  std::vector<uint64_t> out;
  for (std::size_t i = 1; i < s.size(); ++i) out.push_back(uint64_t{s[i - 1]} << 32 | s[i]);
  std::sort(out.begin(), out.end());
  return out;
}

// Dice (or, with overlap, Szymkiewicz-Simpson) over the character-bigram
// multisets of a and b, with the rules for texts shorter than 2 characters.
// Both code lists are sorted: some k log k comparisons of k codes, a few
// steps each.
double char_bigram_score(std::string_view a, std::string_view b, bool overlap) {
  const Symbols x = numeric::char_symbols(a), y = numeric::char_symbols(b);
  const bool ex = x.size() < 2, ey = y.size() < 2;
  if (ex && ey) return x == y ? 1.0 : 0.0;
  if (ex || ey) return 0.0;
  auto sort = [](uint64_t n) { return n * static_cast<uint64_t>(std::bit_width(n)); };
  guard::charge(sort(x.size() - 1) + sort(y.size() - 1), guard::kFewOps);
  const std::vector<uint64_t> ca = bigram_codes(x), cb = bigram_codes(y);
  std::vector<uint64_t> shared;
  std::set_intersection(ca.begin(), ca.end(), cb.begin(), cb.end(), std::back_inserter(shared));
  const auto m = static_cast<double>(shared.size());
  if (overlap) return m / static_cast<double>(std::min(x.size(), y.size()) - 1);
  return 2.0 * m / static_cast<double>(x.size() - 1 + y.size() - 1);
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

// Restricted Damerau-Levenshtein (optimal string alignment) distance between two texts by characters:
// insertions, deletions, substitutions and swaps of two adjacent characters, each costing 1, where a swapped
// pair is never edited again. Characters compare exactly.
// Returns: the minimum number of edits; the other text's length in characters when one is empty.
int64_t damerau_levenshtein(const std::string& a, const std::string& b) {
  if (!both_ascii(a, b)) {
    const Symbols x = numeric::char_symbols(a), y = numeric::char_symbols(b);
    guard::charge(numeric::edit_distance_steps(x.size(), y.size()), guard::kFewOps);  // a block step, 4-5 ns
    return static_cast<int64_t>(numeric::optimal_alignment_distance_symbols(x, y));
  }
  const std::size_t m = a.size(), n = b.size();
  guard::charge(numeric::edit_distance_steps(m, n), guard::kFewOps);  // a block step, 4-5 ns
  return static_cast<int64_t>(numeric::optimal_alignment_distance(a, b));
}

// American Soundex code of a word: its first character, an ASCII letter upper-cased, then the digits of the
// following letters (BFPV 1, CGJKQSXZ 2, DT 3, L 4, MN 5, R 6), with runs of the same digit written once,
// vowels and Y separating runs, H and W skipped without separating them, and non-letters (non-ASCII
// characters among them) treated as vowels; padded with zeros to four characters. The first character is
// kept as it is even when it is not a letter.
// Returns: the four-character code (e.g. "R163" for "Robert"); "0000" for an empty text.
std::string soundex(const std::string& text) {
  if (text.empty()) return "0000";
  std::string out;
  const unsigned char first = upper(static_cast<unsigned char>(text[0]));
  const std::size_t lead = numeric::char_bytes(text, 0);
  if (lead == 1) append_byte_char(out, first);
  else append_char(out, text, 0, lead);
  char prev = (first == 'H' || first == 'W') ? '0' : soundex_code(first);
  int written = 1;
  for (std::size_t i = lead; i < text.size() && written < 4; ++i) {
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

// Normalised Levenshtein similarity by characters: 1 - distance(a, b) / max(|a|, |b|), characters compared
// exactly and lengths counted in characters.
// Returns: the similarity, from 0.0 to 1.0; 1.0 for two empty texts and 0.0 when exactly one is
// empty.
double edit_similarity(const std::string& a, const std::string& b) {
  if (!both_ascii(a, b)) {
    const Symbols x = numeric::char_symbols(a), y = numeric::char_symbols(b);
    guard::charge(numeric::edit_distance_steps(x.size(), y.size()), guard::kFewOps);  // a block step, about 3 ns
    const std::size_t d = numeric::levenshtein_distance_symbols(x, y);
    return 1.0 - static_cast<double>(d) / static_cast<double>(std::max(x.size(), y.size()));
  }
  guard::charge(numeric::edit_distance_steps(a.size(), b.size()), guard::kFewOps);  // a block step, about 3 ns
  return profiling::edit_similarity(a, b);
}

// Counts the leading characters two texts share, compared exactly (no case folding).
// Returns: the length in characters of their longest common prefix; 0 when either is empty.
int64_t common_prefix_length(const std::string& a, const std::string& b) {
  if (!both_ascii(a, b)) return static_cast<int64_t>(numeric::common_prefix_chars(a, b));
  const std::size_t k = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < k && a[i] == b[i]) ++i;
  return static_cast<int64_t>(i);
}

// Counts the trailing characters two texts share, compared exactly (no case folding).
// Returns: the length in characters of their longest common suffix; 0 when either is empty.
int64_t common_suffix_length(const std::string& a, const std::string& b) {
  if (!both_ascii(a, b)) {
    const std::vector<std::size_t> oa = numeric::char_offsets(a), ob = numeric::char_offsets(b);
    const std::size_t m = oa.size() - 1, n = ob.size() - 1;
    std::size_t i = 0;
    while (i < m && i < n && same_char(a, oa, m - 1 - i, b, ob, n - 1 - i)) ++i;
    return static_cast<int64_t>(i);
  }
  const std::size_t m = a.size(), n = b.size(), k = std::min(m, n);
  std::size_t i = 0;
  while (i < k && a[m - 1 - i] == b[n - 1 - i]) ++i;
  return static_cast<int64_t>(i);
}

// Splits a text into its overlapping two-character grams, one starting at every character but the last, each
// character written as it is (a stray byte of ill-formed text as the code point it names).
// Returns: the n - 1 bigrams of a text of n characters in text order, duplicates kept; an empty list for a
// text shorter than 2 characters.
std::vector<std::string> bigrams(const std::string& text) {
  if (!numeric::is_ascii(text)) {
    const std::vector<std::size_t> at = numeric::char_offsets(text);
    const uint64_t grams = at.size() < 3 ? 0 : at.size() - 2;
    // Two characters in quotes each, a gram a character past the first.
    guard::check_result_text(guard::least_list_text(grams, 4));
    guard::charge(grams, guard::kFewOps);
    std::vector<std::string> out;
    out.reserve(grams);
    for (std::size_t k = 0; k < grams; ++k) {
      std::string g;
      append_char(g, text, at[k], at[k + 1] - at[k]);
      append_char(g, text, at[k + 1], at[k + 2] - at[k + 1]);
      out.push_back(std::move(g));
    }
    return out;
  }
  // Two bytes in quotes each, one gram a byte past the first.
  const uint64_t grams = text.size() < 2 ? 0 : text.size() - 1;
  guard::check_result_text(guard::least_list_text(grams, 4));
  // Splitting and quoting took some 100 ns a gram; paid here at a few steps.
  guard::charge(grams, guard::kFewOps);
  guard::PaidPasses paid(guard::kFewOps);
  std::vector<std::string> out;
  for (const std::string& g : profiling::char_bigrams(text)) {
    paid.pass();
    out.push_back(g);
  }
  return out;
}

// Sorensen-Dice similarity of the character-bigram multisets of two texts (as `string_distance.bigrams`): 2 *
// shared bigrams / (bigrams of a + bigrams of b), each bigram matched at most as often as it occurs in both.
// Two texts shorter than 2 characters score 1.0 if equal and 0.0 otherwise; one short text against a longer
// one scores 0.0.
// Returns: the similarity, from 0.0 to 1.0.
double dice_coefficient(const std::string& a, const std::string& b) {
  if (!both_ascii(a, b)) return char_bigram_score(a, b, false);
  guard::charge(profiling::dice_coefficient_steps(a.size(), b.size()));
  return profiling::dice_coefficient(a, b);
}

// Szymkiewicz-Simpson overlap of the character-bigram multisets of two texts (as `string_distance.bigrams`):
// shared bigrams / the smaller of the two bigram counts. Two texts shorter than 2 characters score 1.0 if
// equal and 0.0 otherwise; one short text against a longer one scores 0.0.
// Returns: the overlap, from 0.0 to 1.0.
double overlap_coefficient(const std::string& a, const std::string& b) {
  if (!both_ascii(a, b)) return char_bigram_score(a, b, true);
  const bool ea = a.size() < 2, eb = b.size() < 2;
  if (ea && eb) return a == b ? 1.0 : 0.0;
  if (ea || eb) return 0.0;
  // The shared bigrams over the fewer bigrams of the two texts.
  guard::charge(profiling::dice_coefficient_steps(a.size(), b.size()));
  const std::size_t matches = profiling::bigram_matches(a, b);
  return static_cast<double>(matches) / static_cast<double>(std::min(a.size() - 1, b.size() - 1));
}

// Reverses a text character by character (each multi-byte UTF-8 character keeps its bytes in order); a stray
// byte of ill-formed text is one character, written as the code point it names.
// Returns: the reversed text; empty for an empty text.
std::string string_reverse(const std::string& text) {
  guard::check_result_string(text.size());
  if (utf8::valid(text)) {
    guard::charge(text.size(), guard::kOp);
    return numeric::reverse_valid_utf8(text);
  }
  // Ill-formed text: its stray bytes grow to two each.
  std::string out;
  out.reserve(text.size());
  const std::vector<std::size_t> at = numeric::char_offsets(text);
  for (std::size_t k = at.size() - 1; k-- > 0;) append_char(out, text, at[k], at[k + 1] - at[k]);
  return out;
}

// Tests whether a text reads the same backwards by characters, with spaces dropped and ASCII letters
// lowered; every other character (punctuation, digits, non-ASCII letters) takes part as it is.
// Returns: true for a palindrome; true for an empty or all-space text.
bool is_palindrome(const std::string& text) {
  if (!numeric::is_ascii(text)) {
    Symbols kept;
    for (const uint32_t c : numeric::char_symbols(text)) {
      if (c == ' ') continue;
      kept.push_back((c >= 'A' && c <= 'Z') ? c + 32 : c);
    }
    return std::equal(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2), kept.rbegin());
  }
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
