#include "core/numtext.h"
#include "core/number_tokens.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vorn::num {

std::pair<std::size_t, std::size_t> trim_bounds(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_ws(s[b])) ++b;
  if (b == e) return {s.size(), s.size()};
  while (e > b && is_ws(s[e - 1])) --e;
  return {b, e};
}

namespace {

// The common shape, -?D+(.D+)?([eE][+-]?D{1,9})? and nothing else, read in
// place: the same digits the general path collects, so the same value.
bool read_plain(const char* b, const char* e, double& out) {
  const char* p = b;
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* m = p;
  while (p < e && is_digit(*p)) ++p;
  if (p == m) return false;
  if (p < e && *p == '.') {
    const char* f = ++p;
    while (p < e && is_digit(*p)) ++p;
    if (p == f) return false;
  }
  if (p < e && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    const char* x = p;
    while (p < e && is_digit(*p)) ++p;
    if (p == x || p - x > 9) return false;
  }
  if (p != e) return false;
  double v = 0.0;
  auto r = std::from_chars(m, e, v);
  if (r.ec != std::errc() || r.ptr != e) return false;
  out = negative ? -v : v;
  return true;
}

}  // namespace

double parse_float64(std::string_view text) {
  auto [s, e] = trim_bounds(text);
  if (s >= e) return 0.0;
  if (double v; read_plain(text.data() + s, text.data() + e, v)) return v;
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
  if (r.ec == std::errc::result_out_of_range) v = std::strtod(buf.c_str(), nullptr);
  return negative ? -v : v;
}

// The whole token when read_float64_token's short form does not apply.
const char* read_float64_token_slow(const char* p, const char* end, double& out) {
  const char* q = p;
  const bool negative = *q == '-';
  if (negative) ++q;
  const char* m = q;
  while (q < end && is_digit(*q)) ++q;
  bool plain = q > m;
  if (q < end && *q == '.') {
    const char* f = ++q;
    while (q < end && is_digit(*q)) ++q;
    plain = plain && q > f;
  }
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* x = q;
    while (q < end && is_digit(*q)) ++q;
    plain = plain && q > x && q - x <= 9;
  }
  const char* t = q;
  while (t < end && is_number_byte(*t)) ++t;
  if (plain && t == q) {
    double v = 0.0;
    auto r = std::from_chars(m, q, v);
    if (r.ec == std::errc() && r.ptr == q) {
      out = negative ? -v : v;
      return q;
    }
  }
  out = parse_float64(std::string_view(p, static_cast<std::size_t>(t - p)));
  return t;
}

const char* read_int_token(const char* p, const char* end, int64_t& out) {
  const char* q = p;
  const bool negative = *q == '-';
  if (negative) ++q;
  const char* m = q;
  uint64_t v = 0;
  while (q < end && is_digit(*q)) {
    v = v * 10u + static_cast<uint64_t>(*q - '0');
    ++q;
  }
  if (q == m) v = 0;
  out = static_cast<int64_t>(negative ? 0u - v : v);
  while (q < end && is_number_byte(*q)) ++q;
  return q;
}

int64_t parse_int(std::string_view text) {
  auto [s, e] = trim_bounds(text);
  if (s >= e) return 0;
  std::size_t p = s;
  bool negative = false;
  if (text[p] == '-' || text[p] == '+') {
    negative = text[p] == '-';
    ++p;
  }
  uint64_t v = 0;
  std::size_t start = p;
  while (p < e && is_digit(text[p])) {
    v = v * 10u + static_cast<uint64_t>(text[p] - '0');
    ++p;
  }
  if (p == start) return 0;
  if (negative) v = 0u - v;
  return static_cast<int64_t>(v);
}

bool parse_int_standard(std::string_view text, int64_t& out) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t s = 0, e = text.size();
  while (s < e && space(text[s])) ++s;
  while (e > s && space(text[e - 1])) --e;
  if (s >= e) return false;
  bool negative = false;
  if (text[s] == '-' || text[s] == '+') {
    negative = text[s] == '-';
    ++s;
  }
  if (s >= e || !is_digit(text[s]) || !is_digit(text[e - 1])) return false;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (std::size_t p = s; p < e; ++p) {
    char c = text[p];
    if (c == '_') {
      if (!is_digit(text[p - 1]) || !is_digit(text[p + 1])) return false;
      continue;
    }
    if (!is_digit(c)) return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (limit - d) / 10u) return false;
    v = v * 10u + d;
  }
  out = negative ? static_cast<int64_t>(0u - v) : static_cast<int64_t>(v);
  return true;
}

UnsignedRead parse_uint64(std::string_view text) {
  UnsignedRead r;
  auto [s, e] = trim_bounds(text);
  if (s >= e) return r;
  std::size_t p = s;
  bool negative = false;
  if (text[p] == '-' || text[p] == '+') {
    negative = text[p] == '-';
    ++p;
  }
  std::size_t start = p;
  while (p < e && is_digit(text[p])) {
    uint64_t d = static_cast<uint64_t>(text[p] - '0');
    if (r.value > (UINT64_MAX - d) / 10u) r.overflow = true;
    r.value = r.value * 10u + d;
    ++p;
  }
  if (p == start) {
    r.value = 0;
    r.overflow = false;
    return r;
  }
  if (negative && r.value != 0) r.negative = true;
  if (negative) r.value = 0;
  return r;
}

std::string substring(std::string_view s, std::size_t start, std::size_t end) {
  if (end > s.size()) end = s.size();
  if (start >= end) return {};
  return std::string(s.substr(start, end - start));
}

namespace {

// Lays out shortest scientific digits ("d.ddde[+-]X") as repr() does.
char* layout_repr(char* o, const char* sci, const char* end) {
  const char* ep = sci;
  while (*ep != 'e') ++ep;
  const char* x = ep + 1;
  const bool exp_negative = *x == '-';
  if (*x == '-' || *x == '+') ++x;
  int exp10 = 0;
  for (; x < end; ++x) exp10 = exp10 * 10 + (*x - '0');
  if (exp_negative) exp10 = -exp10;
  char digits[32];
  std::size_t k = 0;
  for (const char* c = sci; c < ep; ++c)
    if (*c != '.') digits[k++] = *c;
  while (k > 1 && digits[k - 1] == '0') --k;
  if (exp10 > 15 || exp10 < -4) {
    *o++ = digits[0];
    if (k > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, k - 1);
      o += k - 1;
    }
    *o++ = 'e';
    *o++ = exp10 < 0 ? '-' : '+';
    int a = exp10 < 0 ? -exp10 : exp10;
    if (a < 10) *o++ = '0';
    o = std::to_chars(o, o + 8, a).ptr;
  } else if (exp10 < 0) {
    *o++ = '0';
    *o++ = '.';
    for (int z = -exp10 - 1; z > 0; --z) *o++ = '0';
    std::memcpy(o, digits, k);
    o += k;
  } else {
    std::size_t int_len = static_cast<std::size_t>(exp10) + 1;
    if (k <= int_len) {
      std::memcpy(o, digits, k);
      o += k;
      for (std::size_t z = k; z < int_len; ++z) *o++ = '0';
      *o++ = '.';
      *o++ = '0';
    } else {
      std::memcpy(o, digits, int_len);
      o += int_len;
      *o++ = '.';
      std::memcpy(o, digits + int_len, k - int_len);
      o += k - int_len;
    }
  }
  return o;
}

template <class F>
char* write_float(char* o, F x) {
  if (std::isnan(x)) {
    std::memcpy(o, "nan", 3);
    return o + 3;
  }
  if (std::signbit(x)) {
    *o++ = '-';
    x = -x;
  }
  if (std::isinf(x)) {
    std::memcpy(o, "inf", 3);
    return o + 3;
  }
  if (x == 0) {
    std::memcpy(o, "0.0", 3);
    return o + 3;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  return layout_repr(o, buf, r.ptr);
}

template <class F>
void append_float(std::string& out, F x) {
  char buf[kMaxFloatText];
  out.append(buf, write_float(buf, x));
}

}  // namespace

void append_float64(std::string& out, double x) { append_float(out, x); }
char* write_float64(char* out, double x) { return write_float(out, x); }
void append_float32(std::string& out, float x) { append_float(out, x); }

std::string format_float64(double x) {
  std::string s;
  append_float64(s, x);
  return s;
}

void append_int(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_uint(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string format_int(int64_t v) {
  std::string s;
  append_int(s, v);
  return s;
}

}  // namespace vorn::num
