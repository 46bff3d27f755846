// Module text.column_scorer: how well two short names agree, by word tokens
// (split at space, "-" and "_"), by character n-grams, by a common prefix,
// and by a clamped weighted blend of the three. Case-sensitive; n-grams and
// prefixes count characters (UTF-8 code points, each stray byte of
// ill-formed text a character of its own), two ASCII names bytes, which
// answer the same.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "core/rtmath.h"
#include "numeric/utf8_text.h"

namespace vorn::lib::text::column_scorer {

namespace {

bool is_separator(char c) { return c == ' ' || c == '-' || c == '_'; }

std::vector<std::string_view> tokens_of(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_separator(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !is_separator(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

double token_score(std::string_view a, std::string_view b) {
  const auto ta = tokens_of(a), tb = tokens_of(b);
  if (ta.empty() && tb.empty()) return 1.0;
  if (ta.empty() || tb.empty()) return 0.0;
  const std::unordered_set<std::string_view> in_b(tb.begin(), tb.end());
  uint64_t i = 0;
  for (auto t : ta) i += in_b.count(t);
  const uint64_t total = ta.size() + tb.size();
  if (total == i) return 0.0;  // u = 0
  return static_cast<double>(i) / static_cast<double>(total - i);
}

// A name's characters: where each begins, past ASCII (empty for an ASCII
// name, whose bytes are its characters).
struct Chars {
  explicit Chars(std::string_view s, bool bytes) : text(s) {
    if (!bytes) at = numeric::char_offsets(s);
  }
  uint64_t count() const { return at.empty() ? text.size() : at.size() - 1; }
  // The n characters from the i-th.
  std::string_view gram(uint64_t i, uint64_t n) const {
    return at.empty() ? text.substr(i, n) : text.substr(at[i], at[i + n] - at[i]);
  }
  std::string_view text;
  std::vector<std::size_t> at;
};

// Dice overlap of the n-gram multisets.
double ngram_score(std::string_view a, std::string_view b, int64_t n) {
  const bool bytes = numeric::is_ascii(a) && numeric::is_ascii(b);
  const Chars ca(a, bytes), cb(b, bytes);
  if (n <= 0) {
    // Every gram is empty: all of the smaller list pairs up.
    const uint64_t extra = static_cast<uint64_t>(1) - static_cast<uint64_t>(n);  // 1 - n, exact for any n <= 0
    const uint64_t ga = ca.count() + extra, gb = cb.count() + extra;
    if (ga < extra || gb < extra) fail("gram count overflows");
    return 2.0 * static_cast<double>(std::min(ga, gb)) / (static_cast<double>(ga) + static_cast<double>(gb));
  }
  const auto size = static_cast<uint64_t>(n);
  const uint64_t ga = ca.count() >= size ? ca.count() - size + 1 : 0;
  const uint64_t gb = cb.count() >= size ? cb.count() - size + 1 : 0;
  if (ga == 0 && gb == 0) return 1.0;
  if (ga == 0 || gb == 0) return 0.0;
  // Every gram is hashed (a word of 8 bytes a step) and looked up once; a
  // character takes up to 4 bytes.
  guard::charge(ga + gb, guard::kFormula + ((bytes ? size : 4 * size) / 8 + 1) * guard::kOp);
  std::unordered_map<std::string_view, uint64_t> free_in_b;
  for (uint64_t j = 0; j < gb; ++j) ++free_in_b[cb.gram(j, size)];
  uint64_t p = 0;
  for (uint64_t i = 0; i < ga; ++i) {
    auto it = free_in_b.find(ca.gram(i, size));
    if (it != free_in_b.end() && it->second > 0) {
      --it->second;
      ++p;
    }
  }
  return static_cast<double>(p + p) / (static_cast<double>(ga) + static_cast<double>(gb));
}

double prefix_score(std::string_view a, std::string_view b) {
  if (a.empty()) return 1.0;
  if (b.empty()) return 0.0;
  if (!numeric::is_ascii(a) || !numeric::is_ascii(b))
    return static_cast<double>(numeric::common_prefix_chars(a, b)) / static_cast<double>(numeric::char_count(a));
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t k = 0;
  while (k < limit && a[k] == b[k]) ++k;
  return static_cast<double>(k) / static_cast<double>(a.size());
}

}  // namespace

// Word overlap of two names split into tokens at space, "-" and "_" (case-sensitive, bytes): with i the
// number of tokens of a found among the tokens of b, counted with repeats in a, the score is i / (len(tokens
// a) + len(tokens b) - i), Jaccard's ratio when neither name repeats a token ("user_id" and "user id" give
// 1.0). Repeats in a raise it past 1 ("x x x" against "x" gives 3.0). Two names without tokens give 1.0, one
// without tokens 0.0.
// Returns: the overlap score, 1.0 for the same token set.
double score_token_overlap(const std::string& a, const std::string& b) { return token_score(a, b); }

// Common-prefix score, relative to the first name: the number of leading characters a and b share divided by
// len(a) in characters, so it is not symmetric ("ab" against "abc" gives 1.0). An empty a gives 1.0 and,
// otherwise, an empty b 0.0.
// Returns: the score in [0, 1].
double score_prefix_match(const std::string& a, const std::string& b) { return prefix_score(a, b); }

// Dice overlap of the character n-grams of the two names: 2 * p / (ga + gb), where ga and gb are their numbers
// of n-grams (len - n + 1, lengths in characters) and p the grams of a paired with equal, not yet paired grams
// of b (as multisets). When neither name is n characters long the score is 1.0, when only one is, 0.0; an n of
// 0 or less counts every gram as empty, 2 * min(ga, gb) / (ga + gb) with ga = len(a) + 1 - n.
// Returns: the overlap in [0, 1].
double score_ngram_overlap(const std::string& a, const std::string& b, int64_t n) { return ngram_score(a, b, n); }

// A weighted blend of the three scores for matching column names: wt * `score_token_overlap` + wn *
// `score_ngram_overlap` (bigrams) + wp * `score_prefix_match`, clipped to [0, 1]; the weights are used as
// given (not normalised). Two empty names give 1.0 and one empty name 0.0. Two one-character names have no
// bigrams, which counts as full n-gram agreement ("a" against "b" gives wn, 0.3 by default).
// Returns: the blended score in [0, 1].
double score_column_hint(const std::string& a, const std::string& b, double wt, double wn, double wp) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  const double t = token_score(a, b), g = ngram_score(a, b, 2), r = prefix_score(a, b);
  const double s = rt::fma(r, wp, rt::fma(t, wt, g * wn));
  if (s > 1.0) return 1.0;
  if (s < 0.0) return 0.0;
  return s;
}

const Module& module() {
  static const Module m{"text.column_scorer",
                        {
                            fn("score_token_overlap", &score_token_overlap),
                            fn("score_prefix_match", &score_prefix_match),
                            fn("score_column_hint", &score_column_hint, 0.5, 0.3, 0.2),
                            fn("score_ngram_overlap", &score_ngram_overlap, int64_t{2}),
                        }};
  return m;
}

}  // namespace vorn::lib::text::column_scorer
