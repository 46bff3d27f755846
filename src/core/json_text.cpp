#include "core/json_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/json_index.h"
#include "core/json_string.h"
#include "core/number_tokens.h"
#include "core/numtext.h"
#include "core/parallel.h"
#include "core/text_marks.h"
#include "core/work_meter.h"

namespace vorn::json {

namespace {

inline bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Position after the closing quote of the string opened at p. A string not
// closed within its first kNearBytes ends where the marks in scope say,
// when they cover the text.
std::size_t skip_string(std::string_view t, std::size_t p) {
  constexpr std::size_t kNearBytes = 4096;
  const std::size_t n = t.size();
  std::size_t i = p + 1;
  std::size_t near = n - i > kNearBytes ? i + kNearBytes : n;
  while (i < n) {
    // Jump to the next quote; only a backslash run right before it matters.
    const void* q = std::memchr(t.data() + i, '"', near - i);
    if (!q) {
      if (near == n) return n;
      if (const TextMarks* m = marks_covering(t.data(), t.data() + n)) return m->string_end(t, i);
      near = n;
      continue;
    }
    std::size_t k = static_cast<std::size_t>(static_cast<const char*>(q) - t.data());
    std::size_t back = 0;
    while (k - back > i && t[k - back - 1] == '\\') ++back;
    if (back % 2 == 0) return k + 1;
    i = k + 1;
  }
  return n;
}

// Position of the first quote, open or close byte at or after i, or n.
// Sixteen bytes at a time where SSE2 is there: number text has none of them.
inline std::size_t next_structural(const char* d, std::size_t i, std::size_t n, char open, char close) {
#if defined(__SSE2__)
  const __m128i q = _mm_set1_epi8('"'), o = _mm_set1_epi8(open), c = _mm_set1_epi8(close);
  auto hits = [&](std::size_t at) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, q), _mm_cmpeq_epi8(b, o)), _mm_cmpeq_epi8(b, c));
  };
  while (i + 64 <= n) {
    const __m128i h0 = hits(i), h1 = hits(i + 16), h2 = hits(i + 32), h3 = hits(i + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(h0, h1), _mm_or_si128(h2, h3))) != 0) break;
    i += 64;
  }
  while (i + 16 <= n) {
    const int m = _mm_movemask_epi8(hits(i));
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
    i += 16;
  }
#endif
  while (i < n && d[i] != '"' && d[i] != open && d[i] != close) ++i;
  return i;
}

#if defined(__SSE2__)
// Bit k set where d[k] == c, for the 64 bytes at d.
inline uint64_t byte_mask64(const char* d, char c) {
  const __m128i v = _mm_set1_epi8(c);
  uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16 * k));
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, v)))) << (16 * k);
  }
  return m;
}
#endif

std::size_t skip_bracketed(std::string_view t, std::size_t p, char open, char close) {
  std::size_t n = t.size();
  if (p + 1 >= n) return n;
  const char* d = t.data();
  std::size_t depth = 1;
  std::size_t i = p + 1;
#if defined(__SSE2__)
  // Sixty-four bytes at a time, the brackets outside strings in order. In a
  // block with no backslash every quote opens or closes a string, so the
  // bytes inside strings are the prefix XOR of the quotes (carried from
  // block to block); in a block with one, the brackets before its first
  // quote, then the string from that quote is skipped (skip_string from the
  // byte before i finishes a string that runs into the block).
  bool in_string = false;
  while (i + 64 <= n) {
    const uint64_t quotes = byte_mask64(d + i, '"'), opens = byte_mask64(d + i, open);
    uint64_t marks = opens | byte_mask64(d + i, close);
    const bool escapes = byte_mask64(d + i, '\\') != 0;
    uint64_t inside = 0;
    if (!escapes) {
      inside = quotes;
      for (int shift = 1; shift < 64; shift *= 2) inside ^= inside << shift;
      if (in_string) inside = ~inside;
      marks &= ~inside;
    } else if (in_string) {
      i = skip_string(t, i - 1);
      in_string = false;
      continue;
    } else if (quotes != 0) {
      marks &= (quotes & (~quotes + 1)) - 1;
    }
    while (marks != 0) {
      const int b = __builtin_ctzll(marks);
      if ((opens >> b) & 1) ++depth;
      else if (--depth == 0) return i + static_cast<std::size_t>(b) + 1;
      marks &= marks - 1;
    }
    if (!escapes || quotes == 0) {
      in_string = !escapes && (inside >> 63) != 0;
      i += 64;
      continue;
    }
    i = skip_string(t, i + static_cast<std::size_t>(__builtin_ctzll(quotes)));
  }
  if (in_string) i = skip_string(t, i - 1);
#endif
  while (i < n) {
    i = next_structural(d, i, n, open, close);
    if (i >= n) break;
    char c = d[i];
    if (c == '"') {
      i = skip_string(t, i);
      continue;
    }
    if (c == open) {
      ++depth;
    } else if (--depth == 0) {
      return i + 1;
    }
    ++i;
  }
  return n;
}

// A value token for the number getters: up to whitespace , ] } or the end.
std::string_view value_token(std::string_view t, std::size_t v) {
  std::size_t e = v;
  while (e < t.size()) {
    char c = t[e];
    if (num::is_ws(c) || c == ',' || c == ']' || c == '}') break;
    ++e;
  }
  return t.substr(v, e - v);
}

}  // namespace

std::size_t skip_ws(std::string_view t, std::size_t p) {
  while (p < t.size() && num::is_ws(t[p])) ++p;
  return p;
}

std::size_t skip_value(std::string_view t, std::size_t start) {
  std::size_t n = t.size();
  std::size_t p = skip_ws(t, start);
  if (p >= n) return n;
  char c = t[p];
  if (c == '"') return skip_string(t, p);
  if (c == '{') return skip_bracketed(t, p, '{', '}');
  if (c == '[') return skip_bracketed(t, p, '[', ']');
  if (is_letter(c)) {
    while (p < n && is_letter(t[p])) ++p;
    return p;
  }
  if (c == '-' && p + 1 < n && is_letter(t[p + 1])) {
    ++p;
    while (p < n && is_letter(t[p])) ++p;
    return p;
  }
  if (c == '-' || num::is_digit(c)) {
    ++p;
    while (p < n) {
      char d = t[p];
      if (num::is_digit(d) || d == '+' || d == '-' || d == '.' || d == 'e' || d == 'E') ++p;
      else break;
    }
    return p;
  }
  // Any other byte is a token, with the rest of its character: a token never splits one.
  do ++p; while (p < n && (static_cast<unsigned char>(t[p]) & 0xC0) == 0x80);
  return p;
}

namespace {

// Whether a key's bytes, where they hold an escape, read as key's text.
[[gnu::noinline, gnu::cold]] bool escaped_key_is(std::string_view bytes, std::string_view key) {
  if (bytes.find('\\') == std::string_view::npos) return false;
  std::string text;
  unescape(text, bytes, Unescape::lenient);
  return text == key;
}

}  // namespace

std::size_t find_member(std::string_view t, std::string_view key) {
  std::size_t n = t.size();
  std::size_t p = skip_ws(t, 0);
  if (p >= n || t[p] != '{' || p + 1 >= n) return npos;
  ++p;
  while (true) {
    p = skip_ws(t, p);
    if (p >= n) return npos;
    if (t[p] == ',') {
      p = skip_ws(t, p + 1);
      if (p >= n) return npos;
    } else if (t[p] == '}') {
      return npos;
    }
    if (t[p] != '"') return npos;
    std::size_t ks = p + 1, ke = ks;
    while (ke < n && t[ke] != '"') {
      if (t[ke] == '\\') ++ke;
      ++ke;
    }
    if (ke > n) ke = n;
    // A key is its text, whatever its escapes (which only shorten it).
    const bool match = ke - ks == key.size()
                           ? t.compare(ks, key.size(), key) == 0 && key.find('\\') == std::string_view::npos
                           : ke - ks > key.size() && escaped_key_is(t.substr(ks, ke - ks), key);
    p = skip_ws(t, ke < n ? ke + 1 : n);
    if (p >= n || t[p] != ':') return npos;
    std::size_t v = skip_ws(t, p + 1);
    if (match) return v;
    p = skip_value(t, v);
    if (p >= n) return npos;
  }
}

void append_unescaped(std::string& out, std::string_view content) {
  unescape(out, content, Unescape::lenient);
}

namespace {

// The getters' readings of the value at v, a find_member answer.
std::string string_at(std::string_view t, std::size_t v) {
  std::string out;
  string_at_value(t, v, out);
  return out;
}

double float_at(std::string_view t, std::size_t v, double def) {
  if (v == npos || v >= t.size() || t[v] == 'n') return def;
  std::string_view tok = value_token(t, v);
  if (tok.empty()) return def;
  return num::parse_float64(tok);
}

int64_t int_at(std::string_view t, std::size_t v, int64_t def) {
  if (v == npos || v >= t.size() || t[v] == 'n') return def;
  std::string_view tok = value_token(t, v);
  if (tok.empty()) return def;
  return num::parse_int(tok);
}

std::string_view bracketed_at(std::string_view t, std::size_t v, char open) {
  if (v == npos || v >= t.size() || t[v] != open) return {};
  return t.substr(v, skip_value(t, v) - v);
}

std::string_view array_elements_at(std::string_view t, std::size_t v, std::vector<std::string_view>& out);

}  // namespace

std::string get_string(std::string_view t, std::string_view key) { return string_at(t, find_member(t, key)); }

double get_float(std::string_view t, std::string_view key, double def) { return float_at(t, find_member(t, key), def); }

int64_t get_int(std::string_view t, std::string_view key, int64_t def) { return int_at(t, find_member(t, key), def); }

bool get_bool(std::string_view t, std::string_view key, bool def) {
  std::size_t v = find_member(t, key);
  if (v == npos || v >= t.size()) return def;
  if (t[v] == 't') return true;
  if (t[v] == 'f') return false;
  return def;
}

std::string_view get_object_text(std::string_view t, std::string_view key) {
  return bracketed_at(t, find_member(t, key), '{');
}

std::string_view get_array_text(std::string_view t, std::string_view key) {
  return bracketed_at(t, find_member(t, key), '[');
}

std::string_view get_array_elements(std::string_view t, std::string_view key, std::vector<std::string_view>& out) {
  return array_elements_at(t, find_member(t, key), out);
}

void string_at_value(std::string_view t, std::size_t v, std::string& out) {
  out.clear();
  if (v == npos || v >= t.size() || t[v] != '"' || v + 1 >= t.size()) return;
  std::size_t e = v + 1;
  while (e < t.size() && t[e] != '"') {
    if (t[e] == '\\') ++e;
    ++e;
  }
  if (e > t.size()) e = t.size();
  append_unescaped(out, t.substr(v + 1, e - (v + 1)));
}
std::string_view array_elements_at_value(std::string_view t, std::size_t v, std::vector<std::string_view>& out) {
  return array_elements_at(t, v, out);
}


std::size_t array_length(std::string_view t) {
  std::size_t count = 0;
  for_each_element(t, [&](std::string_view) {
    ++count;
    return true;
  });
  return count;
}

std::string_view array_item(std::string_view t, std::int64_t index) {
  std::string_view found;
  if (index < 0) return found;
  std::int64_t i = 0;
  for_each_element(t, [&](std::string_view el) {
    if (i++ == index) {
      found = el;
      return false;
    }
    return true;
  });
  return found;
}

void ReadProgress::report(std::uintptr_t p) {
  guard::settle_paid(static_cast<uint64_t>(p - last_));
  last_ = p;
  next_ = p + kReportBytes;
}

std::vector<std::string_view> split_array(std::string_view t) {
  std::vector<std::string_view> out;
  ReadProgress progress(t.data());
  for_each_element(t, [&](std::string_view el) {
    out.push_back(el);
    progress.at(el.data());
    return true;
  });
  return out;
}

namespace {

std::string_view array_elements_at(std::string_view t, std::size_t v, std::vector<std::string_view>& out) {
  out.clear();
  if (v == npos || v >= t.size() || t[v] != '[') return {};
  // The walk over the elements ends where skip_value would end the array,
  // unless an element is an object: the array's bracket count passes over
  // braces, an object's over brackets. Then the array is found first.
  const std::size_t n = t.size();
  std::size_t p = v + 1, end = n;
  bool object = false;
  ReadProgress progress(t.data() + p);
  while (true) {
    p = skip_ws(t, p);
    if (p >= n) break;
    if (t[p] == ']') {
      end = p + 1;
      break;
    }
    if (t[p] == '{') object = true;
    const std::size_t e = skip_value(t, p);
    out.push_back(t.substr(p, e - p));
    progress.at(t.data() + p);
    p = skip_ws(t, e);
    if (p < n && t[p] == ',') ++p;
    if (p >= n) break;
  }
  if (!object) return t.substr(v, end - v);
  std::string_view arr = t.substr(v, skip_value(t, v) - v);
  out = split_array(arr);
  return arr;
}

}  // namespace

std::string base64_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  ReadProgress progress(text.data());
  for (const char& ch : text) {
    progress.at(&ch);
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+') v = 62;
    else if (ch == '/') v = 63;
    else continue;
    acc = ((acc << 6) | static_cast<uint32_t>(v)) & 0xFFFFFFu;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

namespace {

using num::is_number_byte;

// The elements of t from p (just after the '[' or a separating comma) as
// for_each_element finds them, up to the separating comma at stop (npos: to the
// end). A chunk (stop given or chunked set) refuses any quote or bracket,
// since its split points were chosen as if there were none: false then.
// number(p) reads the number token at p and returns its end; f(element)
// takes every other element.
template <class F, class G>
bool walk_from(std::string_view t, std::size_t p, std::size_t stop, bool chunked, F&& f, G&& number) {
  const std::size_t n = t.size();
  const char* d = t.data();
  ReadProgress progress(d + p);
  while (true) {
    progress.at(d + p);
    while (p < n && num::is_ws(d[p])) ++p;
    if (p >= n || d[p] == ']') return stop == npos;
    const char c = d[p];
    if (num::is_digit(c) || (c == '-' && !(p + 1 < n && is_letter(d[p + 1])))) {
      p = number(p);
    } else if (chunked && (c == '"' || c == '[' || c == '{')) {
      return false;
    } else {
      const std::size_t e = skip_value(t, p);
      f(std::string_view(d + p, e - p));
      p = e;
    }
    while (p < n && num::is_ws(d[p])) ++p;
    if (stop != npos && p >= stop) return p == stop;
    if (p < n && d[p] == ',') ++p;
    if (p >= n) return stop == npos;
  }
}

// Long lists are read in chunks of about this many bytes on the worker
// pool, up to four per core so that a busy core's share moves to the others.
constexpr std::size_t kChunkBytes = std::size_t{1} << 17;
constexpr int kChunksPerCore = 4;

// Split points of the array text arr (its '[' at 0) for up to w chunks:
// separating commas whose element before ends in a digit, which no lenient
// token can swallow. Empty when the text is too short to split.
std::vector<std::size_t> split_points(std::string_view arr, std::size_t w) {
  std::vector<std::size_t> cuts;
  const std::size_t n = arr.size();
  std::size_t from = 1;
  for (std::size_t k = 1; k < w; ++k) {
    std::size_t q = std::max(from, n / w * k);
    while (q < n) {
      const void* hit = std::memchr(arr.data() + q, ',', n - q);
      if (!hit) {
        q = n;
        break;
      }
      q = static_cast<std::size_t>(static_cast<const char*>(hit) - arr.data());
      std::size_t b = q;
      while (b > 1 && num::is_ws(arr[b - 1])) --b;
      if (num::is_digit(arr[b - 1])) break;
      ++q;
    }
    if (q >= n) break;
    cuts.push_back(q);
    from = q + 1;
  }
  return cuts;
}

// The commas among the n bytes at d, or npos where a quote, '[' or '{' is
// among them: a chunk with one is not read on the pool.
std::size_t plain_commas(const char* d, std::size_t n) {
  std::size_t count = 0, i = 0;
#if defined(__SSE2__)
  // Byte lanes count up to 255 blocks, then are summed.
  const __m128i comma = _mm_set1_epi8(','), quote = _mm_set1_epi8('"'), bracket = _mm_set1_epi8('['),
                brace = _mm_set1_epi8('{'), zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    __m128i lanes = zero;
    for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      const __m128i odd =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_cmpeq_epi8(b, bracket)), _mm_cmpeq_epi8(b, brace));
      if (_mm_movemask_epi8(odd) != 0) return npos;
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(b, comma));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < n; ++i) {
    if (d[i] == '"' || d[i] == '[' || d[i] == '{') return npos;
    count += d[i] == ',';
  }
  return count;
}

// Reads every element of the array that opens at text[0] into out: number
// tokens with read_token, any other element with read. A long array with no
// strings or nested values is read in chunks on the pool, and then its end
// is the first ']', found by the last chunk; else the array's text is found
// first and read in one walk. The same values either way.
template <class T, class Read, class ReadToken>
void read_array(std::string_view text, std::vector<T>& out, Read read, ReadToken read_token) {
  // The elements from `from` up to stop, each handed to put.
  auto walk = [&](std::string_view arr, std::size_t from, std::size_t stop, bool chunked, auto&& put) {
    const char* d = arr.data();
    const char* end = d + arr.size();
    return walk_from(
        arr, from, stop, chunked, [&](std::string_view el) { put(read(el)); },
        [&](std::size_t p) {
          T v;
          const char* e = read_token(d + p, end, v);
          put(v);
          return static_cast<std::size_t>(e - d);
        });
  };
  auto one_walk = [&] {
    out.clear();
    walk(text.substr(0, skip_value(text, 0)), 1, npos, false, [&](T v) { out.push_back(v); });
  };
  std::size_t w = text.size() / kChunkBytes;
  if (w > 1)
    w = std::min<std::size_t>(w, static_cast<std::size_t>(kChunksPerCore * std::max(1, parallel::physical_cores())));
  std::vector<std::size_t> cuts = w > 1 ? split_points(text, w) : std::vector<std::size_t>{};
  if (cuts.empty()) return one_walk();
  const std::size_t chunks = cuts.size() + 1;
  const char* d = text.data();
  auto chunk_from = [&](std::size_t k) { return k == 0 ? std::size_t{1} : cuts[k - 1] + 1; };
  auto chunk_stop = [&](std::size_t k) { return k + 1 < chunks ? cuts[k] : npos; };
  // The list is sized once and each chunk read straight into its place:
  // a plain chunk holds one element more than its commas, the last one up
  // to the first ']', where its walk ends. A chunk that is not plain, or
  // walks otherwise, sends the whole array to the one walk.
  std::vector<std::size_t> at(chunks + 1, 0);
  std::vector<char> ok(chunks, 0);
  parallel::parallel_for(static_cast<int64_t>(chunks), [&](int64_t i) {
    const auto k = static_cast<std::size_t>(i);
    const std::size_t from = chunk_from(k);
    std::size_t stop = chunk_stop(k);
    if (stop == npos) {
      const void* close = std::memchr(d + from, ']', text.size() - from);
      stop = close ? static_cast<std::size_t>(static_cast<const char*>(close) - d) : text.size();
    }
    const std::size_t commas = plain_commas(d + from, stop - from);
    ok[k] = commas != npos ? 1 : 0;
    at[k + 1] = commas + 1;
  });
  for (std::size_t k = 0; k < chunks; ++k) {
    if (!ok[k]) return one_walk();
    at[k + 1] += at[k];
  }
  out.clear();
  out.resize(at[chunks]);
  parallel::parallel_for(static_cast<int64_t>(chunks), [&](int64_t i) {
    const auto k = static_cast<std::size_t>(i);
    T* slot = out.data() + at[k];
    const std::size_t room = at[k + 1] - at[k];
    std::size_t got = 0;
    const bool walked = walk(text, chunk_from(k), chunk_stop(k), true, [&](T v) {
      if (got < room) slot[got] = v;
      ++got;
    });
    ok[k] = walked && got == room ? 1 : 0;
  });
  for (char good : ok)
    if (!good) {
      std::vector<T>().swap(out);
      return one_walk();
    }
}

// The text from the array that opens at or after the start of token (after
// whitespace) to the end, or empty.
std::string_view from_array(std::string_view token) {
  std::size_t p = skip_ws(token, 0);
  if (p >= token.size() || token[p] != '[') return {};
  return token.substr(p);
}

}  // namespace

std::vector<double> parse_float64_array(std::string_view token) {
  std::vector<double> out;
  std::size_t p = skip_ws(token, 0);
  if (p < token.size() && token[p] == '"') {
    std::size_t q = token.find('"', p + 1);
    if (q == std::string_view::npos) q = token.size();
    std::string_view content = token.substr(p + 1, q - (p + 1));
    if (content.size() >= 4 && content.substr(0, 4) == "@u8:") {
      std::string bytes = base64_decode(content.substr(4));
      out.reserve(bytes.size());
      ReadProgress progress(bytes.data());
      for (const char& b : bytes) {
        progress.at(&b);
        out.push_back(static_cast<double>(static_cast<unsigned char>(b)));
      }
    }
    return out;
  }
  // Equivalent to wrapping as {"v":<token>} and reading member "v".
  std::string_view arr = from_array(token);
  if (!arr.empty())
    read_array(arr, out, [](std::string_view el) { return num::parse_float64(el); }, &num::read_float64_token);
  return out;
}

std::vector<int64_t> parse_int64_array(std::string_view token) {
  std::vector<int64_t> out;
  std::string_view arr = from_array(token);
  if (!arr.empty()) read_array(arr, out, [](std::string_view el) { return num::parse_int(el); }, &num::read_int_token);
  return out;
}

namespace {

// Thrown by a strict list's readers at an element they do not take.
struct NotTaken {};

// The strict reading of a number list argument: true with every element
// in out, or false where an element is not a number token that fits.
template <class T, class ReadToken>
bool read_numbers(std::string_view token, std::vector<T>& out, ReadToken read_token) {
  out.clear();
  const std::string_view arr = from_array(token);
  if (arr.empty()) return false;
  try {
    read_array(
        arr, out, [](std::string_view) -> T { throw NotTaken{}; },
        [&](const char* p, const char* end, T& v) {
          const char* e = read_token(p, end, v);
          if (e == nullptr) throw NotTaken{};
          return e;
        });
  } catch (const NotTaken&) {
    return false;
  }
  return true;
}

}  // namespace

bool read_float64_numbers(std::string_view token, std::vector<double>& out) {
  return read_numbers(token, out, &num::read_finite_float64_token);
}

bool read_int64_numbers(std::string_view token, std::vector<int64_t>& out) {
  return read_numbers(token, out, &num::read_whole_int_token);
}

namespace {

// The plain form of rows. Each reader takes the element at d[p] (its first
// byte past whitespace) into row and returns its end, or npos where the
// element is not of its kind.
// Number rows take only number tokens whose values fit their type: any
// other element sends the text to the element-by-element reading, which
// names it.
template <class T, const char* (*Read)(const char*, const char*, T&)>
struct NumberElement {
  std::size_t operator()(const char* d, std::size_t p, std::size_t n, std::vector<T>& row) const {
    const char c = d[p];
    if (!num::is_digit(c) && !(c == '-' && !(p + 1 < n && is_letter(d[p + 1])))) return npos;
    T v;
    const char* e = Read(d + p, d + n, v);
    if (e == nullptr) return npos;
    row.push_back(v);
    return static_cast<std::size_t>(e - d);
  }
};
using Float64Element = NumberElement<double, &num::read_finite_float64_token>;
using Int64Element = NumberElement<int64_t, &num::read_whole_int_token>;

// Where a string element's content lies: a short one with no escape is
// its bytes, any other is unescaped.
struct StringSpan {
  const char* at;
  std::size_t len;
  bool bytes;
};

// The string at d[p] as a span; its end, or npos.
[[gnu::always_inline]] inline std::size_t find_string(const char* d, std::size_t p, std::size_t n, StringSpan& span) {
  if (d[p] != '"') return npos;
  for (std::size_t k = p + 1, stop = std::min(n, p + 17); k < stop && d[k] != '\\'; ++k)
    if (d[k] == '"') {
      span = {d + p + 1, k - p - 1, true};
      return k + 1;
    }
  const std::size_t e = skip_string(std::string_view(d, n), p);
  // An unclosed string runs to the end of the text.
  if (e >= n) return npos;
  span = {d + p + 1, e - p - 2, false};
  return e;
}

void put_unescaped(std::vector<std::string>& row, const StringSpan& s) {
  std::string& x = row.emplace_back();
  if (s.len > 0) append_unescaped(x, std::string_view(s.at, s.len));
}

[[gnu::always_inline]] inline void put_string(std::vector<std::string>& row, const StringSpan& s) {
  if (s.bytes) row.emplace_back(s.at, s.len);
  else put_unescaped(row, s);
}

struct SpanElement {
  std::size_t operator()(const char* d, std::size_t p, std::size_t n, std::vector<StringSpan>& row) const {
    StringSpan span;
    const std::size_t e = find_string(d, p, n, span);
    if (e != npos) row.push_back(span);
    return e;
  }
};

struct StringElement {
  std::size_t operator()(const char* d, std::size_t p, std::size_t n, std::vector<std::string>& row) const {
    StringSpan span;
    const std::size_t e = find_string(d, p, n, span);
    if (e != npos) put_string(row, span);
    return e;
  }
};

std::size_t count_byte(const char* d, std::size_t n, char c) {
  std::size_t count = 0, i = 0;
#if defined(__SSE2__)
  // Byte lanes count up to 255 blocks, then are summed.
  const __m128i v = _mm_set1_epi8(c), zero = _mm_setzero_si128();
  while (i + 16 <= n) {
    __m128i lanes = zero;
    for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16)
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), v));
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < n; ++i) count += d[i] == c;
  return count;
}

inline std::size_t skip_ws_at(const char* d, std::size_t p, std::size_t n) {
  while (p < n && num::is_ws(d[p])) ++p;
  return p;
}

// The row whose '[' is at d[p] into row (cleared first); its end, or npos.
template <class T, class Element>
std::size_t plain_row(const char* d, std::size_t p, std::size_t n, std::vector<T>& row, Element element,
                      ReadProgress& progress) {
  row.clear();
  if (p >= n || d[p] != '[') return npos;
  p = skip_ws_at(d, p + 1, n);
  if (p < n && d[p] == ']') return p + 1;
  while (p < n) {
    progress.at(d + p);
    p = element(d, p, n, row);
    if (p == npos) return npos;
    p = skip_ws_at(d, p, n);
    if (p >= n) return npos;
    if (d[p] == ']') return p + 1;
    if (d[p] != ',') return npos;
    p = skip_ws_at(d, p + 1, n);
  }
  return npos;
}

// A row's elements as a row reader finds them: strings as spans, their
// strings made once the row is whole.
template <class T>
using RowElement = std::conditional_t<std::is_same_v<T, std::string>, StringSpan, T>;

// A whole row stored: sized once, so that the row's own vector holds no
// room to spare.
template <class T>
void store_row(std::vector<std::vector<T>>& out, const std::vector<T>& row) {
  out.emplace_back(row.begin(), row.end());
}

void store_row(std::vector<std::vector<std::string>>& out, const std::vector<StringSpan>& row) {
  std::vector<std::string>& r = out.emplace_back();
  if (row.empty()) return;
  r.reserve(row.size());
  for (const StringSpan& span : row) put_string(r, span);
}

void store_row(codec::StringRows& out, const std::vector<StringSpan>& row) {
  for (const StringSpan& s : row) {
    if (s.bytes) out.append(std::string_view(s.at, s.len));
    else if (s.len > 0) append_unescaped(out.bytes(), std::string_view(s.at, s.len));
    out.end_string();
  }
  out.end_row();
}

// The rows from the one at or after p up to the comma at stop (npos: to the
// outer array's ']'), appended to out; false where they are not plain.
template <class Span, class Out, class Element>
bool plain_rows(const char* d, std::size_t p, std::size_t stop, std::size_t n, Out& out, Element element) {
  std::vector<Span> row;
  p = skip_ws_at(d, p, n);
  if (stop == npos && p < n && d[p] == ']') return true;
  // Rows are reported to the running call as paid work, their text as it
  // is read and an allocation a row a block at a time: the backstop looks
  // as they go.
  constexpr std::size_t kRowsPerLook = 4096;
  std::size_t block_rows = 0;
  ReadProgress progress(d + p);
  while (true) {
    p = plain_row(d, p, n, row, element, progress);
    if (p == npos) return false;
    if (++block_rows == kRowsPerLook) {
      guard::settle_paid(kRowsPerLook * guard::kScattered);
      block_rows = 0;
    }
    store_row(out, row);
    p = skip_ws_at(d, p, n);
    if (stop != npos && p >= stop) return p == stop;
    if (p >= n) return false;
    if (d[p] == ']') return stop == npos;
    if (d[p] != ',') return false;
    p = skip_ws_at(d, p + 1, n);
  }
}

// Cut points for up to w chunks of rows: the commas right after a row's ']'.
// A cut inside a string or a deeper array is found out by the chunk before
// it, which then does not end there.
std::vector<std::size_t> row_cuts(const char* d, std::size_t from, std::size_t n, std::size_t w) {
  std::vector<std::size_t> cuts;
  for (std::size_t k = 1; k < w; ++k) {
    std::size_t q = std::max(from, n / w * k);
    while (q < n) {
      const void* hit = std::memchr(d + q, ']', n - q);
      if (!hit) return cuts;
      q = skip_ws_at(d, static_cast<std::size_t>(static_cast<const char*>(hit) - d) + 1, n);
      if (q < n && d[q] == ',') break;
    }
    if (q >= n) break;
    cuts.push_back(q);
    from = q + 1;
  }
  return cuts;
}

// Rows at least this long on average are read in chunks on the pool. Shorter
// rows cost an allocation each, and allocating on many threads at once costs
// more CPU in all (their page faults contend) than one thread reading them.
constexpr std::size_t kPoolRowBytes = 512;

template <class T, class Element>
bool read_rows(std::string_view token, std::vector<std::vector<T>>& out, Element element) {
  out.clear();
  const char* d = token.data();
  const std::size_t n = token.size();
  const std::size_t p = skip_ws_at(d, 0, n);
  if (p >= n || d[p] != '[') return false;
  // Each row ends at a ']' and takes at least three bytes with its comma:
  // the outer vector is sized once, from the count of ']'.
  const std::size_t closes = count_byte(d + p, n - p, ']');
  const std::size_t rows = std::min(closes, n / 3 + 1);
  std::size_t w = std::is_same_v<T, std::string> || rows * kPoolRowBytes > n ? 1 : n / kChunkBytes;
  if (w > 1)
    w = std::min<std::size_t>(w, static_cast<std::size_t>(kChunksPerCore * std::max(1, parallel::physical_cores())));
  const std::vector<std::size_t> cuts = w > 1 ? row_cuts(d, p + 1, n, w) : std::vector<std::size_t>{};
  if (cuts.empty()) {
    out.reserve(rows);
    return plain_rows<RowElement<T>>(d, p + 1, npos, n, out, element);
  }
  const std::size_t chunks = cuts.size() + 1;
  std::vector<std::vector<std::vector<T>>> parts(chunks);
  std::vector<char> ok(chunks, 0);
  parallel::parallel_for(static_cast<int64_t>(chunks), [&](int64_t i) {
    const auto k = static_cast<std::size_t>(i);
    const std::size_t from = k == 0 ? p + 1 : cuts[k - 1] + 1;
    ok[k] = plain_rows<RowElement<T>>(d, from, k + 1 < chunks ? cuts[k] : npos, n, parts[k], element) ? 1 : 0;
  });
  std::size_t total = 0;
  for (std::size_t k = 0; k < chunks; ++k) {
    if (!ok[k]) return false;
    total += parts[k].size();
  }
  out.reserve(total);
  for (auto& part : parts) {
    std::move(part.begin(), part.end(), std::back_inserter(out));
    std::vector<std::vector<T>>().swap(part);
  }
  return true;
}

}  // namespace

bool read_float64_rows(std::string_view token, std::vector<std::vector<double>>& out) {
  return read_rows(token, out, Float64Element{});
}

bool read_int64_rows(std::string_view token, std::vector<std::vector<int64_t>>& out) {
  return read_rows(token, out, Int64Element{});
}

bool read_string_rows(std::string_view token, std::vector<std::vector<std::string>>& out) {
  return read_rows(token, out, SpanElement{});
}

bool read_string_rows(std::string_view token, codec::StringRows& out) {
  out.clear();
  const char* d = token.data();
  const std::size_t n = token.size();
  const std::size_t p = skip_ws_at(d, 0, n);
  if (p >= n || d[p] != '[') return false;
  // A row ends at a ']' and takes at least three bytes with its comma; a
  // string takes two quotes.
  out.reserve(std::min(count_byte(d + p, n - p, ']'), n / 3 + 1), count_byte(d + p, n - p, '"') / 2);
  return plain_rows<StringSpan>(d, p + 1, npos, n, out, SpanElement{});
}

bool read_string_list(std::string_view token, std::vector<std::string>& out) {
  const std::size_t p = skip_ws(token, 0);
  ReadProgress progress(token.data() + p);
  return plain_row(token.data(), p, token.size(), out, StringElement{}, progress) != npos;
}

std::string unquote_json_string(std::string_view token) {
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') return std::string(token);
  std::string out;
  append_unescaped(out, token.substr(1, token.size() - 2));
  return out;
}

// The members in order, walked to only as far as a question needs, and
// stopping where find_member's own walk would stop.
bool MemberIndex::next() {
  const std::string_view t = text_;
  const std::size_t n = t.size();
  std::size_t p;
  if (!started_) {
    started_ = true;
    p = skip_ws(t, 0);
    if (p >= n || t[p] != '{' || p + 1 >= n) return done_ = true, false;
    ++p;
  } else {
    p = resume_end_ != npos ? resume_end_ : ends_.back() != npos ? ends_.back() : skip_value(t, resume_);
    ends_.back() = p;
    // A long member walked over before the request's first call: the
    // backstop looks.
    if (p - resume_ >= guard::kLookBytes) guard::look_before_call();
    if (p >= n) return done_ = true, false;
  }
  p = skip_ws(t, p);
  if (p >= n) return done_ = true, false;
  if (t[p] == ',') {
    p = skip_ws(t, p + 1);
    if (p >= n) return done_ = true, false;
  } else if (t[p] == '}') {
    return done_ = true, false;
  }
  if (t[p] != '"') return done_ = true, false;
  std::size_t ks = p + 1, ke = ks;
  while (ke < n && t[ke] != '"') {
    if (t[ke] == '\\') ++ke;
    ++ke;
  }
  if (ke > n) ke = n;
  std::string_view k = t.substr(ks, ke - ks);
  if (k.find('\\') != std::string_view::npos) k = decoded(k);  // held as its text
  p = skip_ws(t, ke < n ? ke + 1 : n);
  if (p >= n || t[p] != ':') return done_ = true, false;
  resume_ = skip_ws(t, p + 1);
  resume_end_ = npos;
  members_.emplace_back(k, resume_);
  ends_.push_back(npos);
  return true;
}

std::string_view MemberIndex::decoded(std::string_view key) {
  decoded_.emplace_front();
  unescape(decoded_.front(), key, Unescape::lenient);
  return decoded_.front();
}

std::size_t MemberIndex::value_end(std::size_t v) {
  if (v == resume_ && resume_end_ != npos) return resume_end_;
  for (std::size_t i = 0; i < members_.size(); ++i)
    if (members_[i].second == v) {
      if (ends_[i] == npos) ends_[i] = skip_value(text_, v);
      if (v == resume_) resume_end_ = ends_[i];
      return ends_[i];
    }
  return skip_value(text_, v);
}

const std::vector<std::pair<std::string_view, std::size_t>>& MemberIndex::all() {
  while (!done_ && next()) {
  }
  return members_;
}

std::string_view MemberIndex::bracketed(std::size_t v, char open) {
  if (v == npos || v >= text_.size() || text_[v] != open) return {};
  return text_.substr(v, value_end(v) - v);
}

std::size_t MemberIndex::find(std::string_view key) {
  for (const auto& [k, v] : members_)
    if (k == key) return v;
  while (!done_ && next())
    if (members_.back().first == key) return members_.back().second;
  return npos;
}

std::string MemberIndex::get_string(std::string_view key) { return string_at(text_, find(key)); }
double MemberIndex::get_float(std::string_view key, double def) { return float_at(text_, find(key), def); }
int64_t MemberIndex::get_int(std::string_view key, int64_t def) { return int_at(text_, find(key), def); }
std::string_view MemberIndex::get_object_text(std::string_view key) { return bracketed(find(key), '{'); }
std::string_view MemberIndex::get_array_text(std::string_view key) { return bracketed(find(key), '['); }
std::string_view MemberIndex::get_array_elements(std::string_view key, std::vector<std::string_view>& elements) {
  const std::size_t v = find(key);
  const std::string_view array = array_elements_at(text_, v, elements);
  if (array.size() >= guard::kLookBytes) guard::look_before_call();
  // Its end, for a walk on past it.
  if (!array.empty())
    for (std::size_t i = 0; i < members_.size(); ++i)
      if (members_[i].second == v && ends_[i] == npos) ends_[i] = v + array.size();
  return array;
}

}  // namespace vorn::json
