// Module text.fuzzy: byte-wise string similarity (edit distance, Jaro,
// Jaro-Winkler, Hamming, longest common subsequence).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/edit_distance.h"
#include "core/rtmath.h"

namespace vorn::lib::text::fuzzy {

// Edit distance between two byte strings: the fewest single-byte insertions, deletions and substitutions,
// each costing 1, that turn a into b (no transpositions; a multi-byte UTF-8 character counts as several
// bytes).
// Returns: the distance, from 0 (equal) to max(len(a), len(b)).
int64_t levenshtein_distance(const std::string& a, const std::string& b) {
  guard::charge(numeric::edit_distance_steps(a.size(), b.size()), guard::kFewOps);  // a block step, about 3 ns
  return static_cast<int64_t>(numeric::levenshtein_distance(a, b));
}

// Levenshtein similarity scaled to [0, 1]: 1 - distance / max(len(a), len(b)), lengths in bytes. Two empty
// strings give 1.0.
// Returns: the similarity, 1.0 for equal strings and 0.0 when every position must change.
double normalized_levenshtein(const std::string& a, const std::string& b) {
  if (a.empty() && b.empty()) return 1.0;
  const double d = static_cast<double>(levenshtein_distance(a, b));
  return 1.0 - d / static_cast<double>(std::max(a.size(), b.size()));
}

// Jaro similarity over bytes: bytes match when equal and at most max(len(a), len(b)) / 2 - 1 positions apart
// (each byte of b matched once), and with c matches and t half the matched bytes out of order the score is (c
// / len(a) + c / len(b) + (c - t) / c) / 3. Two empty strings give 1.0; one empty string, or no match, gives
// 0.0.
// Returns: the similarity in [0, 1].
double jaro_similarity(const std::string& a, const std::string& b) {
  const std::size_t m = a.size(), n = b.size();
  if (m == 0 && n == 0) return 1.0;
  if (m == 0 || n == 0) return 0.0;
  const std::size_t half = std::max(m, n) / 2;
  const std::size_t w = half > 0 ? half - 1 : 0;
  // Each byte of a takes the first byte of b in its window that is equal and
  // not yet taken. The bytes of b that one value takes are taken in order
  // (the windows only move right), so b's positions are grouped by value and
  // each value keeps a cursor: a position it passes is below every window to
  // come or taken. Every position is passed once and every byte of a looks
  // once, where a scan of the window read up to w bytes: 3-5 ns a byte of
  // the two strings measured on a loaded machine (twice a dependent add
  // there), placing the positions and the count of transpositions included.
  guard::charge(m + n, guard::kFewOps);
  std::array<std::size_t, 257> first{};
  for (const char ch : b) ++first[static_cast<unsigned char>(ch) + 1];
  for (std::size_t v = 0; v < 256; ++v) first[v + 1] += first[v];
  std::array<std::size_t, 256> cursor{};
  std::copy_n(first.begin(), 256, cursor.begin());
  // (A string of a request is shorter than its 32-bit frame length.)
  std::vector<uint32_t> at(n);
  for (std::size_t j = 0; j < n; ++j) at[cursor[static_cast<unsigned char>(b[j])]++] = static_cast<uint32_t>(j);
  std::copy_n(first.begin(), 256, cursor.begin());
  std::vector<char> fa(m, 0), fb(n, 0);
  std::size_t c = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t lo = i > w ? i - w : 0;
    const std::size_t hi = std::min(i + w + 1, n);
    const auto v = static_cast<unsigned char>(a[i]);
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

// Jaro-Winkler similarity: the Jaro score j of `text.fuzzy.jaro_similarity` raised for a common prefix, j + l
// * scale * (1 - j), where l is the length of the common leading bytes, at most 4. The scale is not clamped:
// past 0.25 the score can exceed 1.
// Returns: the similarity, in [0, 1] for a scale in [0, 0.25].
double jaro_winkler_similarity(const std::string& a, const std::string& b, double scale) {
  const double j = jaro_similarity(a, b);
  const std::size_t limit = std::min<std::size_t>({4, a.size(), b.size()});
  std::size_t l = 0;
  while (l < limit && a[l] == b[l]) ++l;
  return rt::fma(static_cast<double>(l) * scale, 1.0 - j, j);
}

// Counts the byte positions at which two strings of equal length differ. Strings of different lengths (in
// bytes) are refused with the generic failure.
// Returns: the number of differing positions.
int64_t hamming_distance(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) fail("hamming_distance: strings must be equal length");
  int64_t d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d += a[i] != b[i] ? 1 : 0;
  return d;
}

// Length of the longest common subsequence of two byte strings (bytes in the same order, not necessarily
// adjacent); an empty string gives 0.
// Returns: the length in bytes.
int64_t longest_common_subsequence(const std::string& a, const std::string& b) {
  const std::size_t m = a.size(), n = b.size();
  if (m == 0 || n == 0) return 0;
  guard::charge(m, n, guard::kFewOps);  // every cell of the table, about 2 ns each
  std::vector<int64_t> prev(n + 1, 0), cur(n + 1, 0);
  for (std::size_t i = 1; i <= m; ++i) {
    cur[0] = 0;
    for (std::size_t k = 0; k < n; ++k)
      cur[k + 1] = a[i - 1] == b[k] ? prev[k] + 1 : std::max(prev[k + 1], cur[k]);
    prev = cur;
  }
  return prev[n];
}

// Similarity ratio from the longest common subsequence: 2 * LCS / (len(a) + len(b)), lengths in bytes. Two
// empty strings give 1.0, one empty string 0.0.
// Returns: the ratio in [0, 1].
double fuzzy_ratio(const std::string& a, const std::string& b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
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
