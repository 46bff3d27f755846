// Module text.fuzzy: string similarity by characters (edit distance, Jaro,
// Jaro-Winkler, Hamming, longest common subsequence). A character is one
// UTF-8 code point, and each byte of ill-formed text that begins no
// well-formed character is a character of its own (numeric/utf8_text.h).
// Two ASCII strings take the byte routines, whose answers are the same.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/common_subsequence.h"
#include "numeric/edit_distance.h"
#include "numeric/utf8_text.h"
#include "core/rtmath.h"

namespace vorn::lib::text::fuzzy {

namespace {

using Symbols = std::vector<uint32_t>;

// Whether a or b holds a byte past ASCII; then x and y are their characters.
bool as_characters(const std::string& a, const std::string& b, Symbols& x, Symbols& y) {
  if (numeric::is_ascii(a) && numeric::is_ascii(b)) return false;
  x = numeric::char_symbols(a);
  y = numeric::char_symbols(b);
  return true;
}

std::size_t char_distance(const Symbols& x, const Symbols& y) {
  guard::charge(numeric::edit_distance_steps(x.size(), y.size()), guard::kFewOps);  // a block step, about 3 ns
  return numeric::levenshtein_distance_symbols(x, y);
}

// Jaro over two sequences of values below `alphabet` (b's; a value of a
// equal to it is one that b lacks).
template <class T>
double jaro(std::span<const T> a, std::span<const T> b, std::size_t alphabet) {
  const std::size_t m = a.size(), n = b.size();
  if (m == 0 && n == 0) return 1.0;
  if (m == 0 || n == 0) return 0.0;
  const std::size_t half = std::max(m, n) / 2;
  const std::size_t w = half > 0 ? half - 1 : 0;
  // Each value of a takes the first value of b in its window that is equal
  // and not yet taken. The positions of b that one value takes are taken in
  // order (the windows only move right), so b's positions are grouped by
  // value and each value keeps a cursor: a position it passes is below every
  // window to come or taken. Every position is passed once and every value
  // of a looks once, where a scan of the window read up to w values: 3-5 ns a
  // value of the two strings measured on a loaded machine (twice a dependent
  // add there), placing the positions and the count of transpositions
  // included.
  guard::charge(m + n, guard::kFewOps);
  std::vector<std::size_t> first(alphabet + 2, 0);
  for (const T v : b) ++first[static_cast<std::size_t>(v) + 1];
  for (std::size_t v = 0; v <= alphabet; ++v) first[v + 1] += first[v];
  std::vector<std::size_t> cursor(first.begin(), first.end() - 1);
  // (A string of a request is shorter than its 32-bit frame length.)
  std::vector<uint32_t> at(n);
  for (std::size_t j = 0; j < n; ++j) at[cursor[static_cast<std::size_t>(b[j])]++] = static_cast<uint32_t>(j);
  std::copy(first.begin(), first.end() - 1, cursor.begin());
  std::vector<char> fa(m, 0), fb(n, 0);
  std::size_t c = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t lo = i > w ? i - w : 0;
    const std::size_t hi = std::min(i + w + 1, n);
    const auto v = static_cast<std::size_t>(a[i]);
    std::size_t& k = cursor[v];
    const std::size_t end = first[v + 1];
    while (k < end && at[k] < lo) ++k;
    if (k < end && at[k] < hi) {
      fa[i] = fb[at[k]] = 1;
      ++c;
      ++k;
    }
  }
  if (c == 0) return 0.0;
  std::size_t k = 0, count = 0;
  for (std::size_t i = 0; i < m; ++i) {
    if (!fa[i]) continue;
    while (!fb[k]) ++k;
    if (a[i] != b[k]) ++count;
    ++k;
  }
  const double t = static_cast<double>(count) * 0.5;
  const double cd = static_cast<double>(c);
  return (cd / static_cast<double>(m) + cd / static_cast<double>(n) + (cd - t) / cd) / 3.0;
}

std::span<const unsigned char> bytes_of(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Jaro over characters: b's distinct characters numbered in order, a's by
// a search among them (a sort and a search a character, paid here).
double char_jaro(const Symbols& x, const Symbols& y) {
  guard::charge(x.size() + y.size(), guard::kFormula);
  Symbols values = y;
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  const auto number = [&values](const Symbols& s) {
    Symbols out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto it = std::lower_bound(values.begin(), values.end(), s[i]);
      out[i] = static_cast<uint32_t>(it != values.end() && *it == s[i] ? it - values.begin() : values.size());
    }
    return out;
  };
  const Symbols a = number(x), b = number(y);
  return jaro<uint32_t>(a, b, values.size());
}

// The length of the longest common subsequence, by bit vectors: a 64-bit
// word of the shorter sequence's vector for each element of the longer,
// paid before the walk (about 1 ns a step).
int64_t lcs_length(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return 0;
  guard::charge(numeric::edit_distance_steps(a.size(), b.size()), guard::kFewOps);
  return static_cast<int64_t>(numeric::common_subsequence_length(a, b));
}

int64_t lcs_length(const Symbols& a, const Symbols& b) {
  if (a.empty() || b.empty()) return 0;
  guard::charge(numeric::edit_distance_steps(a.size(), b.size()), guard::kFewOps);
  return static_cast<int64_t>(numeric::common_subsequence_length_symbols(a, b));
}

}  // namespace

// Edit distance between two strings by characters: the fewest insertions, deletions and substitutions of one
// character, each costing 1, that turn a into b (no transpositions). A character is a UTF-8 code point ("café"
// and "cafe" are 1 apart); in ill-formed text each byte that begins no well-formed character counts as one
// character, equal only to the same stray byte.
// Returns: the distance, from 0 (equal) to the longer string's length in characters.
int64_t levenshtein_distance(const std::string& a, const std::string& b) {
  Symbols x, y;
  if (as_characters(a, b, x, y)) return static_cast<int64_t>(char_distance(x, y));
  guard::charge(numeric::edit_distance_steps(a.size(), b.size()), guard::kFewOps);  // a block step, about 3 ns
  return static_cast<int64_t>(numeric::levenshtein_distance(a, b));
}

// Levenshtein similarity scaled to [0, 1]: 1 - distance / max(len(a), len(b)), distance and lengths in
// characters as in `text.fuzzy.levenshtein_distance`. Two empty strings give 1.0.
// Returns: the similarity, 1.0 for equal strings and 0.0 when every position must change.
double normalized_levenshtein(const std::string& a, const std::string& b) {
  if (a.empty() && b.empty()) return 1.0;
  Symbols x, y;
  if (as_characters(a, b, x, y))
    return 1.0 - static_cast<double>(char_distance(x, y)) / static_cast<double>(std::max(x.size(), y.size()));
  const double d = static_cast<double>(levenshtein_distance(a, b));
  return 1.0 - d / static_cast<double>(std::max(a.size(), b.size()));
}

// Jaro similarity by characters (as `text.fuzzy.levenshtein_distance` counts them): characters match when
// equal and at most max(len(a), len(b)) / 2 - 1 positions apart (each character of b matched once), and with c
// matches and t half the matched characters out of order the score is (c / len(a) + c / len(b) + (c - t) / c) /
// 3. Two empty strings give 1.0; one empty string, or no match, gives 0.0.
// Returns: the similarity in [0, 1].
double jaro_similarity(const std::string& a, const std::string& b) {
  Symbols x, y;
  if (as_characters(a, b, x, y)) return char_jaro(x, y);
  return jaro<unsigned char>(bytes_of(a), bytes_of(b), 256);
}

// Jaro-Winkler similarity: the Jaro score j of `text.fuzzy.jaro_similarity` raised for a common prefix, j + l
// * scale * (1 - j), where l is the number of leading characters a and b share, at most 4. The scale is not
// clamped: past 0.25 the score can exceed 1.
// Returns: the similarity, in [0, 1] for a scale in [0, 0.25].
double jaro_winkler_similarity(const std::string& a, const std::string& b, double scale) {
  Symbols x, y;
  if (as_characters(a, b, x, y)) {
    const double j = char_jaro(x, y);
    const std::size_t limit = std::min<std::size_t>({4, x.size(), y.size()});
    std::size_t l = 0;
    while (l < limit && x[l] == y[l]) ++l;
    return rt::fma(static_cast<double>(l) * scale, 1.0 - j, j);
  }
  const double j = jaro_similarity(a, b);
  const std::size_t limit = std::min<std::size_t>({4, a.size(), b.size()});
  std::size_t l = 0;
  while (l < limit && a[l] == b[l]) ++l;
  return rt::fma(static_cast<double>(l) * scale, 1.0 - j, j);
}

// Counts the positions at which two strings of the same length in characters (as
// `text.fuzzy.levenshtein_distance` counts them) hold different characters. Strings of different lengths are
// refused, naming both lengths.
// Returns: the number of differing positions.
int64_t hamming_distance(const std::string& a, const std::string& b) {
  Symbols x, y;
  const bool chars = as_characters(a, b, x, y);
  const std::size_t m = chars ? x.size() : a.size(), n = chars ? y.size() : b.size();
  if (m != n)
    fail("hamming_distance: a and b must have the same length in characters, got " + std::to_string(m) + " and " +
         std::to_string(n));
  int64_t d = 0;
  for (std::size_t i = 0; i < m; ++i) d += (chars ? x[i] != y[i] : a[i] != b[i]) ? 1 : 0;
  return d;
}

// Length of the longest common subsequence of two strings by characters (as `text.fuzzy.levenshtein_distance`
// counts them: in the same order, not necessarily adjacent); an empty string gives 0.
// Returns: the length in characters.
int64_t longest_common_subsequence(const std::string& a, const std::string& b) {
  Symbols x, y;
  if (as_characters(a, b, x, y)) return lcs_length(x, y);
  return lcs_length(a, b);
}

// Similarity ratio from the longest common subsequence: 2 * LCS / (len(a) + len(b)), all in characters (as
// `text.fuzzy.levenshtein_distance` counts them). Two empty strings give 1.0, one empty string 0.0.
// Returns: the ratio in [0, 1].
double fuzzy_ratio(const std::string& a, const std::string& b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  Symbols x, y;
  if (as_characters(a, b, x, y)) {
    const auto l = static_cast<double>(lcs_length(x, y));
    return (l + l) / static_cast<double>(x.size() + y.size());
  }
  const auto l = static_cast<double>(longest_common_subsequence(a, b));
  return (l + l) / static_cast<double>(a.size() + b.size());
}

const Module& module() {
  static const Module m{"text.fuzzy",
                        {
                            fn("levenshtein_distance", &levenshtein_distance),
                            fn("jaro_similarity", &jaro_similarity),
                            fn("normalized_levenshtein", &normalized_levenshtein),
                            fn("jaro_winkler_similarity", &jaro_winkler_similarity, 0.1),
                            fn("hamming_distance", &hamming_distance),
                            fn("fuzzy_ratio", &fuzzy_ratio),
                            fn("longest_common_subsequence", &longest_common_subsequence),
                        }};
  return m;
}

}  // namespace vorn::lib::text::fuzzy
