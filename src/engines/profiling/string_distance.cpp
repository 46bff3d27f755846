#include "engines/profiling/string_distance.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vorn::profiling {

std::string substring(std::string_view text, int64_t start, int64_t end) {
  int64_t lo = std::max<int64_t>(start, 0);
  int64_t hi = std::min<int64_t>(end, static_cast<int64_t>(text.size()));
  if (lo >= hi) return {};
  return std::string(text.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)));
}

std::size_t bracketed_value_end(std::string_view t, std::size_t p) {
  bool in_string = false;
  int64_t depth = 0;
  for (std::size_t i = p; i < t.size(); ++i) {
    char c = t[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth-- == 1) return i + 1;
    }
  }
  return t.size();
}


std::vector<std::string> char_bigrams(std::string_view text) {
  std::vector<std::string> out;
  if (text.size() < 2) return out;
  out.reserve(text.size() - 1);
  for (std::size_t i = 1; i < text.size(); ++i) out.emplace_back(text.substr(i - 1, 2));
  return out;
}

namespace {
// Texts together longer than this count their bigrams in a table.
constexpr std::size_t kCountedFrom = 4096;

std::vector<uint16_t> bigram_codes(std::string_view t) {
  std::vector<uint16_t> out;
  out.reserve(t.size() - 1);
  for (std::size_t i = 1; i < t.size(); ++i)
    out.push_back(static_cast<uint16_t>((static_cast<unsigned char>(t[i - 1]) << 8) | static_cast<unsigned char>(t[i])));
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

double dice_coefficient(std::string_view a, std::string_view b) {
  bool ea = a.size() < 2, eb = b.size() < 2;
  if (ea && eb) return a == b ? 1.0 : 0.0;
  if (ea || eb) return 0.0;
  // The greedy first-free matching of each bigram of a against b pairs up
  // exactly min(count in a, count in b) copies of every bigram: count that
  // over sorted codes, or over a table of counts for long texts (no copy of
  // either, no sort).
  std::size_t m = 0;
  if (a.size() + b.size() > kCountedFrom) {
    std::vector<uint32_t> count(65536, 0);
    auto code = [](std::string_view t, std::size_t i) {
      return (static_cast<unsigned char>(t[i - 1]) << 8) | static_cast<unsigned char>(t[i]);
    };
    for (std::size_t i = 1; i < a.size(); ++i) ++count[code(a, i)];
    for (std::size_t i = 1; i < b.size(); ++i) {
      uint32_t& c = count[code(b, i)];
      if (c != 0) {
        --c;
        ++m;
      }
    }
    return 2.0 * static_cast<double>(m) / static_cast<double>(a.size() - 1 + b.size() - 1);
  }
  std::vector<uint16_t> A = bigram_codes(a), B = bigram_codes(b);
  std::size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (A[i] < B[j]) {
      ++i;
    } else if (B[j] < A[i]) {
      ++j;
    } else {
      ++m;
      ++i;
      ++j;
    }
  }
  return 2.0 * static_cast<double>(m) / static_cast<double>(A.size() + B.size());
}

namespace {

// Bit-parallel edit distance (Hyyro's formulation of Myers' algorithm, in
// 64-bit blocks down the columns of the table): p is the pattern, t is
// walked one byte at a time, and the running count is the table's last row.
// With transpositions on, an adjacent swap costs one edit and a swapped pair
// is never edited again (optimal string alignment). The count equals the
// full table's, and both distances are symmetric, so the shorter text is
// the pattern (the masks take 32 bytes per pattern byte).
std::size_t bit_parallel_distance(std::string_view p, std::string_view t, bool transpositions) {
  if (p.size() > t.size()) std::swap(p, t);
  const std::size_t m = p.size(), words = (m + 63) / 64;
  std::vector<uint64_t> peq(256 * words, 0);
  for (std::size_t i = 0; i < m; ++i)
    peq[static_cast<unsigned char>(p[i]) * words + i / 64] |= uint64_t{1} << (i % 64);
  const uint64_t last = uint64_t{1} << ((m - 1) % 64);
  std::size_t dist = m;
  if (words == 1) {
    uint64_t vp = ~uint64_t{0}, vn = 0, d0 = 0, pm_old = 0;
    for (const char ch : t) {
      const uint64_t pm = peq[static_cast<unsigned char>(ch)];
      uint64_t tr = 0;
      if (transpositions) tr = (((~d0) & pm) << 1) & pm_old;
      d0 = (((pm & vp) + vp) ^ vp) | pm | vn | tr;
      uint64_t hp = vn | ~(d0 | vp);
      uint64_t hn = d0 & vp;
      dist += (hp & last) != 0;
      dist -= (hn & last) != 0;
      hp = (hp << 1) | 1;
      hn = hn << 1;
      vp = hn | ~(d0 | hp);
      vn = hp & d0;
      pm_old = pm;
    }
    return dist;
  }
  // Per block: vp, vn, d0 and the pattern mask of the previous byte of t.
  std::vector<uint64_t> vp(words, ~uint64_t{0}), vn(words, 0), d0v(words, 0), pm_old(words, 0);
  for (const char ch : t) {
    const uint64_t* pmc = &peq[static_cast<unsigned char>(ch) * words];
    uint64_t hp_carry = 1, hn_carry = 0;
    // The previous block's d0 and mask of the row before, for the swap bit
    // that crosses into this block.
    uint64_t d0_below = 0, pm_below = 0;
    for (std::size_t w = 0; w < words; ++w) {
      const uint64_t pm = pmc[w];
      const uint64_t d0_prev = d0v[w];
      uint64_t tr = 0;
      if (transpositions)
        tr = ((((~d0_prev) & pm) << 1) | (((~d0_below) & pm_below) >> 63)) & pm_old[w];
      d0_below = d0_prev;
      pm_below = pm;
      const uint64_t x = pm | hn_carry;
      const uint64_t v = vp[w];
      const uint64_t d0 = (((x & v) + v) ^ v) | x | vn[w] | tr;
      uint64_t hp = vn[w] | ~(d0 | v);
      uint64_t hn = d0 & v;
      if (w == words - 1) {
        dist += (hp & last) != 0;
        dist -= (hn & last) != 0;
      }
      const uint64_t hp_out = hp >> 63, hn_out = hn >> 63;
      hp = (hp << 1) | hp_carry;
      hn = (hn << 1) | hn_carry;
      hp_carry = hp_out;
      hn_carry = hn_out;
      vp[w] = hn | ~(d0 | hp);
      vn[w] = hp & d0;
      d0v[w] = d0;
      pm_old[w] = pm;
    }
  }
  return dist;
}

}  // namespace

std::size_t levenshtein(std::string_view a, std::string_view b) {
  if (a.empty()) return b.size();
  if (b.empty()) return a.size();
  return bit_parallel_distance(a, b, false);
}

std::size_t optimal_alignment_distance(std::string_view a, std::string_view b) {
  if (a.empty()) return b.size();
  if (b.empty()) return a.size();
  return bit_parallel_distance(a, b, true);
}

}  // namespace vorn::profiling
