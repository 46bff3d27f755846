// Module text.string_utils: byte-wise string operations. Occurrences are
// found leftmost first and never overlap ("aaaa" holds "aa" twice). A fill
// text is repeated whole, so a fill of several bytes can overshoot the width;
// an empty fill stands for one space. Searches stay linear whatever the
// bytes (memmem past a bounded share of comparisons), where a plain find
// can take text x part steps.
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/huge_pages.h"
#include "core/utf8.h"

namespace vorn::lib::text::string_utils {

using Strings = std::vector<std::string>;

namespace {

// Space, tab, line feed, form feed and carriage return; not vertical tab.
bool is_trim_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The first occurrence of a non-empty part at or after from, or npos. The
// places whose first and last bytes match the part's are found 16 at a
// time and compared whole; once the comparisons pass the bytes scanned
// (a text and part of one repeated byte, say), memmem takes the rest, so
// that the search stays linear.
std::size_t find_from(std::string_view text, std::string_view part, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const char* s = text.data();
  const std::size_t n = text.size(), m = part.size();
  std::size_t i = from;
#if defined(__SSE2__)
  if (m >= 2) {
    const __m128i first = _mm_set1_epi8(part[0]), last = _mm_set1_epi8(part[m - 1]);
    std::size_t compared = 0;
    for (; i + m - 1 + 16 <= n && compared <= i - from + 4096; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + m - 1));
      const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(both));
      while (mask != 0) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        if (std::memcmp(s + at + 1, part.data() + 1, m - 2) == 0) return at;
        compared += m;
        mask &= mask - 1;
      }
    }
  }
#endif
  const void* hit = ::memmem(s + i, n - i, part.data(), m);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s) : std::string_view::npos;
}

// Start positions of the non-overlapping occurrences of a non-empty part.
std::vector<std::size_t> occurrences(std::string_view text, std::string_view part) {
  std::vector<std::size_t> at;
  if (part.empty() || part.size() > text.size()) return at;
  std::size_t i = 0;
  while ((i = find_from(text, part, i)) != std::string_view::npos) {
    at.push_back(i);
    i += part.size();
  }
  return at;
}

// copies * fill bytes, checked against the reply size before building
// with the `with` bytes the result adds to them.
std::string fill_run(const std::string& fill, uint64_t copies, uint64_t with = 0) {
  guard::check_result_string(guard::saturating_sum(guard::saturating_product(copies, fill.size()), with));
  std::string out;
  out.reserve(copies * fill.size());
  for (uint64_t i = 0; i < copies; ++i) out += fill;
  return out;
}

struct PadPlan {
  bool pads;
  uint64_t copies;
  std::string fill;
};

PadPlan plan_pad(std::string_view text, int64_t width, const std::string& fill) {
  if (width <= 0 || text.size() >= static_cast<uint64_t>(width)) return {false, 0, {}};
  const uint64_t d = static_cast<uint64_t>(width) - text.size();
  return {true, d, fill.empty() ? std::string(" ") : fill};
}

// A copy of text in storage offered huge pages.
std::string copy_of(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  huge_pages::advise(out.data(), text.size());
  out.append(text);
  return out;
}

// Reverses n bytes in place, eight at a time from both ends.
// Returns: whether any byte is outside ASCII.
bool reverse_bytes(char* p, std::size_t n) {
  std::size_t i = 0, j = n;
  uint64_t seen = 0;
  while (j - i >= 16) {
    uint64_t a, b;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + j - 8, 8);
    seen |= a | b;
    a = __builtin_bswap64(a);
    b = __builtin_bswap64(b);
    std::memcpy(p + i, &b, 8);
    std::memcpy(p + j - 8, &a, 8);
    i += 8;
    j -= 8;
  }
  for (std::size_t k = i; k < j; ++k) seen |= static_cast<unsigned char>(p[k]);
  std::reverse(p + i, p + j);
  return (seen & 0x8080808080808080ull) != 0;
}

}  // namespace

// Splits text at every non-overlapping occurrence of sep, found leftmost first, keeping empty fields (between
// adjacent separators and at either end). An empty sep or an empty text gives the text whole as the only
// field; sep is matched as bytes, not as a pattern.
// Returns: the fields in text order, one more than the occurrences of sep.
Strings str_split(const std::string& text, const std::string& sep) {
  if (sep.empty() || text.empty()) return {text};
  const auto at = occurrences(text, sep);
  // The pieces' bytes, each in its quotes, with commas and brackets.
  const uint64_t pieces = at.size() + 1;
  guard::check_result_text(guard::least_list_of_texts(pieces, text.size() - at.size() * sep.size() + 2 * pieces));
  Strings out;
  out.reserve(at.size() + 1);
  std::size_t s = 0;
  for (std::size_t i : at) {
    out.push_back(text.substr(s, i - s));
    s = i + sep.size();
  }
  out.push_back(text.substr(s));
  return out;
}

// Concatenates the parts with sep between each neighbouring pair (none before the first or after the last).
// Returns: the joined text; "" for an empty list, the one element itself for a list of one.
std::string str_join(const Strings& parts, const std::string& sep) {
  if (parts.empty()) return {};
  uint64_t bytes = 0;
  for (const auto& p : parts) bytes += p.size();
  guard::check_result_string(guard::saturating_sum(bytes, guard::saturating_product(parts.size() - 1, sep.size())));
  std::string out = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) {
    out += sep;
    out += parts[i];
  }
  return out;
}

// Replaces every non-overlapping occurrence of old, found leftmost first, by repl ("aaa" with "aa" -> "b"
// gives "ba"). An empty old or an empty text leaves the text unchanged.
// Returns: the text with each occurrence replaced.
std::string str_replace(const std::string& text, const std::string& old, const std::string& repl) {
  if (old.empty() || text.empty()) return text;
  const auto at = occurrences(text, old);
  guard::check_result_string(
      guard::saturating_sum(text.size() - at.size() * old.size(), guard::saturating_product(at.size(), repl.size())));
  std::string out;
  std::size_t s = 0;
  for (std::size_t i : at) {
    out.append(text, s, i - s);
    out += repl;
    s = i + old.size();
  }
  out.append(text, s, std::string::npos);
  return out;
}

// Whether text begins with prefix, compared byte for byte (case-sensitive); an empty prefix always matches.
// Returns: true when the first len(prefix) bytes of text equal prefix.
bool str_startswith(const std::string& text, const std::string& prefix) {
  return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Whether text ends with suffix, compared byte for byte (case-sensitive); an empty suffix always matches.
// Returns: true when the last len(suffix) bytes of text equal suffix.
bool str_endswith(const std::string& text, const std::string& suffix) {
  return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether part occurs anywhere in text as a byte substring (case-sensitive); an empty part is contained in
// every text.
// Returns: true when part is found in text.
bool str_contains(std::string_view text, std::string_view part) {
  return part.empty() || find_from(text, part, 0) != std::string_view::npos;
}

// The text repeated count times end to end; a count of 0 or less, or an empty text, gives "". A result past
// the reply cap is refused with the generic failure.
// Returns: count copies of text.
std::string str_repeat(const std::string& text, int64_t count) {
  if (count <= 0 || text.empty()) return {};
  return fill_run(text, static_cast<uint64_t>(count));
}

// Pads text on the left up to width bytes. The fill is repeated whole once per missing byte, so a fill of
// several bytes overshoots the width ("7" to width 3 with fill "ab" gives "abab7"); an empty fill means one
// space. A text already width bytes or longer, or a width of 0 or less, is returned unchanged.
// Returns: the fill copies followed by the text.
std::string str_pad_left(std::string_view text, int64_t width, const std::string& fill) {
  const auto p = plan_pad(text, width, fill);
  if (!p.pads) return std::string(text);
  std::string out = fill_run(p.fill, p.copies, text.size());
  out.reserve(out.size() + text.size());
  return out.append(text);
}

// Pads text on the right up to width bytes, with the same rules as `text.string_utils.str_pad_left`: one
// whole copy of fill per missing byte (a fill longer than one byte overshoots), an empty fill means one
// space, and a text of width bytes or more, or a width of 0 or less, is returned unchanged.
// Returns: the text followed by the fill copies.
std::string str_pad_right(const std::string& text, int64_t width, const std::string& fill) {
  const auto p = plan_pad(text, width, fill);
  if (!p.pads) return text;
  return text + fill_run(p.fill, p.copies, text.size());
}

// Centres text in width bytes: of the d = width - len(text) fill copies, floor(d / 2) go on the left and the
// rest on the right (an odd extra goes right). Each copy is the whole fill, so a fill of several bytes
// overshoots the width; an empty fill means one space, and a text of width bytes or more, or a width of 0 or
// less, is returned unchanged.
// Returns: the left fill, the text and the right fill.
std::string str_center(const std::string& text, int64_t width, const std::string& fill) {
  const auto p = plan_pad(text, width, fill);
  if (!p.pads) return text;
  guard::check_result_string(guard::saturating_sum(guard::saturating_product(p.copies, p.fill.size()), text.size()));
  const uint64_t left = p.copies / 2;
  return fill_run(p.fill, left) + text + fill_run(p.fill, p.copies - left);
}

// Upper-cases the ASCII letters a-z; every other byte, including non-ASCII UTF-8 letters, is kept as it is.
// Returns: the text with a-z turned into A-Z, the same length.
std::string str_upper(std::string_view text) {
  std::string out = copy_of(text);
  // No branch, so that the loop runs on vector lanes.
  for (auto& c : out) c = static_cast<char>(c - (static_cast<unsigned char>(c - 'a') < 26 ? 32 : 0));
  return out;
}

// Lower-cases the ASCII letters A-Z; every other byte, including non-ASCII UTF-8 letters, is kept as it is.
// Returns: the text with A-Z turned into a-z, the same length.
std::string str_lower(std::string_view text) {
  std::string out = copy_of(text);
  for (auto& c : out) c = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
  return out;
}

// Removes leading and trailing space, tab, line feed, form feed and carriage return bytes (not vertical tab,
// not non-ASCII spaces); inner whitespace is kept.
// Returns: the trimmed text; "" for a text of only those bytes.
std::string str_trim(const std::string& text) {
  std::size_t s = 0, e = text.size();
  while (s < e && is_trim_space(text[s])) ++s;
  while (e > s && is_trim_space(text[e - 1])) --e;
  return text.substr(s, e - s);
}

// Counts the non-overlapping occurrences of part in text, found leftmost first ("aaaa" holds "aa" twice, not
// three times). An empty part, or one longer than the text, counts 0.
// Returns: the number of occurrences.
int64_t str_count(const std::string& text, const std::string& part) {
  if (part.empty() || part.size() > text.size()) return 0;
  int64_t n = 0;
  std::size_t i = 0;
  while ((i = find_from(text, part, i)) != std::string_view::npos) {
    ++n;
    i += part.size();
  }
  return n;
}

// Reverses text: valid UTF-8 character by character (each multi-byte character keeps its byte order),
// anything else byte by byte.
// Returns: the reversed text, the same length in bytes.
std::string str_reverse(const std::string& text) {
  std::string out = copy_of(text);
  // ASCII reads the same either way: no check, nothing to turn back.
  if (!reverse_bytes(out.data(), out.size()) || !utf8::valid(text)) return out;
  // Every multi-byte character now reads continuation bytes first, its lead byte last: turn it back.
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  const std::size_t n = out.size();
  std::size_t i = 0;
  while (i < n) {
    uint64_t w;
    if (i + 8 <= n && (std::memcpy(&w, p + i, 8), (w & 0x8080808080808080ull) == 0)) {
      i += 8;
      continue;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t lead = i;
    while ((p[lead] & 0xC0) == 0x80) ++lead;  // valid text: a lead byte ends the run
    std::reverse(p + i, p + lead + 1);
    i = lead + 1;
  }
  return out;
}

// Shortens text to at most width bytes, suffix included: a text of width bytes or fewer is returned
// unchanged; otherwise its first width - len(suffix) bytes followed by suffix. Where width is not longer than
// the suffix, the suffix alone is answered; a negative width is refused (the generic failure). In valid UTF-8
// the cut moves back to the start of a character it would split, so the result can be shorter than width.
// Returns: the text, or its cut prefix followed by suffix.
std::string str_truncate(const std::string& text, int64_t width, const std::string& suffix) {
  if (width < 0) fail("width = " + num::format_int(width) + " must not be negative");
  if (text.size() <= static_cast<uint64_t>(width)) return text;
  if (static_cast<uint64_t>(width) <= suffix.size()) return suffix;
  const uint64_t k = static_cast<uint64_t>(width) - suffix.size();
  const std::size_t cut =
      utf8::valid(text) ? utf8::boundary_at_or_before(text, static_cast<std::size_t>(k)) : static_cast<std::size_t>(k);
  return text.substr(0, cut) + suffix;
}

const Module& module() {
  static const Module m{"text.string_utils",
                        {
                            fn("str_split", &str_split),
                            fn("str_join", &str_join),
                            fn("str_replace", &str_replace),
                            fn("str_startswith", &str_startswith),
                            fn("str_endswith", &str_endswith),
                            fn("str_contains", &str_contains),
                            fn("str_repeat", &str_repeat),
                            fn("str_pad_left", &str_pad_left),
                            fn("str_pad_right", &str_pad_right),
                            fn("str_upper", &str_upper),
                            fn("str_lower", &str_lower),
                            fn("str_trim", &str_trim),
                            fn("str_count", &str_count),
                            fn("str_reverse", &str_reverse),
                            fn("str_truncate", &str_truncate),
                            fn("str_center", &str_center),
                        }};
  return m;
}

}  // namespace vorn::lib::text::string_utils
