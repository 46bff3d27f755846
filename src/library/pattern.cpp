// Module pattern: string matching, searching and building. Comparisons are
// exact bytes; the pad widths and glob's '?' count characters (a UTF-8
// character, or a byte of ill-formed text that begins none: numeric/
// utf8_text.h), which are bytes in ASCII text.
//
// Searches give the first match from the left and continue right behind a
// match (memmem finds the same positions as a byte-by-byte scan;
// template_substitute runs a two-way search of its own, linear whatever the
// bytes, that pays its work by the text's layout). glob_match matches the
// parts between its '*'s in turn when no inner part holds a '?' (the literal
// ones by memmem), else runs the whole-string table one row at a time (two
// rows of bits, the same cells). Outside ASCII the parts' '?'s step whole
// characters, and the table's cells are characters. Every text a function
// builds is refused before it could pass the reply frame, and the work that
// a request can multiply (glob cells, template passes) is charged to the
// call's meter as it runs.
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/utf8.h"
#include "core/work_meter.h"
#include "numeric/utf8_text.h"

namespace vorn::lib::pattern {

namespace {

// Steps of one glob table row over n + 1 cells: weighed at sixteen byte
// cells to a vector operation, about 0.1 ns a cell, 1.2 ns with the row's
// search for a true cell past 2^20 cells (the two rows passed the cache).
// The rows are bits now, 64 cells to a word, which cost less.
uint64_t glob_row_steps(uint64_t cells) { return cells / 8 + 4; }

// Bit b of the result: whether text[64 w + b - 1] == c, for the cells
// j = 64 w + b of word w; cell 0 and the cells past n are clear.
template <class Sym>
uint64_t glob_literal_bits_each(const Sym* t, std::size_t n, std::size_t w, Sym c) {
  const std::size_t j0 = 64 * w;
  uint64_t bits = 0;
  for (std::size_t b = 0; b < 64; ++b) {
    const std::size_t j = j0 + b;
    if (j >= 1 && j <= n && t[j - 1] == c) bits |= uint64_t{1} << b;
  }
  return bits;
}

uint64_t glob_literal_bits(const uint32_t* t, std::size_t n, std::size_t w, uint32_t c) {
  return glob_literal_bits_each(t, n, w, c);
}

uint64_t glob_literal_bits(const unsigned char* t, std::size_t n, std::size_t w, unsigned char c) {
#if defined(__SSE2__)
  const std::size_t j0 = 64 * w;
  if (j0 >= 1 && j0 + 63 <= n) {
    const __m128i cc = _mm_set1_epi8(static_cast<char>(c));
    const unsigned char* at = t + j0 - 1;
    uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i eq = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k)), cc);
      bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(eq))) << (16 * k);
    }
    return bits;
  }
#endif
  return glob_literal_bits_each(t, n, w, c);
}

// Position of the first needle at or after from, or npos. needle is not
// empty. memmem runs over windows of a few needle lengths, so no call looks
// far past the match it returns (the scan stays linear however many matches
// a text holds).
std::size_t find_from(std::string_view hay, std::string_view needle, std::size_t from) {
  const std::size_t m = needle.size();
  const std::size_t window = m < (std::size_t{1} << 14) ? std::size_t{1} << 16 : 4 * m;
  while (from <= hay.size() && hay.size() - from >= m) {
    const std::size_t span = hay.size() - from < window + m - 1 ? hay.size() - from : window + m - 1;
    const void* hit = ::memmem(hay.data() + from, span, needle.data(), m);
    if (hit) return static_cast<std::size_t>(static_cast<const char*>(hit) - hay.data());
    from += span - m + 1;
  }
  return std::string_view::npos;
}

void check_text(uint64_t bytes) { guard::check_result_string(bytes); }

// Every non-overlapping match of old (not empty) replaced by new_text.
std::string replace_matches(std::string_view text, std::string_view old, std::string_view new_text) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = find_from(text, old, at)) != std::string_view::npos; at = hit + old.size()) {
    check_text(out.size() + (hit - at) + new_text.size());
    out.append(text.substr(at, hit - at)).append(new_text);
  }
  check_text(out.size() + (text.size() - at));
  out.append(text.substr(at));
  return out;
}

// A placeholder's search, in time linear in the text whatever its bytes:
// two-way matching (the placeholder cut at a critical factorization, at
// most two comparisons a text byte), moving on by the text byte under the
// placeholder's end where it can. It pays its work as it goes, by the text's
// layout: a look at the text took 3 to 4 ns where the processor foresaw its
// course and about 10 ns where it did not (a mispredicted branch), a
// compared byte 0.4 ns; so 4 steps a look, 7 more an unforeseen one and
// half a step a compared byte kept texts of one byte, of random bytes,
// prose, letters and lists of placeholders within 0.65 to 1.25 ns a step.
class PlaceholderSearch {
 public:
  explicit PlaceholderSearch(std::string_view needle) : p_(needle) {
    const std::size_t m = p_.size();
    suffix_ = critical_factorization(period_);
    periodic_ = std::memcmp(p_.data(), p_.data() + period_, suffix_) == 0;
    if (!periodic_) period_ = std::max(suffix_, m - suffix_) + 1;
    skip_.fill(m);
    for (std::size_t i = 0; i + 1 < m; ++i) skip_[static_cast<unsigned char>(p_[i])] = m - 1 - i;
    skip_[static_cast<unsigned char>(p_[m - 1])] = 0;
  }

  // Position of the first match at or after from, or npos.
  std::size_t find(std::string_view hay, std::size_t from) const {
    const std::size_t m = p_.size();
    if (hay.size() < m) return std::string_view::npos;
    const auto* h = reinterpret_cast<const unsigned char*>(hay.data());
    const auto* p = reinterpret_cast<const unsigned char*>(p_.data());
    const std::size_t last = hay.size() - m;
    uint64_t work = 0;  // in halves of a step
    std::size_t memory = 0;
    for (std::size_t j = from; j <= last;) {
      if (work >= kSettle) {
        guard::charge(work / 2);
        work &= 1;
      }
      std::size_t shift = skip_[h[j + m - 1]];
      if (shift != 0) {
        work += kLook + foreseen(0);
        if (memory != 0 && shift < period_) shift = m - period_;
        memory = 0;
        j += shift;
        continue;
      }
      std::size_t i = std::max(suffix_, memory);
      const std::size_t right = i;
      while (i + 1 < m && p[i] == h[i + j]) ++i;
      std::size_t ran = i - right;
      if (i + 1 < m) {
        work += kLook + ran + foreseen(1 + std::min<std::size_t>(ran, 2));
        j += i - suffix_ + 1;
        memory = 0;
        continue;
      }
      // The right part matches: the left part, from its end.
      std::size_t left = suffix_;
      while (left > memory && p[left - 1] == h[left - 1 + j]) --left;
      ran += 1 + suffix_ - left;
      work += kLook + ran + foreseen(4 + std::min<std::size_t>(suffix_ - left, 3));
      if (left <= memory) {
        guard::charge(work / 2);
        return j;
      }
      j += period_;
      memory = periodic_ ? m - period_ : 0;
    }
    guard::charge(work / 2);
    return std::string_view::npos;
  }

 private:
  // In halves of a step: a look at the text, and a turn the processor could
  // not have foreseen. A look's course (a skip, or where its comparison
  // stopped) is foreseen when it is the one that last followed the same
  // four courses, as a branch predictor learns a repeating text.
  static constexpr uint64_t kLook = 8, kSurprise = 14;
  uint64_t foreseen(unsigned course) const {
    const bool seen = seen_[history_] == course;
    seen_[history_] = static_cast<unsigned char>(course);
    history_ = ((history_ << 3) | course) & (kHistory - 1);
    return seen ? 0 : kSurprise;
  }
  static constexpr unsigned kHistory = 1 << 12;
  mutable std::array<unsigned char, kHistory> seen_{};
  mutable unsigned history_ = 0;
  static constexpr uint64_t kSettle = 1 << 12;

  // The start of the placeholder's right part, the larger of its maximal
  // suffixes by the byte order and by the reverse order; period gets that
  // suffix's period.
  std::size_t critical_factorization(std::size_t& period) const {
    std::size_t p1 = 0, p2 = 0;
    const std::size_t s1 = maximal_suffix(false, p1), s2 = maximal_suffix(true, p2);
    period = s1 >= s2 ? p1 : p2;
    return std::max(s1, s2);
  }

  std::size_t maximal_suffix(bool reversed, std::size_t& period) const {
    const auto* p = reinterpret_cast<const unsigned char*>(p_.data());
    const std::size_t m = p_.size();
    // The suffix starts at ms + 1; ms starts at "-1" (wrapping).
    std::size_t ms = SIZE_MAX, j = 0, k = 1;
    period = 1;
    while (j + k < m) {
      const unsigned char a = p[j + k], b = p[ms + k];
      if (reversed ? b < a : a < b) {
        j += k;
        k = 1;
        period = j - ms;
      } else if (a == b) {
        if (k != period) {
          ++k;
        } else {
          j += period;
          k = 1;
        }
      } else {
        ms = j++;
        k = period = 1;
      }
    }
    return ms + 1;
  }

  std::string_view p_;
  std::size_t suffix_ = 0, period_ = 1;
  bool periodic_ = false;
  std::array<std::size_t, 256> skip_{};
};

// Steps of a placeholder's setup: its text, its factorization, its table
// of skips and its table of courses (4 KB).
uint64_t placeholder_steps(uint64_t bytes) { return bytes + 256 + guard::kFormula; }

// Whether text[at, at + seg.size()) matches seg, '?' matching any byte.
bool segment_at(std::string_view text, std::size_t at, std::string_view seg) {
  for (std::size_t k = 0; k < seg.size(); ++k)
    if (seg[k] != '?' && seg[k] != text[at + k]) return false;
  return true;
}

// Where text[at..] begins with the characters of seg, '?' matching any one:
// the offset behind them, or npos.
std::size_t chars_at(std::string_view text, std::size_t at, std::string_view seg) {
  for (std::size_t k = 0; k < seg.size();) {
    if (at >= text.size()) return std::string_view::npos;
    const std::size_t len = numeric::char_bytes(text, at);
    if (seg[k] == '?') {
      ++k;
    } else {
      const std::size_t own = numeric::char_bytes(seg, k);
      if (own != len || text.compare(at, len, seg, k, own) != 0) return std::string_view::npos;
      k += own;
    }
    at += len;
  }
  return at;
}

// Whether head matches the start of text and tail its end, apart: then the
// text between them is text[*begin, *end). By characters when chars is set.
bool ends_match(std::string_view text, std::string_view head, std::string_view tail, bool chars, std::size_t* begin,
                std::size_t* end) {
  if (!chars) {
    if (text.size() < head.size() + tail.size()) return false;
    if (!segment_at(text, 0, head) || !segment_at(text, text.size() - tail.size(), tail)) return false;
    *begin = head.size();
    *end = text.size() - tail.size();
    return true;
  }
  const std::size_t at = chars_at(text, 0, head);
  if (at == std::string_view::npos) return false;
  // The tail holds the last `want` of the characters past the head.
  const std::size_t want = numeric::char_count(tail), have = numeric::char_count(text.substr(at));
  if (have < want) return false;
  std::size_t from = at;
  for (std::size_t k = want; k < have; ++k) from += numeric::char_bytes(text, from);
  if (chars_at(text, from, tail) != text.size()) return false;
  *begin = at;
  *end = from;
  return true;
}

// The pattern split at its '*'s when no part between two of them holds a '?':
// then the first part is matched at the start, the last at the end, and each
// one between at its leftmost place after the one before (any later place
// leaves less text for the rest), the literal ones found by memmem. false in
// *decided when the table must decide. With chars set the pattern is
// well-formed UTF-8: a literal part then only matches whole characters.
bool glob_by_parts(std::string_view p, std::string_view text, bool chars, bool* decided) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t star = p.find('*', at);
    parts.push_back(p.substr(at, star == std::string_view::npos ? std::string_view::npos : star - at));
    if (star == std::string_view::npos) break;
    at = star + 1;
  }
  for (std::size_t k = 1; k + 1 < parts.size(); ++k)
    if (parts[k].find('?') != std::string_view::npos) {
      *decided = false;
      return false;
    }
  *decided = true;
  const std::string_view head = parts.front();
  if (parts.size() == 1) {
    if (chars) return chars_at(text, 0, head) == text.size();
    return text.size() == head.size() && segment_at(text, 0, head);
  }
  std::size_t begin = 0, end = 0;
  if (!ends_match(text, head, parts.back(), chars, &begin, &end)) return false;
  const std::string_view middle = text.substr(begin, end - begin);
  std::size_t at = 0;
  for (std::size_t k = 1; k + 1 < parts.size(); ++k) {
    if (parts[k].empty()) continue;
    const std::size_t hit = find_from(middle, parts[k], at);
    if (hit == std::string_view::npos) return false;
    at = hit + parts[k].size();
  }
  return true;
}

// The whole-string table over symbols (bytes, or characters): row i holds
// whether p[0, i) matches t[0, j) for every j.
template <class Sym>
bool glob_table(const Sym* p, std::size_t np, const Sym* t, std::size_t n) {
  guard::check_allocation(n + 1, 2);
  // Cell j of a row is bit j % 64 of word j / 64; the bits past cell n stay clear.
  const std::size_t words = (n + 1 + 63) / 64;
  const uint64_t last = (n + 1) % 64 == 0 ? ~uint64_t{0} : (uint64_t{1} << ((n + 1) % 64)) - 1;
  std::vector<uint64_t> prev(words, 0), cur(words, 0);
  prev[0] = 1;
  for (std::size_t row : guard::passes(np, glob_row_steps(n + 1))) {
    const Sym c = p[row];
    uint64_t any = 0;
    if (c == '*') {
      // M[i][j] = M[i-1][j] or M[i][j-1]: true from the first true cell on.
      std::size_t w = 0;
      while (w < words && prev[w] == 0) cur[w++] = 0;
      if (w < words) {
        cur[w] = ~uint64_t{0} << std::countr_zero(prev[w]);
        for (std::size_t k = w + 1; k < words; ++k) cur[k] = ~uint64_t{0};
        cur[words - 1] &= last;
        any = 1;
      }
    } else {
      // M[i][j] = M[i-1][j-1] and (the symbol j - 1 matches).
      uint64_t carry = 0;
      for (std::size_t w = 0; w < words; ++w) {
        uint64_t v = (prev[w] << 1) | carry;
        carry = prev[w] >> 63;
        if (c != '?') v &= glob_literal_bits(t, n, w, c);
        if (w + 1 == words) v &= last;
        cur[w] = v;
        any |= v;
      }
    }
    // Every later row is all false once one is.
    if (!any) return false;
    prev.swap(cur);
  }
  return (prev[n / 64] >> (n % 64)) & 1;
}

}  // namespace

// Whole-string glob match: '*' matches any run of characters (empty included; runs of '*' act as
// one) and '?' exactly one character, a UTF-8 character (so "?" matches "é", two bytes); every
// other character matches itself, byte for byte (no character classes, no escapes, no case
// folding). The work the pattern and text multiply counts against the call's budget.
// Returns: true when the whole text matches the pattern.
bool glob_match(const std::string& pattern, const std::string& text) {
  // Runs of '*' act as one '*'.
  std::string p;
  for (char c : pattern)
    if (c != '*' || p.empty() || p.back() != '*') p.push_back(c);
  // Outside ASCII a '?' steps a whole character; a literal part of a
  // well-formed pattern matches bytes only at whole characters.
  const bool chars = !numeric::is_ascii(p) || !numeric::is_ascii(text);
  if (!chars || utf8::valid(p)) {
    bool decided = false;
    const bool by_parts = glob_by_parts(p, text, chars, &decided);
    if (decided) return by_parts;
  }
  if (!chars)
    return glob_table(reinterpret_cast<const unsigned char*>(p.data()), p.size(),
                      reinterpret_cast<const unsigned char*>(text.data()), text.size());
  guard::check_allocation(text.size(), sizeof(uint32_t));
  const std::vector<uint32_t> ps = numeric::char_symbols(p), ts = numeric::char_symbols(text);
  return glob_table(ps.data(), ps.size(), ts.data(), ts.size());
}

// Tests whether text begins with prefix, comparing bytes (an empty prefix always does).
// Returns: true when text starts with prefix.
bool starts_with(const std::string& text, const std::string& prefix) {
  return std::string_view(text).starts_with(prefix);
}

// Tests whether text ends with suffix, comparing bytes (an empty suffix always does).
// Returns: true when text ends with suffix.
bool ends_with(const std::string& text, const std::string& suffix) { return std::string_view(text).ends_with(suffix); }

// Tests whether needle occurs in text as a byte substring (an empty needle always does).
// Returns: true when text contains needle.
bool contains(const std::string& text, const std::string& needle) {
  return needle.empty() || find_from(text, needle, 0) != std::string_view::npos;
}

// Counts the non-overlapping occurrences of needle in text, scanning from the left and resuming
// after each match ("aaaa" holds "aa" twice). An empty needle answers 0.
// Returns: the number of occurrences.
int64_t count_occurrences(const std::string& text, const std::string& needle) {
  if (needle.empty()) return 0;
  int64_t count = 0;
  for (std::size_t at = 0, hit; (hit = find_from(text, needle, at)) != std::string_view::npos; at = hit + needle.size())
    ++count;
  return count;
}

// Replaces every non-overlapping occurrence of old in text by new_text, scanning from the left. An
// empty old answers text unchanged; a result too long for one reply is refused with the generic
// failure.
// Returns: the new text.
std::string replace_all(const std::string& text, const std::string& old, const std::string& new_text) {
  if (old.empty()) {
    check_text(text.size());
    return text;
  }
  return replace_matches(text, old, new_text);
}

// Fills a template: for each key in order, every "{{key}}" in the text so far is replaced by the
// value at the same index (so a later key also sees text an earlier value brought in). Placeholders
// of no key stay as written; extra values are ignored, and fewer values than keys answer the
// template unchanged. A result too long for one reply is refused with the generic failure, and the
// search work counts against the call's budget.
// Returns: the filled text.
std::string template_substitute(const std::string& tmpl, const std::vector<std::string>& keys,
                                const std::vector<std::string>& values) {
  check_text(tmpl.size());
  if (values.size() < keys.size()) return tmpl;
  std::string text = tmpl;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string placeholder = "{{" + keys[i] + "}}";
    guard::charge(placeholder_steps(placeholder.size()));
    const PlaceholderSearch search(placeholder);
    std::size_t hit = search.find(text, 0);
    if (hit == std::string_view::npos) continue;
    // The new text: its copy and fresh pages, about 0.25 ns a byte, and
    // 16 ns a match.
    guard::charge(text.size() / 4);
    std::string out;
    std::size_t at = 0;
    for (; hit != std::string_view::npos; hit = search.find(text, at)) {
      guard::charge(guard::kFormula + values[i].size() / 4);
      check_text(out.size() + (hit - at) + values[i].size());
      out.append(text, at, hit - at).append(values[i]);
      at = hit + placeholder.size();
    }
    check_text(out.size() + (text.size() - at));
    out.append(text, at);
    text.swap(out);
  }
  return text;
}

// Splits text at every non-overlapping occurrence of separator, from the left; adjacent separators
// give empty parts. An empty separator or an empty text answers [text]; a result too large for one
// reply is refused with the generic failure.
// Returns: the parts in order (one more than the separators found).
std::vector<std::string> split_string(const std::string& text, const std::string& separator) {
  if (separator.empty() || text.empty()) {
    check_text(text.size());
    return {text};
  }
  std::vector<std::string> out;
  const std::string_view t(text);
  uint64_t bytes = 0;
  std::size_t at = 0;
  for (std::size_t hit; (hit = find_from(t, separator, at)) != std::string_view::npos; at = hit + separator.size()) {
    bytes += (hit - at) + 3;  // "<piece>",
    check_text(bytes);
    guard::charge(guard::kElementary);  // each piece as it is kept, so the backstop looks as it runs
    out.emplace_back(t.substr(at, hit - at));
  }
  check_text(bytes + (t.size() - at) + 3);
  out.emplace_back(t.substr(at));
  return out;
}

// Joins the parts with separator between consecutive ones. An empty list answers ""; a result too
// long for one reply is refused with the generic failure.
// Returns: the joined text.
std::string join_strings(const std::vector<std::string>& parts, const std::string& separator) {
  if (parts.empty()) return {};
  uint64_t bytes = guard::saturating_product(parts.size() - 1, separator.size());
  for (const auto& p : parts) bytes += p.size();
  check_text(bytes);
  std::string out;
  out.reserve(bytes);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

namespace {

std::string pad(const std::string& text, int64_t width, int64_t fill, bool left) {
  if (width <= 0) return text;
  const auto w = static_cast<uint64_t>(width);
  // A character takes at most 4 bytes, so a text of 4 w bytes is long enough.
  if (w <= text.size() / 4) return text;
  const uint64_t chars = numeric::is_ascii(text) ? text.size() : numeric::char_count(text);
  if (w <= chars) return text;
  // The fill must be a Unicode scalar value, or the text would not be UTF-8.
  if (fill < 0 || fill > 0x10FFFF || (fill >= 0xD800 && fill <= 0xDFFF))
    fail("fill is not a Unicode scalar value, got " + std::to_string(fill));
  std::string unit;
  utf8::append_code_point(unit, static_cast<unsigned long>(fill));
  const uint64_t count = w - chars;
  check_text(guard::saturating_sum(guard::saturating_product(count, unit.size()), text.size()));
  std::string out;
  out.reserve(count * unit.size() + text.size());
  if (!left) out.append(text);
  for (uint64_t k = 0; k < count; ++k) out.append(unit);
  if (left) out.append(text);
  return out;
}

}  // namespace

// Pads text on the left up to width characters with the character whose code point is fill (32, a
// space, by default): width - len(text) copies of it, len counting characters (a UTF-8 character
// once, so "é" padded to 3 gains two; a multi-byte fill gives more bytes than width). Text already at
// least width characters long, or a width at or below 0, answers text unchanged; a fill that is not
// a Unicode scalar value is refused.
// Returns: the padded text.
std::string pad_left(const std::string& text, int64_t width, int64_t fill) { return pad(text, width, fill, true); }
// Pads text on the right up to width characters with the character whose code point is fill (32, a
// space, by default), as `pattern.pad_left` counts them; long enough text or a width at or below 0
// answers text unchanged, and a fill that is not a Unicode scalar value is refused.
// Returns: the padded text.
std::string pad_right(const std::string& text, int64_t width, int64_t fill) { return pad(text, width, fill, false); }

// Removes leading and trailing spaces, tabs, carriage returns and line feeds (other whitespace
// stays).
// Returns: the trimmed text.
std::string trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  check_text(e - b);
  return std::string(text.substr(b, e - b));
}

const Module& module() {
  static const Module m{"pattern", {
      fn("glob_match", &glob_match),
      fn("starts_with", &starts_with),
      fn("ends_with", &ends_with),
      fn("contains", &contains),
      fn("count_occurrences", &count_occurrences),
      fn("replace_all", &replace_all),
      fn("template_substitute", &template_substitute),
      fn("split_string", &split_string),
      fn("join_strings", &join_strings),
      fn("pad_left", &pad_left, int64_t{32}),
      fn("pad_right", &pad_right, int64_t{32}),
      fn("trim", &trim),
  }};
  return m;
}

}  // namespace vorn::lib::pattern
