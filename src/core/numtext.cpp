/*
 * Turns text into numbers and numbers into text. The lenient readers (parse_float64, parse_int and
 * the token readers built on them) take the longest numeric prefix and give 0 when there is none,
 * while the strict ones report failure through a null, a false or a flag. Float reading tries the
 * plain shape in place and falls back on a cleaned copy for the rest. Float writing sends normal
 * doubles through shortest_decimal and layout_decimal, and subnormals and 32-bit floats through
 * std::to_chars and layout_repr; both layouts follow the same rules. Nothing is shared between
 * calls except constant tables.
 */
#include "core/numtext.h"
#include "core/number_tokens.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <system_error>
#include <type_traits>

namespace vorn::num {

std::pair<std::size_t, std::size_t> trim_bounds(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_ws(s[b])) ++b;
  // Blank text gives an empty range at the end, which callers detect as s >= e.
  if (b == e) return {s.size(), s.size()};
  while (e > b && is_ws(s[e - 1])) --e;
  return {b, e};
}

namespace {

// The common shape, -?D+(.D+)?([eE][+-]?D{1,9})? and nothing else, read in
// place: the same digits the general path collects, so the same value.
bool read_plain(const char* b, const char* e, double& out) {
  // Needs at least one byte, since the first is read unchecked; parse_float64 has already returned
  // for blank text. A leading '+' fails here and is left to the general path.
  const char* p = b;
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* m = p;
  while (p < e && is_digit(*p)) ++p;
  // Requiring a digit also keeps out "inf" and "nan", which from_chars would accept.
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
  // A value out of range is refused as well, so that parse_float64 goes on to its strtod step.
  if (r.ec != std::errc() || r.ptr != e) return false;
  // The sign is applied after the conversion, so "-0" comes out as negative zero.
  out = negative ? -v : v;
  return true;
}

}  // namespace

// Does not report errors: "12abc" reads as 12 and "abc" as 0.0. Whatever follows the recognised
// prefix is ignored.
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
  // ".5" is collected without an integer part and becomes "0.5".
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
    // An exponent without digits is dropped, so "2e+" reads as 2. Leading zeros are removed before
    // the length test, which keeps e0000000005 at 5 instead of capping it.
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
  // from_chars leaves v unchanged when the result is out of range and does not say on which side.
  // strtod does: 1e400 becomes infinity and 1e-400 becomes 0.
  if (r.ec == std::errc::result_out_of_range) v = std::strtod(buf.c_str(), nullptr);
  return negative ? -v : v;
}

const detail::Wide detail::kPow5[] = {
#include "core/pow5_table.inc"
};
// nearest_double_bits indexes the table by q - kPow5MinQ, so it must hold 635 entries, for q from
// -326 to 308. A table generated for a different range stops the build here.
static_assert(std::size(detail::kPow5) == detail::kPow5MaxQ - detail::kPow5MinQ + 1);

// The whole token when read_float64_token's short form does not apply.
const char* read_float64_token_slow(const char* p, const char* end, double& out) {
  // p must lie before end, as the first byte is read unchecked. The scan notes in plain whether
  // the token has the simple shape that from_chars can convert where it lies.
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
  // The token runs on to the last number byte even where its grammar has already broken. "1.2.3"
  // is consumed whole and reads as 1.2, so the caller resumes after all of it.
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
  // Also reached when from_chars reports a value out of range, which parse_float64 settles as 0 or
  // infinity.
  out = parse_float64(std::string_view(p, static_cast<std::size_t>(t - p)));
  return t;
}

const char* read_int_token(const char* p, const char* end, int64_t& out) {
  const char* q = p;
  const bool negative = *q == '-';
  if (negative) ++q;
  const char* m = q;
  // Unsigned, so that more digits than fit wrap modulo 2^64 with defined behaviour:
  // 9223372036854775808 comes out as the lowest int64. "12.7" gives 12, and the loop at the end
  // skips the ".7".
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

const char* read_whole_int_token_slow(const char* p, const char* end, int64_t& out) {
  const char* t = p;
  while (t < end && is_number_byte(*t)) ++t;
  // out is written on success alone; a token that is malformed or does not fit gives null.
  return whole_int64(read_whole_number(std::string_view(p, static_cast<std::size_t>(t - p))), out) ? t : nullptr;
}

// The lenient counterpart for free text: surrounding blanks and a '+' are allowed, "42px" gives
// 42, and overflow wraps as in read_int_token.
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

// Works on the digits themselves and not through a double, so all 64 bits stay exact. The fraction
// is cut off, not rounded: "12.9" gives 12 and "1.5e1" gives 15. A return before number is set
// means that the text is not a number.
WholeNumber read_whole_number(std::string_view t) {
  WholeNumber w;
  std::size_t p = 0;
  const std::size_t n = t.size();
  if (p < n && t[p] == '-') {
    w.negative = true;
    ++p;
  }
  const std::size_t int_from = p;
  while (p < n && is_digit(t[p])) ++p;
  const std::size_t int_to = p;
  if (int_to == int_from) return w;
  // Both bounds start equal, so without a point the fraction counts as zero digits.
  std::size_t frac_from = p, frac_to = p;
  if (p < n && t[p] == '.') {
    frac_from = ++p;
    while (p < n && is_digit(t[p])) ++p;
    frac_to = p;
    if (frac_to == frac_from) return w;
  }
  // The exponent, held within a range past which every value is 0 or
  // overflows: 10^(int digits + exponent) decides, and no token holds
  // 10^9 digits.
  constexpr int64_t kExponentCap = 1000000000;
  int64_t exponent = 0;
  if (p < n && (t[p] == 'e' || t[p] == 'E')) {
    ++p;
    bool exp_negative = false;
    if (p < n && (t[p] == '+' || t[p] == '-')) exp_negative = t[p++] == '-';
    const std::size_t from = p;
    while (p < n && is_digit(t[p])) {
      // Tested before the step, so the exponent can reach 9999999999 at most, far inside int64.
      // Later digits are still consumed, because the text must match to its end.
      if (exponent < kExponentCap) exponent = exponent * 10 + (t[p] - '0');
      ++p;
    }
    if (p == from) return w;
    if (exp_negative) exponent = -exponent;
  }
  if (p != n) return w;
  w.number = true;
  // The digits, integer part then fraction, and where the point falls among
  // them once the leading zeros are gone.
  const std::size_t int_digits = int_to - int_from, digits = int_digits + (frac_to - frac_from);
  auto digit = [&](std::size_t k) { return k < int_digits ? t[int_from + k] : t[frac_from + (k - int_digits)]; };
  std::size_t first = 0;
  while (first < digits && digit(first) == '0') ++first;
  // Leaving before the exponent is looked at makes 0e999 a zero and not an overflow.
  if (first == digits) return w;  // zero
  // The number of digits before the point once the exponent has moved it. For "0.0125e4" the
  // digits are 00125, first is 2, and 1 - 2 + 4 gives 3, so the value is 125.
  const int64_t point = static_cast<int64_t>(int_digits) - static_cast<int64_t>(first) + exponent;
  if (point <= 0) return w;  // below 1: cut to 0
  // With 21 digits the value is at least 10^20, past any uint64. Twenty digits may or may not fit,
  // which the loop below decides.
  if (point > 20) {
    w.overflow = true;
    return w;
  }
  uint64_t v = 0;
  for (int64_t k = 0; k < point; ++k) {
    const std::size_t at = first + static_cast<std::size_t>(k);
    // Places beyond the written digits count as zeros: "12e3" has point 5 and reads 1, 2, 0, 0, 0.
    const uint64_t d = at < digits ? static_cast<uint64_t>(digit(at) - '0') : 0;
    if (v > (UINT64_MAX - d) / 10u) {
      w.overflow = true;
      return w;
    }
    v = v * 10u + d;
  }
  w.magnitude = v;
  return w;
}

bool whole_int64(const WholeNumber& w, int64_t& out) {
  if (!w.number || w.overflow) return false;
  constexpr uint64_t kMost = uint64_t{1} << 63;
  // The negative side reaches one further, since -2^63 is an int64 and 2^63 is not. Negating as
  // unsigned below keeps that lowest value from overflowing.
  if (w.negative ? w.magnitude > kMost : w.magnitude >= kMost) return false;
  out = w.negative ? static_cast<int64_t>(0u - w.magnitude) : static_cast<int64_t>(w.magnitude);
  return true;
}

// Strict: the whole trimmed text must be an integer and fit, else the result is false and out
// keeps its value. Single underscores between digits are allowed, as in 1_000.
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
  // The first and last characters must be digits, which is what lets the underscore test below
  // look at p - 1 and p + 1 without leaving the text.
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
    // Tested before the multiplication, so v does not exceed the limit for its sign and cannot
    // wrap.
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
    // The flag stays set once raised, while the value goes on wrapping modulo 2^64.
    if (r.value > (UINT64_MAX - d) / 10u) r.overflow = true;
    r.value = r.value * 10u + d;
    ++p;
  }
  if (p == start) {
    r.value = 0;
    r.overflow = false;
    return r;
  }
  // "-5" gives value 0 with negative set, whereas "-0" is a plain 0 with the flag clear.
  if (negative && r.value != 0) r.negative = true;
  if (negative) r.value = 0;
  return r;
}

std::string substring(std::string_view s, std::size_t start, std::size_t end) {
  if (end > s.size()) end = s.size();
  // With end clamped, this also catches a start past the text, where substr would throw.
  if (start >= end) return {};
  return std::string(s.substr(start, end - start));
}

namespace {

// Lays out shortest scientific digits ("d.ddde[+-]X") as repr() does.
char* layout_repr(char* o, const char* sci, const char* end) {
  // The search has no bound of its own: it relies on the scientific form containing an 'e'.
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
  // Positional from 0.0001 up to below 10^16, exponent form outside: 1e+16 and 1e-05.
  // layout_decimal must use the same limits.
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
    // For 0.00123 exp10 is -3, so two zeros go between the point and the digits.
    for (int z = -exp10 - 1; z > 0; --z) *o++ = '0';
    std::memcpy(o, digits, k);
    o += k;
  } else {
    std::size_t int_len = static_cast<std::size_t>(exp10) + 1;
    // No digit falls after the point: 1200 has digits 12 and int_len 4, so two zeros and ".0" are
    // added.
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

// Shortest digits of a normal double by the Schubfach method: the value and
// its rounding interval are scaled by a 126-bit power of ten so that the
// interval holds at most one decimal a digit shorter than the scaled value,
// else one or two of its length, the closer taken (ties to an even last
// digit): the digits of to_chars' shortest form.
struct Pow10 {
  uint64_t hi, lo;  // g = hi 2^63 + lo
};
constexpr int kPow10MinK = -324;
constexpr Pow10 kPow10[] = {
#include "core/pow10_table.inc"
};

inline uint64_t mul_high(uint64_t a, uint64_t b) { return detail::mul_wide(a, b).hi; }
using detail::flog2pow10;
// floor(q log10 2) and floor(log10(3/4 2^q)) over the exponents used
// (checked against exact integers by the table's script).
inline int flog10pow2(int q) { return static_cast<int>((int64_t{q} * 661971961083) >> 41); }
inline int flog10_three_quarters_pow2(int q) {
  return static_cast<int>((int64_t{q} * 661971961083 - 274743187321) >> 41);
}

// g cp / 2^127 rounded to odd.
inline uint64_t round_to_odd(const Pow10& g, uint64_t cp) {
  constexpr uint64_t kMask63 = (uint64_t{1} << 63) - 1;
  const uint64_t x1 = mul_high(g.lo, cp);
  const uint64_t y0 = g.hi * cp, y1 = mul_high(g.hi, cp);
  const uint64_t z = (y0 >> 1) + x1;
  // The upper bit of z is the carry into y1. The second term is 1 when any of the lower 63 bits is
  // set, so an inexact product becomes odd and cannot be mistaken for an exact bound in later
  // comparisons.
  return (y1 + (z >> 63)) | (((z & kMask63) + kMask63) >> 63);
}

struct Decimal {
  uint64_t digits;  // no trailing zeros
  int exp10;        // value = digits 10^exp10
};

// x > 0, normal.
Decimal shortest_decimal(uint64_t bits) {
  // The sign bit must be clear, or it would be taken as part of the exponent.
  const int bq = static_cast<int>(bits >> 52);
  const uint64_t c = (uint64_t{1} << 52) | (bits & ((uint64_t{1} << 52) - 1));
  // 1075 is the exponent bias 1023 plus the 52 fraction bits, so the value is c * 2^q. For 3.0, q
  // is -51 and the shift below leaves 3.
  const int q = bq - 1075;
  Decimal d{};
  if (q < 0 && q > -53 && (c & ((uint64_t{1} << -q) - 1)) == 0) {
    // An integer below 2^53: its own digits.
    d = {c >> -q, 0};
  } else {
    // Scaling c by four makes the halfway points to both neighbours integers. They round to this
    // double when c is even, so out is 1 for an odd c and makes the comparisons below exclude the
    // bounds.
    const uint64_t out = c & 1, cb = c << 2, cbr = cb + 2;
    uint64_t cbl;
    int k;
    // The smallest normal exponent is left out of the special case, because the subnormals below
    // it have the same spacing.
    if (c != (uint64_t{1} << 52) || bq == 1) {
      cbl = cb - 2;
      k = flog10pow2(q);
    } else {
      // Below a power of two the spacing halves.
      cbl = cb - 1;
      k = flog10_three_quarters_pow2(q);
    }
    const int h = q + flog2pow10(-k) + 2;
    const Pow10& g = kPow10[k - kPow10MinK];
    // The value and its two bounds, each in quarters of 10^k. That is why s drops two bits and why
    // candidates are shifted left by two before they are compared.
    const uint64_t vb = round_to_odd(g, cb << h), vbl = round_to_odd(g, cbl << h), vbr = round_to_odd(g, cbr << h);
    const uint64_t s = vb >> 2;
    // One fewer digit where exactly one of its two neighbours is inside;
    // else s or s + 1, whichever is inside, the closer if both are (ties to
    // an even digit).
    const uint64_t sp10 = s / 10 * 10, tp10 = sp10 + 10;
    const bool upin = vbl + out <= sp10 << 2, wpin = (tp10 << 2) + out <= vbr;
    if (s >= 100 && upin != wpin) {
      d = {upin ? sp10 : tp10, k};
    } else {
      // twice_mid is the midpoint between s and t in the same quarters: for s = 12 it is 50, four
      // times 12.5.
      const uint64_t t = s + 1, twice_mid = (s + t) << 1;
      const bool uin = vbl + out <= s << 2, win = (t << 2) + out <= vbr;
      if (uin != win)
        d = {uin ? s : t, k};
      else
        d = {vb < twice_mid || (vb == twice_mid && (s & 1) == 0) ? s : t, k};
    }
  }
  // Needs digits above zero to end. It also turns the integer 1200 into 12 with exponent 2.
  while (d.digits % 10 == 0) {
    d.digits /= 10;
    ++d.exp10;
  }
  return d;
}

constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// v must be below 100; the pair for v starts at offset 2 * v.
inline void write_two(char* p, uint64_t v) { std::memcpy(p, kTwoDigits + 2 * v, 2); }

// v < 10^8 as eight digits.
inline void write_eight(char* p, uint64_t v) {
  const uint64_t a = v / 10000, b = v % 10000;
  write_two(p, a / 100);
  write_two(p + 2, a % 100);
  write_two(p + 4, b / 100);
  write_two(p + 6, b % 100);
}

// The decimal digits of v > 0 in the last of 20 bytes at buf (leading
// zeros before them); their count. Three chains of divisions, not one.
inline int write_digits(char* buf, uint64_t v) {
  // The largest uint64 leaves top at 1844, so four digits hold it and the other sixteen come from
  // rest.
  const uint64_t top = v / 10000000000000000u, rest = v % 10000000000000000u;
  write_two(buf, top / 100);
  write_two(buf + 2, top % 100);
  write_eight(buf + 4, rest / 100000000);
  write_eight(buf + 12, rest % 100000000);
  static constexpr uint64_t kPowers[20] = {1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u,
      100000000u, 1000000000u, 10000000000u, 100000000000u, 1000000000000u, 10000000000000u, 100000000000000u,
      1000000000000000u, 10000000000000000u, 100000000000000000u, 1000000000000000000u, 10000000000000000000u};
  // 1233 / 4096 approximates log10 2, and the table corrects the estimate. Both 999 and 1000 are
  // 10 bits wide and give t = 3; only 1000 reaches kPowers[3], so the counts are 3 and 4.
  const int t = (std::bit_width(v) * 1233) >> 12;  // floor(log10(v)) or one less
  return t + (v >= kPowers[t] ? 1 : 0);
}

// digits 10^exp10 laid out as repr() lays out a float. The digits are
// copied 20 bytes at a time: the text is at most 24 bytes and o has room for
// kMaxFloatText.
char* layout_decimal(char* o, const Decimal& d) {
  // The digits fill the first 20 bytes. The other 20 keep the fixed-size copies below inside the
  // array when they start late in the digits; what they copy past the last digit is overwritten or
  // lies beyond the returned end.
  char buf[40];
  const int n = write_digits(buf, d.digits);
  const char* digits = buf + 20 - n;
  // Digits 12 with exp10 2 have n = 2, so e is 3, as for 1200.
  const int e = d.exp10 + n - 1;  // of the first digit
  if (e > 15 || e < -4) {
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, 20);
      o += n - 1;
    }
    *o++ = 'e';
    *o++ = e < 0 ? '-' : '+';
    const int a = e < 0 ? -e : e;
    if (a >= 100) *o++ = static_cast<char>('0' + a / 100);
    write_two(o, static_cast<uint64_t>(a % 100));
    o += 2;
  } else if (e < 0) {
    std::memcpy(o, "0.0000", 6);
    // The six bytes cover the smallest case, and the step keeps as many as are needed: e = -3
    // keeps "0.00", and the digits overwrite the rest.
    o += 1 - e;
    std::memcpy(o, digits, 20);
    o += n;
  } else if (n <= e + 1) {
    std::memcpy(o, digits, 20);
    o += n;
    for (int z = n; z <= e; ++z) *o++ = '0';
    *o++ = '.';
    *o++ = '0';
  } else {
    std::memcpy(o, digits, 20);
    o += e + 1;
    *o++ = '.';
    // For 123.45 the digits are 12345 and e is 2: three go before the point and the remaining two
    // after it.
    std::memcpy(o, digits + e + 1, 20);
    o += n - e - 1;
  }
  return o;
}

template <class F>
char* write_float(char* o, F x) {
  // Tested before the sign, so a NaN prints without one. Zero is tested after it, so negative zero
  // prints as "-0.0".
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
  if constexpr (std::is_same_v<F, double>) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    // x is positive by now, so a zero in the upper bits means a subnormal, which shortest_decimal
    // does not take.
    if (bits >> 52 != 0) return layout_decimal(o, shortest_decimal(bits));
  }
  char buf[64];
  // Called with x in its own type, so a 32-bit float gets the shortest digits that identify it as
  // a float: 0.1f prints as 0.1.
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
// out needs room for kMaxFloatText bytes even when the text is short, since the fixed-size copies
// run past its end. The result is the end of the text, and no terminator is written.
char* write_float64(char* out, double x) { return write_float(out, x); }
void append_float32(std::string& out, float x) { append_float(out, x); }

std::string format_float64(double x) {
  std::string s;
  append_float64(s, x);
  return s;
}

void append_int(std::string& out, int64_t v) {
  // The longest int64 text, that of -2^63, has 20 characters, so to_chars cannot run out of room.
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
