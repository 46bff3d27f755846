// The text accessors, number reader and Float64 writer as they were before
// the structural index and the chunked readers: a frozen reference for the
// differential tests, not used by the engine.
#pragma once
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json_text.h"
#include "core/numtext.h"

namespace vorn::legacy {

using num::is_digit;
using num::is_ws;
using num::trim_bounds;
constexpr std::size_t npos = std::string_view::npos;

// Reads the longest number at the front of the trimmed text and ignores what follows, so
// "12.50e-3x" collects "12.50e-3" and gives 0.0125. Text with no digit in its mantissa gives plain
// 0.0, even after a minus sign.
inline double parse_float64(std::string_view text) {
  auto [s, e] = trim_bounds(text);
  if (s >= e) return 0.0;
  std::size_t p = s;
  bool negative = false;
  if (text[p] == '-' || text[p] == '+') {
    negative = text[p] == '-';
    ++p;
  }
  if (p >= e) return 0.0;

  // Collect the recognised number into a clean buffer: digits, point,
  // fraction digits and exponent, then convert once with correct rounding.
  std::string buf;
  std::size_t digits = 0;
  std::size_t q = p;
  while (q < e && is_digit(text[q])) ++q;
  digits += q - p;
  buf.append(text.substr(p, q - p));
  if (q < e && text[q] == '.') {
    std::size_t f = q + 1;
    while (f < e && is_digit(text[f])) ++f;
    std::size_t frac = f - (q + 1);
    if (digits + frac == 0) return 0.0;
    if (frac > 0) {
      buf.push_back('.');
      buf.append(text.substr(q + 1, frac));
    }
    digits += frac;
    q = f;
  } else if (digits == 0) {
    return 0.0;
  }
  if (buf.empty() || buf[0] == '.') buf.insert(buf.begin(), '0');
  if (q < e && (text[q] == 'e' || text[q] == 'E')) {
    std::size_t x = q + 1;
    bool exp_neg = false;
    if (x < e && (text[x] == '-' || text[x] == '+')) {
      exp_neg = text[x] == '-';
      ++x;
    }
    std::size_t xs = x;
    while (x < e && is_digit(text[x])) ++x;
    // An exponent mark counts only when a digit follows; "1e" and "1e+" read as 1.0.
    if (x > xs) {
      // Cap absurd exponents: beyond 10^9 the result is already 0 or inf.
      std::string_view ed = text.substr(xs, x - xs);
      while (ed.size() > 1 && ed[0] == '0') ed.remove_prefix(1);
      buf.push_back('e');
      if (exp_neg) buf.push_back('-');
      if (ed.size() > 9) buf.append("999999999");
      else buf.append(ed);
    }
  }
  double v = 0.0;
  auto r = std::from_chars(buf.data(), buf.data() + buf.size(), v);
  // from_chars leaves v unchanged when the value is out of range, which would turn "1e400" into
  // 0.0; strtod tells overflow (infinity) from underflow (zero or a tiny value).
  if (r.ec == std::errc::result_out_of_range) v = std::strtod(buf.c_str(), nullptr);
  // The sign is applied last, so "-0" and "-1e-400" keep it and give -0.0.
  return negative ? -v : v;
}

namespace fmt {
// Lays out shortest scientific digits ("d.ddde[+-]X") as repr() does.
inline void layout_repr(std::string& out, const char* sci, std::size_t len) {
  // sci must be the text of a positive finite number: the mantissa loop below copies every
  // character but the point, so a sign would end up among the digits.
  std::string_view t(sci, len);
  std::size_t epos = t.find('e');
  std::string_view mant = t.substr(0, epos);
  int exp10 = 0;
  std::from_chars(t.data() + epos + 1 + (t[epos + 1] == '+' ? 1 : 0), t.data() + t.size(), exp10);
  char digits[32];
  std::size_t k = 0;
  for (char c : mant)
    if (c != '.') digits[k++] = c;
  while (k > 1 && digits[k - 1] == '0') --k;
  // Decimal exponents -4 to 15 are written out in full: 1e15 gives "1000000000000000.0" and 0.0001
  // stays as it is, while 1e16 gives "1e+16" and 0.00001 gives "1e-05".
  if (exp10 > 15 || exp10 < -4) {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, k - 1);
    }
    out.push_back('e');
    out.push_back(exp10 < 0 ? '-' : '+');
    int a = exp10 < 0 ? -exp10 : exp10;
    if (a < 10) out.push_back('0');
    char eb[8];
    auto r = std::to_chars(eb, eb + sizeof eb, a);
    out.append(eb, r.ptr);
  } else if (exp10 < 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exp10 - 1), '0');
    out.append(digits, k);
  } else {
    // exp10 + 1 digits stand before the point. 1.2345e3 splits after four into 1234.5; 1.2e3 has
    // only two digits, so two zeros and ".0" complete 1200.0.
    std::size_t int_len = static_cast<std::size_t>(exp10) + 1;
    if (k <= int_len) {
      out.append(digits, k);
      out.append(int_len - k, '0');
      out.append(".0");
    } else {
      out.append(digits, int_len);
      out.push_back('.');
      out.append(digits + int_len, k - int_len);
    }
  }
}

// Writes NaN, the sign, infinity and zero itself and leaves the rest to layout_repr. to_chars
// works at F's own precision, so 0.1f comes out as 0.1.
template <class F>
inline void append_float(std::string& out, F x) {
  if (std::isnan(x)) {
    out.append("nan");
    return;
  }
  // signbit catches -0.0, which x < 0 would miss. Removing the sign first gives "-inf" and "-0.0"
  // from the branches below.
  if (std::signbit(x)) {
    out.push_back('-');
    x = -x;
  }
  if (std::isinf(x)) {
    out.append("inf");
    return;
  }
  if (x == 0) {
    out.append("0.0");
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  layout_repr(out, buf, static_cast<std::size_t>(r.ptr - buf));
}

}  // namespace fmt

inline void append_float64(std::string& out, double x) { fmt::append_float(out, x); }

namespace old {

inline bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Position after the closing quote of the string opened at p.
inline std::size_t skip_string(std::string_view t, std::size_t p) {
  std::size_t n = t.size();
  std::size_t i = p + 1;
  while (i < n) {
    // Jump to the next quote; only a backslash run right before it matters.
    const void* q = std::memchr(t.data() + i, '"', n - i);
    if (!q) return n;
    std::size_t k = static_cast<std::size_t>(static_cast<const char*>(q) - t.data());
    // An even run of backslashes is all escaped backslashes, so the quote closes the string; an
    // odd run escapes the quote. In "a\"b" opened at 0, the quote at 3 follows one backslash and
    // is passed, and the quote at 5 ends the string, giving 6.
    std::size_t back = 0;
    while (k - back > i && t[k - back - 1] == '\\') ++back;
    if (back % 2 == 0) return k + 1;
    i = k + 1;
  }
  return n;
}

// Only the given bracket kind is counted; the other kind passes as ordinary bytes, with no check
// that the pairs nest. Text that never closes yields its size.
inline std::size_t skip_bracketed(std::string_view t, std::size_t p, char open, char close) {
  std::size_t n = t.size();
  if (p + 1 >= n) return n;
  std::size_t depth = 1;
  std::size_t i = p + 1;
  while (i < n) {
    char c = t[i];
    // Strings are jumped whole so that brackets inside them don't count: {"a":"}"} ends at 9, not
    // at 7.
    if (c == '"') {
      i = skip_string(t, i);
      continue;
    }
    if (c == open) {
      ++depth;
    } else if (c == close) {
      if (--depth == 0) return i + 1;
    }
    ++i;
  }
  return n;
}

// A value token for the number getters: up to whitespace , ] } or the end.
inline std::string_view value_token(std::string_view t, std::size_t v) {
  std::size_t e = v;
  while (e < t.size()) {
    char c = t[e];
    if (num::is_ws(c) || c == ',' || c == ']' || c == '}') break;
    ++e;
  }
  return t.substr(v, e - v);
}

}  // namespace old
using namespace old;

inline std::size_t skip_ws(std::string_view t, std::size_t p) {
  while (p < t.size() && num::is_ws(t[p])) ++p;
  return p;
}

// Finds where a value ends without checking that it is valid JSON. When anything but whitespace
// remains it moves at least one byte, which walk_array's loop needs to make progress.
inline std::size_t skip_value(std::string_view t, std::size_t start) {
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

// Returns the offset of the value of the first member with this key, so a later duplicate is not
// seen. Keys are compared as raw bytes: one written with an escape matches only the same spelling.
inline std::size_t find_member(std::string_view t, std::string_view key) {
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
      // An escape is stepped over as a pair so that \" doesn't end the key. When the text ends in
      // a backslash, ke reaches n + 1, hence the clamp after the loop.
      if (t[ke] == '\\') ++ke;
      ++ke;
    }
    if (ke > n) ke = n;
    bool match = (ke - ks == key.size()) && t.compare(ks, key.size(), key) == 0;
    p = skip_ws(t, ke < n ? ke + 1 : n);
    if (p >= n || t[p] != ':') return npos;
    std::size_t v = skip_ws(t, p + 1);
    if (match) return v;
    p = skip_value(t, v);
    if (p >= n) return npos;
  }
}

using json::append_unescaped;

// Gives an empty string alike for a missing member, a value that isn't a string and an empty one.
// An unclosed string is read up to the end of the text.
inline std::string get_string(std::string_view t, std::string_view key) {
  std::size_t v = find_member(t, key);
  std::string out;
  if (v == npos || v >= t.size() || t[v] != '"' || v + 1 >= t.size()) return out;
  std::size_t e = v + 1;
  while (e < t.size() && t[e] != '"') {
    if (t[e] == '\\') ++e;
    ++e;
  }
  if (e > t.size()) e = t.size();
  append_unescaped(out, t.substr(v + 1, e - (v + 1)));
  return out;
}

// A missing member or a value starting with n, such as null, gives def. Other non-numbers don't:
// the string "5" reaches parse_float64 with its quote and reads as 0.0.
inline double get_float(std::string_view t, std::string_view key, double def) {
  std::size_t v = find_member(t, key);
  if (v == npos || v >= t.size() || t[v] == 'n') return def;
  std::string_view tok = value_token(t, v);
  if (tok.empty()) return def;
  return parse_float64(tok);
}

// Works as get_float does, but through parse_int, which reads leading digits only: 1e3 gives 1
// here and 1000 there.
inline int64_t get_int(std::string_view t, std::string_view key, int64_t def) {
  std::size_t v = find_member(t, key);
  if (v == npos || v >= t.size() || t[v] == 'n') return def;
  std::string_view tok = value_token(t, v);
  if (tok.empty()) return def;
  return num::parse_int(tok);
}

inline bool get_bool(std::string_view t, std::string_view key, bool def) {
  std::size_t v = find_member(t, key);
  if (v == npos || v >= t.size()) return def;
  if (t[v] == 't') return true;
  if (t[v] == 'f') return false;
  return def;
}

// The result is a view into t, brackets included, so it lasts only as long as t's bytes. A missing
// member or one that opens differently gives an empty view.
inline std::string_view bracketed_member(std::string_view t, std::string_view key, char open) {
  std::size_t v = find_member(t, key);
  if (v == npos || v >= t.size() || t[v] != open) return {};
  return t.substr(v, skip_value(t, v) - v);
}

inline std::string_view get_object_text(std::string_view t, std::string_view key) {
  return bracketed_member(t, key, '{');
}

inline std::string_view get_array_text(std::string_view t, std::string_view key) {
  return bracketed_member(t, key, '[');
}

namespace old {
// Calls f(element) for each element; f returns false to stop.
template <class F>
void walk_array(std::string_view t, F&& f) {
  std::size_t n = t.size();
  std::size_t p = skip_ws(t, 0);
  if (p >= n || t[p] != '[') return;
  ++p;
  while (true) {
    p = skip_ws(t, p);
    // The closing bracket is looked for before each element, so [] makes no call and [1,] makes
    // one.
    if (p >= n || t[p] == ']') return;
    std::size_t e = skip_value(t, p);
    if (!f(t.substr(p, e - p))) return;
    p = skip_ws(t, e);
    if (p < n && t[p] == ',') ++p;
    if (p >= n) return;
  }
}
}  // namespace old
using namespace old;

inline std::size_t array_length(std::string_view t) {
  std::size_t count = 0;
  walk_array(t, [&](std::string_view) {
    ++count;
    return true;
  });
  return count;
}

// A negative index, one past the end and text that isn't a list all give an empty view.
inline std::string_view array_item(std::string_view t, std::int64_t index) {
  std::string_view found;
  if (index < 0) return found;
  std::int64_t i = 0;
  walk_array(t, [&](std::string_view el) {
    if (i++ == index) {
      found = el;
      return false;
    }
    return true;
  });
  return found;
}

inline std::vector<std::string_view> split_array(std::string_view t) {
  std::vector<std::string_view> out;
  walk_array(t, [&](std::string_view el) {
    out.push_back(el);
    return true;
  });
  return out;
}

// Bytes outside the alphabet, padding and whitespace among them, are skipped, and leftover bits at
// the end are dropped: "QQ==" collects 12 bits, writes 'A' from the first eight and discards four.
inline std::string base64_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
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

// Takes two forms: a list, or a string starting with "@u8:" whose base64 bytes become one double
// each, 0 to 255. Any other string or value gives an empty vector.
inline std::vector<double> parse_float64_array(std::string_view token) {
  std::vector<double> out;
  std::size_t p = skip_ws(token, 0);
  if (p < token.size() && token[p] == '"') {
    std::size_t q = token.find('"', p + 1);
    if (q == std::string_view::npos) q = token.size();
    std::string_view content = token.substr(p + 1, q - (p + 1));
    if (content.size() >= 4 && content.substr(0, 4) == "@u8:") {
      std::string bytes = base64_decode(content.substr(4));
      out.reserve(bytes.size());
      // Without the unsigned cast, bytes from 128 up would come out negative where char is signed.
      for (char b : bytes) out.push_back(static_cast<double>(static_cast<unsigned char>(b)));
    }
    return out;
  }
  // Equivalent to wrapping as {"v":<token>} and reading member "v".
  if (p >= token.size() || token[p] != '[') return out;
  std::string_view arr = token.substr(p, skip_value(token, p) - p);
  walk_array(arr, [&](std::string_view el) {
    // An element that isn't a number still takes its place as 0.0, so positions and length match
    // the list.
    out.push_back(parse_float64(el));
    return true;
  });
  return out;
}


// List[Int] as the generic list decoder read it.
inline std::vector<int64_t> parse_int64_array(std::string_view token) {
  std::vector<int64_t> out;
  std::size_t p = skip_ws(token, 0);
  if (p >= token.size() || token[p] != '[') return out;
  for (auto el : split_array(token.substr(p, skip_value(token, p) - p))) out.push_back(num::parse_int(el));
  return out;
}

}  // namespace vorn::legacy
