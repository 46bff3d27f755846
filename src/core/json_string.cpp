#include "core/json_string.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

// Each byte's value as a hex digit, or -1.
constexpr auto kHexValues = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<int8_t>(c);
  for (int c = 0; c < 6; ++c) t['a' + c] = t['A' + c] = static_cast<int8_t>(10 + c);
  return t;
}();

// The four hex digits from p as a number, or -1: four lookups, one test.
inline long hex4(const char* p) {
  auto v = [&](int k) { return static_cast<long>(kHexValues[static_cast<unsigned char>(p[k])]); };
  const long a = v(0), b = v(1), c = v(2), e = v(3);
  return (a | b | c | e) < 0 ? -1 : a << 12 | b << 8 | c << 4 | e;
}

// The code unit of the \uXXXX escape at s[i] (its six bytes there), or -1.
inline long unicode_escape(std::string_view s, std::size_t i) {
  return s[i] == '\\' && s[i + 1] == 'u' ? hex4(s.data() + i + 2) : -1;
}

// Writes cp's UTF-8 form (a surrogate in its 3 bytes) at d, advanced past
// it; d needs 4 bytes of room. Below U+10000 the form is chosen without a
// branch: text that mixes two- and three-byte characters at random would
// mispredict one a character.
inline void put_code_point(char*& d, uint32_t cp) {
  if (cp >= 0x10000) {
    d[0] = static_cast<char>(0xF0 | (cp >> 18));
    d[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    d[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    d[3] = static_cast<char>(0x80 | (cp & 0x3F));
    d += 4;
    return;
  }
  const uint32_t two = 0x80C0u | (cp >> 6) | (cp & 0x3F) << 8;
  const uint32_t three = 0x8080E0u | (cp >> 12) | ((cp >> 6) & 0x3F) << 8 | (cp & 0x3F) << 16;
  // All ones from 0x80 on, from 0x800 on (masks: a select the compiler keeps).
  const uint32_t wide = 0u - static_cast<uint32_t>(cp >= 0x80), wider = 0u - static_cast<uint32_t>(cp >= 0x800);
  const uint32_t w = (cp & ~wide) | (two & wide & ~wider) | (three & wider);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(d, &w, 4);
  } else {
    d[0] = static_cast<char>(w), d[1] = static_cast<char>(w >> 8), d[2] = static_cast<char>(w >> 16);
  }
  d += 1 + (wide & 1) + (wider & 1);
}

// The UTF-8 form of each code point below U+10000 by its bits from the
// sixth up: its bytes with the low six bits left out (in the low three
// bytes), its length (the fourth) and what the low six bits are multiplied
// by to land in the last byte (the upper half).
constexpr auto kBmpForms = [] {
  std::array<uint64_t, 1024> t{};
  for (uint32_t h = 0; h < 1024; ++h) {
    uint32_t bytes = 0, len = 0, at = 0;
    if (h < 2) {
      bytes = h << 6, len = 1, at = 1;
    } else if (h < 32) {
      bytes = (0xC0 | h) | 0x80u << 8, len = 2, at = 1u << 8;
    } else {
      bytes = (0xE0 | h >> 6) | (0x80 | (h & 0x3F)) << 8 | 0x80u << 16, len = 3, at = 1u << 16;
    }
    t[h] = uint64_t{bytes | len << 24} | uint64_t{at} << 32;
  }
  return t;
}();

// Writes cp's UTF-8 form (cp below U+10000, a surrogate in its 3 bytes) at
// d, advanced past it; d needs 4 bytes of room. One lookup by the high bits
// and the low six put in: no branch, and few steps, for text that mixes
// two- and three-byte characters at random.
inline void put_bmp(char*& d, uint32_t cp) {
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t f = kBmpForms[cp >> 6];
    const uint32_t w = static_cast<uint32_t>(f) | (cp & 0x3F) * static_cast<uint32_t>(f >> 32);
    std::memcpy(d, &w, 4);
    d += (f >> 24) & 0xFF;
  } else {
    put_code_point(d, cp);
  }
}

#if defined(__SSE2__)
// What a block step ended at: the block read (go on), an escape it leaves
// to the byte reads (a surrogate, one that is not valid), or, under the
// document rule, the string's end (a quote or a raw control byte).
enum class BlockEnd { read, escape, string_end };

// The byte each two-byte escape's second byte stands for, or -1.
constexpr auto kSimpleEscapes = [] {
  std::array<int16_t, 256> t{};
  t.fill(-1);
  for (const char c : {'"', '\\', '/', 'b', 'f', 'n', 'r', 't'})
    t[static_cast<unsigned char>(c)] = static_cast<int16_t>(c == 'b' ? '\b' : c == 'f' ? '\f' : c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c);
  return t;
}();

// Up to 64 bytes from p to d (64 read and stored whatever len is).
inline void copy_up_to_64(char* d, const char* p, std::size_t len) {
  auto move = [&](int k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)));
  };
  move(0), move(1);
  if (len > 32) move(2), move(3);
}

// The hex digits of a block's \uXXXX escapes, read for all its bytes at
// once: for the escape whose backslash is at block offset o, whether a u
// and four hex digits follow it (bit o of `whole`) and its code unit,
// pairs[o] << 8 | pairs[o + 2].
struct BlockHex {
  uint64_t whole;
  alignas(16) unsigned char pairs[80];
};

// Fills h for the block at p (82 bytes there past its 64).
inline void read_block_hex(const char* p, BlockHex& h) {
  alignas(16) unsigned char nibbles[96];
  uint64_t hex = 0, hex_tail = 0, u = 0;
  const __m128i nine = _mm_set1_epi8(9), five = _mm_set1_epi8(5);
  for (int k = 0; k < 5; ++k) {
    // The bytes from p + 2, each as a hex digit's value (0 where it is none).
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 + 16 * k));
    const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, five), letter);
    const __m128i value = _mm_or_si128(_mm_and_si128(is_digit, digit),
                                       _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    _mm_store_si128(reinterpret_cast<__m128i*>(nibbles + 16 * k), value);
    const auto m = static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(is_digit, is_letter))));
    if (k < 4) {
      hex |= m << (16 * k);
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1 + 16 * k));
      u |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8('u'))))) << (16 * k);
    } else {
      hex_tail = m;
    }
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(nibbles + 80), _mm_setzero_si128());
  // Bit o: the four bytes from p + 2 + o are hex digits.
  const uint64_t four = hex & (hex >> 1 | hex_tail << 63) & (hex >> 2 | hex_tail << 62) & (hex >> 3 | hex_tail << 61);
  h.whole = u & four;
  for (int k = 0; k < 5; ++k) {
    const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(nibbles + 16 * k));
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles + 1 + 16 * k));
    // Nibbles are below 16: a 16-bit shift keeps each in its byte.
    _mm_store_si128(reinterpret_cast<__m128i*>(h.pairs + 16 * k), _mm_or_si128(_mm_slli_epi16(hi, 4), lo));
  }
}

// The 64 bytes of text from s[i] (a token's start, 128 bytes there) and the
// escapes that begin among them, decoded to d. The escapes are found from
// the block's backslash mask, each one's backslash told from an escaped
// one as the fast check tells them, so that they are read independently of
// one another: the one chain from escape to escape is d's advance.
// Returns where the text goes on.
template <bool document>
inline std::size_t decode_block(const char* s, std::size_t i, char*& d, BlockEnd& why) {
  uint64_t slash = 0, ends = 0;
  const __m128i below = _mm_set1_epi8(0x1F);
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16 * k));
    slash |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))))) << (16 * k);
    if constexpr (document) {
      const __m128i e = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(_mm_max_epu8(v, below), below));
      ends |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(e))) << (16 * k);
    }
  }
  // The bytes after an odd run of backslashes are escaped (none before the
  // block: it begins at a token).
  constexpr uint64_t even = 0x5555555555555555ull;
  const uint64_t follows = slash << 1;
  const uint64_t escaped = (even ^ ((slash & ~even & ~follows) + slash) << 1) & follows;
  uint64_t starts = slash & ~escaped;
  std::size_t to = i + 64;
  if constexpr (document) {
    ends &= ~escaped;
    if (ends != 0) {
      starts &= (ends & (0 - ends)) - 1;
      to = i + static_cast<std::size_t>(__builtin_ctzll(ends));
    }
  }
  std::size_t at = i;
  BlockHex hex;
  hex.whole = 0;
  if (starts != 0) read_block_hex(s + i, hex);
  for (; starts != 0; starts &= starts - 1) {
    const auto o = static_cast<unsigned>(__builtin_ctzll(starts));
    const std::size_t e = i + o;
    copy_up_to_64(d, s + at, e - at);
    d += e - at;
    if ((hex.whole >> o) & 1) {
      const uint32_t cp = static_cast<uint32_t>(hex.pairs[o]) << 8 | hex.pairs[o + 2];
      if ((cp & 0xF800) == 0xD800) return why = BlockEnd::escape, e;
      put_bmp(d, cp);
      at = e + 6;
    } else if (const char c = s[e + 1]; c == 'u') {
      const long cp = hex4(s + e + 2);
      if (cp < 0 || (cp & 0xF800) == 0xD800) return why = BlockEnd::escape, e;
      put_code_point(d, static_cast<uint32_t>(cp));
      at = e + 6;
    } else {
      const int b = kSimpleEscapes[static_cast<unsigned char>(c)];
      if (b < 0) return why = BlockEnd::escape, e;
      *d++ = static_cast<char>(b);
      at = e + 2;
    }
  }
  if (at < to) {
    copy_up_to_64(d, s + at, to - at);
    d += to - at;
    at = to;
  }
  why = document && ends != 0 ? BlockEnd::string_end : BlockEnd::read;
  return at;
}
#endif

// The decode from the escape at s[i] on. Decoded text is written to a
// block on the stack (no room to clear in out first) and appended a block
// at a time. The text goes 64 bytes a step (decode_block) while 128 are
// left; the rest, and an escape a block step leaves, by the byte reads:
// each step there stores 32 bytes of the text whole and moves on to the
// first that ends a plain run among them, and a \uXXXX escape of no
// surrogate, the one of text past ASCII as json.dumps writes it, is read
// before the others.
template <bool document>
Unescaped decode(std::string& out, std::string_view s, std::size_t i, Unescape rule) {
  const bool strict = document || rule == Unescape::strict;
  const std::size_t n = s.size();
  constexpr std::size_t kBlock = std::size_t{4} << 10;
  // Room for a step past the block's mark: a block of 64 and the 64 its
  // last copy stores.
  char block[kBlock + 192];
  char* d = block;
  auto flush = [&] {
    out.append(block, static_cast<std::size_t>(d - block));
    d = block;
  };
  auto stop = [&](Unescaped::Stop why, std::size_t at) {
    flush();
    return Unescaped{why, at};
  };
  for (;;) {
    if (d - block >= static_cast<std::ptrdiff_t>(kBlock)) flush();
#if defined(__SSE2__)
    if (n - i >= 128) {
      BlockEnd why = BlockEnd::read;
      i = decode_block<document>(s.data(), i, d, why);
      if (why == BlockEnd::read) continue;
      if (why == BlockEnd::string_end) return stop(s[i] == '"' ? Unescaped::quote : Unescaped::control_byte, i);
    } else if (s[i] != '\\') {
      if (n - i >= 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), hi);
        const auto m = static_cast<uint32_t>(run_ends<document>(lo)) | static_cast<uint32_t>(run_ends<document>(hi)) << 16;
        const std::size_t k = m == 0 ? 32 : static_cast<std::size_t>(__builtin_ctz(m));
        i += k, d += k;
        if (m == 0) {
          if (i == n) return stop(Unescaped::end, n);
          continue;
        }
      } else {
        for (; i < n && !ends_run<document>(s[i]);) *d++ = s[i++];
        if (i == n) return stop(Unescaped::end, n);
      }
      if (s[i] != '\\') return stop(s[i] == '"' ? Unescaped::quote : Unescaped::control_byte, i);
    }
#else
    if (s[i] != '\\') {
      for (const char* const mark = block + kBlock; i < n && !ends_run<document>(s[i]) && d < mark;) *d++ = s[i++];
      if (i == n) return stop(Unescaped::end, n);
      if (!ends_run<document>(s[i])) continue;
      if (s[i] != '\\') return stop(s[i] == '"' ? Unescaped::quote : Unescaped::control_byte, i);
    }
#endif
    // An escape at s[i].
    if (n - i >= 6) {
      if (const long cp = unicode_escape(s, i); cp >= 0 && (cp & 0xF800) != 0xD800) {
        put_bmp(d, static_cast<uint32_t>(cp));
        i += 6;
        if (i == n) return stop(Unescaped::end, n);
        continue;
      }
    }
    if (i + 1 >= n) {
      if (strict) return stop(Unescaped::final_backslash, i);
      *d++ = '\\';  // kept as plain text
      return stop(Unescaped::end, n);
    }
    const char e = s[i + 1];
    if (int b = simple_escape(e); b >= 0) {
      *d++ = static_cast<char>(b);
    } else if (long cp = e == 'u' && n - i >= 6 ? unicode_escape(s, i) : -1; cp >= 0) {
      // A surrogate: a high one and a low one after it are one character; a
      // lone one is U+FFFD, or its 3 bytes under strict.
      std::size_t used = 6;
      if (cp <= 0xDBFF && n - i >= 12) {
        const long low = unicode_escape(s, i + 6);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          used = 12;
        }
      }
      if (used == 6 && !strict) cp = 0xFFFD;
      put_code_point(d, static_cast<uint32_t>(cp));
      i += used;
      if (i == n) return stop(Unescaped::end, n);
      continue;
    } else {
      if (strict) return stop(e != 'u' ? Unescaped::unknown_escape : n - i < 6 ? Unescaped::short_unicode : Unescaped::bad_unicode, i);
      // Otherwise as an unknown escape: the bytes after the u are read as text.
      if (rule == Unescape::verbatim) *d++ = '\\';
      *d++ = e;
    }
    i += 2;
    if (i == n) return stop(Unescaped::end, n);
  }
}

}  // namespace

Unescaped unescape(std::string& out, std::string_view s, Unescape rule, std::size_t from) {
  const bool document = rule == Unescape::document;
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
    // Room for all of it at once, and the run copied a block at a time as
    // soon as the block is scanned, while its bytes are still in cache.
    const std::size_t need = out.size() + (n - from);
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
  out.reserve(out.size() + (last - i));
  return document ? decode<true>(out, s, i, rule) : decode<false>(out, s, i, rule);
}

std::size_t document_run_end(std::string_view s, std::size_t i) { return run_end<true>(s, i); }

std::size_t string_scan(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
#if defined(__SSE2__)
  // A short string without escapes (most keys and names) ends within one
  // load.
  if (n - i >= 16) {
    const int m = run_ends<true>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i)));
    if (m != 0 && s[i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)))] != '\\')
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
  // A block of 64 from i (a token's start, 16 more bytes there for the
  // last escape's) at a time: its escapes found from the backslash mask as
  // decode_block finds them, then each one's second byte, and a \u's
  // digits, read.
  const __m128i below = _mm_set1_epi8(0x1F);
  while (n - i >= 80) {
    uint64_t slash = 0, ends = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i + 16 * k));
      slash |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))))) << (16 * k);
      const __m128i e = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(_mm_max_epu8(v, below), below));
      ends |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(e))) << (16 * k);
    }
    constexpr uint64_t even = 0x5555555555555555ull;
    const uint64_t follows = slash << 1;
    const uint64_t escaped = (even ^ ((slash & ~even & ~follows) + slash) << 1) & follows;
    uint64_t starts = slash & ~escaped;
    ends &= ~escaped;
    if (ends != 0) starts &= (ends & (0 - ends)) - 1;
    std::size_t at = i + 64;
    for (; starts != 0; starts &= starts - 1) {
      const std::size_t e = i + static_cast<std::size_t>(__builtin_ctzll(starts));
      const char c = s[e + 1];
      if (c == 'u' ? hex4(s.data() + e + 2) < 0 : kSimpleEscapes[static_cast<unsigned char>(c)] < 0) return e;
      at = e + (c == 'u' ? 6 : 2);
    }
    if (ends != 0) return i + static_cast<std::size_t>(__builtin_ctzll(ends));
    i = std::max(at, i + 64);
  }
#endif
  for (;;) {
    i = run_end<true>(s, i);
    if (i == n || s[i] != '\\') return i;
    const std::size_t e = escape_length(s, i);
    if (e == 0) return i;
    i += e;
  }
}

std::size_t escape_length(std::string_view s, std::size_t i) {
  if (i + 1 >= s.size() || s[i] != '\\') return 0;
  if (simple_escape(s[i + 1]) >= 0) return 2;
  return s[i + 1] == 'u' && i + 6 <= s.size() && hex4(s.data() + i + 2) >= 0 ? 6 : 0;
}

}  // namespace vorn::json
