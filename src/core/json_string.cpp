#include "core/json_string.h"

#include <algorithm>
#include <cstring>

#include "core/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn::json {

namespace {

// Whether c ends a plain run: a backslash; under the document rule also a
// quote or a byte below 0x20.
template <bool document>
inline bool ends_run(char c) {
  return c == '\\' || (document && (c == '"' || static_cast<unsigned char>(c) < 0x20));
}

#if defined(__SSE2__)
// The bytes of v that end a plain run, as a movemask.
template <bool document>
inline int run_ends(__m128i v) {
  const __m128i b = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  if constexpr (!document) return _mm_movemask_epi8(b);
  const __m128i below = _mm_set1_epi8(0x1F);
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(b, _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
                                        _mm_cmpeq_epi8(_mm_max_epu8(v, below), below)));
}
#endif

// The offset of the first byte at or after i that ends a plain run, or n.
template <bool document>
std::size_t run_end(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16)
    if (const int m = run_ends<document>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i))); m != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
#endif
  while (i < n && !ends_run<document>(s[i])) ++i;
  return i;
}

// run_end that also copies the run to d, advanced past the copy. Escaped
// text has a break every few dozen bytes (a line break), too close for a
// library call per run to pay. Blocks are stored whole, so d needs 16 bytes
// of room past the copy.
template <bool document>
std::size_t copy_run(std::string_view s, std::size_t i, char*& d) {
  const std::size_t n = s.size();
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16, d += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
    if (const int m = run_ends<document>(v); m != 0) {
      const auto at = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
      d += at;
      return i + at;
    }
  }
#endif
  for (; i < n && !ends_run<document>(s[i]); ++i) *d++ = s[i];
  return i;
}

// Text from this length on (document rule aside: its string's length is not
// known before the scan) is copied in blocks of kRunBlock bytes.
constexpr std::size_t kLongText = std::size_t{64} << 10;
constexpr std::size_t kRunBlock = std::size_t{16} << 10;

// The byte a two-byte escape stands for, or -1.
int simple_escape(char e) {
  switch (e) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return -1;
  }
}

}  // namespace

Unescaped unescape(std::string& out, std::string_view s, Unescape rule, std::size_t from) {
  const bool document = rule == Unescape::document;
  const bool strict = document || rule == Unescape::strict;
  const std::size_t n = s.size();
  if (from >= n) {
    out.append(s.data() + from, n - from);
    return {Unescaped::end, n};
  }
  // Text without escapes is one append; past the first escape, decoded
  // text is never longer than its source.
  std::size_t i = from;
  if (document || n - from < kLongText) {
    i = document ? run_end<true>(s, from) : run_end<false>(s, from);
    out.append(s.data() + from, i - from);
  } else {
    // Room for all of it (and the 16 bytes copy_run may store past the
    // end) at once, and the run copied a block at a time as soon as the
    // block is scanned, while its bytes are still in cache.
    const std::size_t need = out.size() + (n - from) + 16;
    if (need > out.capacity()) out.reserve(std::max(need, 2 * out.capacity()));
    for (;;) {
      const std::size_t start = i, stop = n - i > kRunBlock ? i + kRunBlock : n;
      i = run_end<false>(s.substr(0, stop), start);
      out.append(s.data() + start, i - start);
      if (i < stop || i == n) break;
    }
  }
  if (i == n) return {Unescaped::end, n};
  if (s[i] != '\\') return {s[i] == '"' ? Unescaped::quote : Unescaped::control_byte, i};
  // Under the document rule s runs on past the string: size for the string
  // alone, up to its first quote that no backslash escapes.
  std::size_t last = n;
  if (document)
    for (std::size_t j = i; (last = run_end<true>(s, j)) < n && s[last] == '\\';) {
      j = last + 2;
      if (j >= n) {
        last = n;
        break;
      }
    }
  const std::size_t base = out.size();
  out.resize(base + (last - i) + 16);
  char* const begin = out.data() + base;
  char* d = begin;
  auto stop = [&](Unescaped::Stop why, std::size_t at) {
    out.resize(base + static_cast<std::size_t>(d - begin));
    return Unescaped{why, at};
  };
  for (; i < n; i = document ? copy_run<true>(s, i, d) : copy_run<false>(s, i, d)) {
    if (s[i] != '\\') return stop(s[i] == '"' ? Unescaped::quote : Unescaped::control_byte, i);
    if (i + 1 >= n) {
      if (strict) return stop(Unescaped::final_backslash, i);
      *d++ = '\\';  // kept as plain text
      break;
    }
    const char e = s[i + 1];
    if (int b = simple_escape(e); b >= 0) {
      *d++ = static_cast<char>(b);
      i += 2;
      continue;
    }
    if (e == 'u') {
      long cp = i + 6 <= n ? utf8::read_hex4(s, i + 2) : -1;
      if (cp >= 0) {
        std::size_t used = 6;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 12 <= n && s[i + 6] == '\\' && s[i + 7] == 'u') {
          long lo = utf8::read_hex4(s, i + 8);
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            used = 12;
          }
        }
        std::string bytes;
        if (strict) utf8::append_code_point_raw(bytes, static_cast<unsigned long>(cp));
        else utf8::append_code_point(bytes, static_cast<unsigned long>(cp));
        std::memcpy(d, bytes.data(), bytes.size());
        d += bytes.size();
        i += used;
        continue;
      }
      if (strict) return stop(i + 6 > n ? Unescaped::short_unicode : Unescaped::bad_unicode, i);
      // Otherwise as an unknown escape: the bytes after the u are read as text.
    } else if (strict) {
      return stop(Unescaped::unknown_escape, i);
    }
    if (rule == Unescape::verbatim) *d++ = '\\';
    *d++ = e;
    i += 2;
  }
  return stop(Unescaped::end, n);
}

std::size_t document_run_end(std::string_view s, std::size_t i) { return run_end<true>(s, i); }

std::size_t escape_length(std::string_view s, std::size_t i) {
  if (i + 1 >= s.size() || s[i] != '\\') return 0;
  if (simple_escape(s[i + 1]) >= 0) return 2;
  return s[i + 1] == 'u' && utf8::read_hex4(s, i + 2) >= 0 ? 6 : 0;
}

}  // namespace vorn::json
