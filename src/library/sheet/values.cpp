// Module sheet.values: cell values and error codes, the spreadsheet text
// rules and number text (see values.h for the rules other modules rely on).
#include "library/sheet/values.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "numeric/utf8_text.h"

namespace vorn::lib::sheet::values {

// ---- Work beyond the steps ----------------------------------------------------------

void pay_beyond_steps(uint64_t count, uint64_t steps_each) {
  guard::charge_unadmitted(guard::saturating_product(count, steps_each));
}

// ---- Error codes and values -------------------------------------------------------

std::string_view error_name(int64_t code) {
  return code >= 1 && code <= 7 ? kErrorTexts[code] : kUnknownErrorText;
}

int64_t error_code_of(std::string_view text) {
  for (int64_t c = 1; c <= 7; ++c)
    if (text == kErrorTexts[c]) return c;
  return 0;
}

// The empty cell value.
// Returns: a CellValue record of kind 0 (empty), every other field 0 or "".
CellValue cv_empty() { return CellValue{}; }

// A number cell value. A non-finite x is refused (the generic failure), so a CellValue's number is
// always finite.
// Returns: a CellValue record of kind 1 with num = x, other fields 0 or "".
CellValue cv_num(double x) {
  if (!std::isfinite(x)) fail("non_finite_argument");
  CellValue v;
  v.kind = kNumber;
  v.num = x;
  return v;
}

// A text cell value holding the string as given.
// Returns: a CellValue record of kind 2 with text = s, other fields 0.
CellValue cv_text(std::string s) {
  CellValue v;
  v.kind = kText;
  v.text = std::move(s);
  return v;
}

// A boolean cell value, stored in num as 1.0 (TRUE) or 0.0 (FALSE).
// Returns: a CellValue record of kind 3 with num 1.0 or 0.0, other fields 0 or "".
CellValue cv_bool(bool b) {
  CellValue v;
  v.kind = kBool;
  v.num = b ? 1.0 : 0.0;
  return v;
}

// An error cell value with the given code (1 #NULL! .. 7 #N/A; other codes are kept and display as
// "#UNKNOWN_ERR!").
// Returns: a CellValue record of kind 4 with code set, other fields 0 or "".
CellValue cv_err(int64_t code) {
  CellValue v;
  v.kind = kError;
  v.code = code;
  return v;
}

// An unsupported-feature taint value, text naming what is not supported (for example a function
// name).
// Returns: a CellValue record of kind 6 with text = s, other fields 0.
CellValue cv_unsup(std::string s) {
  CellValue v;
  v.kind = kUnsupported;
  v.text = std::move(s);
  return v;
}

// A pending taint value: the result waits on another cell, whose key (row * 16384 + column) is
// carried in the sheet field.
// Returns: a CellValue record of kind 7 with sheet = x, other fields 0 or "".
CellValue cv_pending(int64_t x) {
  CellValue v;
  v.kind = kPending;
  v.sheet = x;
  return v;
}

// The cycle taint value of a cell caught in a circular reference.
// Returns: a CellValue record of kind 8, every other field 0 or "".
CellValue cv_cycle() {
  CellValue v;
  v.kind = kCycle;
  return v;
}

// A range reference value: a sheet index and two corners, rows and columns 0-based, taken as given
// (not sorted or checked).
// Returns: a CellValue record of kind 5 with sheet, row1, col1, row2, col2 set, num 0, text "",
// code 0.
CellValue cv_range(int64_t sheet, int64_t row1, int64_t col1, int64_t row2, int64_t col2) {
  CellValue v;
  v.kind = kRange;
  v.sheet = sheet;
  v.row1 = row1;
  v.col1 = col1;
  v.row2 = row2;
  v.col2 = col2;
  return v;
}

// ---- Text rules ---------------------------------------------------------------------

std::string fold_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = fold_byte(c);
  return out;
}

bool text_equal_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold_byte(a[i]) != fold_byte(b[i])) return false;
  return true;
}

int64_t text_cmp_ci(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(fold_byte(a[i]));
    const auto y = static_cast<unsigned char>(fold_byte(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

namespace {

// Bytes of the character that begins at s[i].
std::size_t char_len(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]) < 0x80 ? 1 : numeric::char_bytes(s, i);
}

// Whether the character a[i, i + n) equals b[j, j + m) after folding.
bool same_char(std::string_view a, std::size_t i, std::size_t n, std::string_view b, std::size_t j, std::size_t m) {
  if (n != m) return false;
  for (std::size_t k = 0; k < n; ++k)
    if (fold_byte(a[i + k]) != fold_byte(b[j + k])) return false;
  return true;
}

// Greedy match with one backtrack point (the last "*"), a character at a
// time: "?" takes one character, "~" escapes the character after it, and a
// backtrack lets the "*" take one more character. Both texts are folded
// byte by byte. The walk can take |pattern| x |text| turns (~2.7 ns each
// measured, a short step), each paid as it begins.
bool match_wildcards(std::string_view pattern, std::string_view text) {
  const std::size_t np = pattern.size(), nt = text.size();
  std::size_t p = 0, t = 0;
  std::size_t star = SIZE_MAX, mark = 0;
  while (t < nt) {
    pay_beyond_steps(1, guard::kFewOps);
    const std::size_t lt = char_len(text, t);
    if (p < np) {
      const char c = fold_byte(pattern[p]);
      if (c == '~' && p + 1 < np) {
        const std::size_t lp = char_len(pattern, p + 1);
        if (same_char(pattern, p + 1, lp, text, t, lt)) {
          p += 1 + lp;
          t += lt;
          continue;
        }
      } else if (c == '*') {
        star = p;
        mark = t;
        ++p;
        continue;
      } else if (c == '?') {
        ++p;
        t += lt;
        continue;
      } else {
        const std::size_t lp = char_len(pattern, p);
        if (same_char(pattern, p, lp, text, t, lt)) {
          p += lp;
          t += lt;
          continue;
        }
      }
    }
    if (star == SIZE_MAX) return false;
    p = star + 1;
    mark += char_len(text, mark);
    t = mark;
  }
  while (p < np && pattern[p] == '*') ++p;
  return p == np;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) { return match_wildcards(pattern, text); }

bool has_wildcard(std::string_view s) { return s.find_first_of("?*") != std::string_view::npos; }

// ---- Number text --------------------------------------------------------------------

NumberRead parse_number_strict(std::string_view text, double fallback) {
  const NumberRead refused{false, fallback};
  const std::size_t n = text.size();
  if (n < 1 || n > 512) return refused;
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < n && num::is_digit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && num::is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return refused;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && num::is_digit(text[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return refused;
  }
  if (i != n) return refused;
  // The text is exactly a number here; the codec's reader rounds correctly
  // and gives +/-inf on overflow, 0 or a subnormal on underflow.
  return NumberRead{true, num::parse_float64(text)};
}

NumberRead parse_number_text(std::string_view text, double fallback) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t s = 0, e = text.size();
  while (s < e && blank(text[s])) ++s;
  while (e > s && blank(text[e - 1])) --e;
  if (s == e) return NumberRead{false, fallback};
  return parse_number_strict(text.substr(s, e - s), fallback);
}

void append_num_to_text(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out.append(kErrorTexts[kErrNum]);
    return;
  }
  if (x == 0) {
    out.push_back('0');
    return;
  }
  // Shortest round-trip digits of |x| as "d.ddd...e[+-]XX".
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific);
  const std::string_view s(sci, static_cast<std::size_t>(r.ptr - sci));
  const std::size_t epos = s.find('e');
  char d[20];
  int n = 0;
  for (std::size_t i = 0; i < epos; ++i)
    if (s[i] != '.') d[n++] = s[i];
  int e10 = 0;
  std::from_chars(s.data() + epos + 1 + (s[epos + 1] == '+' ? 1 : 0), s.data() + s.size(), e10);
  int t = e10 + 1;  // |x| = 0.d1 d2 ... dn * 10^t

  if (n > 15) {
    const bool up = d[15] >= '5';
    n = 15;
    if (up) {
      int k = 14;
      while (k >= 0 && d[k] == '9') d[k--] = '0';
      if (k >= 0) {
        ++d[k];
      } else {
        d[0] = '1';
        for (int j = 1; j < 15; ++j) d[j] = '0';
        ++t;
      }
    }
  }
  int m = n;
  while (m > 1 && d[m - 1] == '0') --m;

  if (x < 0) out.push_back('-');
  if (t > 21 || t < -3) {
    out.push_back(d[0]);
    if (m > 1) {
      out.push_back('.');
      out.append(d + 1, static_cast<std::size_t>(m - 1));
    }
    out.push_back('E');
    const int e = t - 1;
    out.push_back(e >= 0 ? '+' : '-');
    const int a = e < 0 ? -e : e;
    if (a < 10) out.push_back('0');
    num::append_int(out, a);
  } else if (t <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-t), '0');
    out.append(d, static_cast<std::size_t>(m));
  } else if (t >= m) {
    out.append(d, static_cast<std::size_t>(m));
    out.append(static_cast<std::size_t>(t - m), '0');
  } else {
    out.append(d, static_cast<std::size_t>(t));
    out.push_back('.');
    out.append(d + t, static_cast<std::size_t>(m - t));
  }
}

// The spreadsheet display text of a number: at most 15 significant digits (rounded half up from the
// shortest round-trip digits), trailing zeros dropped, plain notation for exponents from -4 to 20
// and "d.dddE+XX" otherwise; 0 shows "0". NaN and infinities show "#NUM!".
// Returns: the text (for example "0.1", "1E+22", "-3.5").
std::string num_to_text(double x) {
  std::string out;
  append_num_to_text(out, x);
  return out;
}

// The display text of a cell value, as `sheet.values.value_to_display` (which refuses an unknown
// kind at the wire); the evaluator's own values always carry a known kind.
std::string value_to_display(const CellValue& v) {
  switch (v.kind) {
    case kEmpty: return "<empty>";
    case kNumber:
      // The codec's Float64 text (1.0 keeps its ".0"); a non-finite number,
      // which no reply can carry, shows as the #NUM! it stands for.
      return std::isfinite(v.num) ? num::format_float64(v.num) : std::string(kErrorTexts[kErrNum]);
    case kText: return v.text;
    case kBool: return v.num != 0.0 ? "TRUE" : "FALSE";
    case kError: return std::string(error_name(v.code));
    case kRange: return "<range>";
    case kUnsupported: return "<unsupported:" + v.text + ">";
    case kCycle: return "<cycle>";
    case kArray: return "<array>";
    default: return "<pending>";
  }
}

namespace {

// The text of a spreadsheet error code: 1 #NULL!, 2 #DIV/0!, 3 #VALUE!, 4 #REF!, 5 #NAME?, 6 #NUM!,
// 7 #N/A; any other code reads "#UNKNOWN_ERR!".
// Returns: the error text.
//
// Wire forms of the rules that take views.
std::string error_name_entry(int64_t code) { return std::string(error_name(code)); }
// The code of a spreadsheet error text, by exact byte match of one of the seven texts of
// `sheet.values.error_name` (case-sensitive, no trimming).
// Returns: the code 1 .. 7, or 0 for any other text.
int64_t error_code_of_entry(const std::string& text) { return error_code_of(text); }
// Case-folds a text the spreadsheet way: ASCII A-Z become a-z, every other byte (non-ASCII
// included) is kept.
// Returns: the folded text.
std::string fold_ascii_entry(const std::string& s) { return fold_ascii(s); }
// Case-insensitive text equality with ASCII-only folding (A-Z = a-z), byte by byte; lengths must
// match.
// Returns: true when equal after folding.
bool text_equal_ci_entry(const std::string& a, const std::string& b) { return text_equal_ci(a, b); }
// Case-insensitive ordering of two texts: bytes compared after ASCII folding as unsigned values, a
// proper prefix sorting first.
// Returns: -1, 0 or 1 for a < b, a = b, a > b.
int64_t text_cmp_ci_entry(const std::string& a, const std::string& b) { return text_cmp_ci(a, b); }
// Spreadsheet wildcard matching of a whole text: "*" any run of characters, "?" any one character
// (a UTF-8 character, as LEN counts them: "?" matches "é"), "~" escapes the character after it;
// comparison is case-insensitive with ASCII folding. Greedy with backtracking to the last "*".
// Returns: true when the pattern matches the entire text.
bool wildcard_match_entry(const std::string& pattern, const std::string& text) {
  return match_wildcards(pattern, text);
}
// Whether a text contains a wildcard character "?" or "*" (a "~"-escaped one still counts).
// Returns: true when "?" or "*" occurs.
bool has_wildcard_entry(const std::string& s) { return has_wildcard(s); }
// A display text of any cell value: a number in the codec's Float64 text (1.0 keeps its ".0"), text
// as is, TRUE/FALSE, the error text (an unlisted error code reads "#UNKNOWN_ERR!"), and "<empty>",
// "<range>", "<unsupported:...>", "<pending>", "<cycle>" or "<array>" for the other kinds. A kind
// outside 0 .. 9 is refused as invalid_arguments rather than displayed as "<pending>", which it is
// not.
// Returns: the display text.
std::string value_to_display_entry(const CellValue& v) {
  if (v.kind < kEmpty || v.kind > kArray)
    refuse_invalid("sheet.values.value_to_display: unknown kind code " + std::to_string(v.kind) +
                   " for v (argument 1); known: 0 empty, 1 number, 2 text, 3 bool, 4 error, 5 range, "
                   "6 unsupported, 7 pending, 8 cycle, 9 array");
  return value_to_display(v);
}

}  // namespace

const Module& module() {
  static const Module m{"sheet.values",
                        {
                            fn("error_name", &error_name_entry),
                            fn("error_code_of", &error_code_of_entry),
                            fn("cv_empty", &cv_empty),
                            fn("cv_num", &cv_num),
                            fn("cv_text", &cv_text),
                            fn("cv_bool", &cv_bool),
                            fn("cv_err", &cv_err),
                            fn("cv_unsup", &cv_unsup),
                            fn("cv_pending", &cv_pending),
                            fn("cv_cycle", &cv_cycle),
                            fn("cv_range", &cv_range),
                            fn("is_taint", &is_taint),
                            fn("fold_ascii", &fold_ascii_entry),
                            fn("text_equal_ci", &text_equal_ci_entry),
                            fn("text_cmp_ci", &text_cmp_ci_entry),
                            fn("wildcard_match", &wildcard_match_entry),
                            fn("has_wildcard", &has_wildcard_entry),
                            fn("num_to_text", &num_to_text),
                            fn("value_to_display", &value_to_display_entry),
                        }};
  return m;
}

}  // namespace vorn::lib::sheet::values
