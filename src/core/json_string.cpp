#include "core/json_string.h"

#include "core/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn::json {

namespace {

// The first backslash at or after i, or npos. Escaped text has one every few
// dozen bytes (a line break), too close for a library call per run to pay.
std::size_t next_backslash(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
#if defined(__SSE2__)
  const __m128i b = _mm_set1_epi8('\\');
  for (; i + 16 <= n; i += 16) {
    const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i)), b));
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  for (; i < n; ++i)
    if (s[i] == '\\') return i;
  return std::string_view::npos;
}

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
  std::size_t i = from, run = from;  // s[run, i) is plain text not yet appended
  while (i < n) {
    if (!document) {
      i = next_backslash(s, i);
      if (i == std::string_view::npos) break;
    } else if (s[i] != '\\') {
      if (s[i] == '"' || static_cast<unsigned char>(s[i]) < 0x20) {
        out.append(s.data() + run, i - run);
        return {s[i] == '"' ? Unescaped::quote : Unescaped::control_byte, i};
      }
      ++i;
      continue;
    }
    out.append(s.data() + run, i - run);
    run = i;
    if (i + 1 >= n) {
      if (strict) return {Unescaped::final_backslash, i};
      break;  // kept as plain text
    }
    const char e = s[i + 1];
    if (int b = simple_escape(e); b >= 0) {
      out.push_back(static_cast<char>(b));
      run = i += 2;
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
        if (strict) utf8::append_code_point_raw(out, static_cast<unsigned long>(cp));
        else utf8::append_code_point(out, static_cast<unsigned long>(cp));
        run = i += used;
        continue;
      }
      if (strict) return {i + 6 > n ? Unescaped::short_unicode : Unescaped::bad_unicode, i};
      // Otherwise as an unknown escape: the bytes after the u are read as text.
    } else if (strict) {
      return {Unescaped::unknown_escape, i};
    }
    if (rule == Unescape::verbatim) out.push_back('\\');
    out.push_back(e);
    run = i += 2;
  }
  out.append(s.data() + run, n - run);
  return {Unescaped::end, n};
}

std::size_t escape_length(std::string_view s, std::size_t i) {
  if (i + 1 >= s.size() || s[i] != '\\') return 0;
  if (simple_escape(s[i + 1]) >= 0) return 2;
  return s[i + 1] == 'u' && utf8::read_hex4(s, i + 2) >= 0 ? 6 : 0;
}

}  // namespace vorn::json
