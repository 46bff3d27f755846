#include "core/numtext.h"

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

double parse_float64(std::string_view text) {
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
void layout_repr(std::string& out, const char* sci, std::size_t len) {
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

template <class F>
void append_float(std::string& out, F x) {
  if (std::isnan(x)) {
    out.append("nan");
    return;
  }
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

}  // namespace

void append_float64(std::string& out, double x) { append_float(out, x); }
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
