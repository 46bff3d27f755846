// TEMPORARY stand-ins for the sheet.values and sheet.refs routines that the
// formula parser calls, so this branch links and tests on its own. Drop this
// file when values.cpp and refs.cpp are merged.
#include <cstdlib>
#include <string>
#include <string_view>

#include "library/sheet/refs.h"
#include "library/sheet/values.h"

namespace vorn::lib::sheet::values {

// Compares whole bytes with codes 1 to 7 and returns 0 for no match, so "#n/a" in the wrong case
// is not recognised; the workbook loader reads 0 as an unknown error.
int64_t error_code_of(std::string_view text) {
  for (int64_t c = 1; c <= 7; ++c)
    if (text == kErrorTexts[c]) return c;
  return 0;
}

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

// Checks the grammar by hand and only then calls strtod, which by itself would also take leading
// blanks, hex or "inf". A refusal hands back the caller's fallback with ok false.
NumberRead parse_number_strict(std::string_view text, double fallback) {
  if (text.empty() || text.size() > 512) return {false, fallback};
  std::size_t i = 0, n = text.size();
  if (text[i] == '+' || text[i] == '-') ++i;
  std::size_t a = 0, b = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++a;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++b;
  }
  // Digits on either side of the point are enough: "5." and ".5" pass, while "." and "-" have a +
  // b == 0 and fail.
  if (a + b == 0) return {false, fallback};
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t e = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++e;
    if (e == 0) return {false, fallback};
  }
  if (i != n) return {false, fallback};
  // strtod needs a terminating NUL, which a string_view does not promise, hence the copy.
  const std::string s(text);
  return {true, std::strtod(s.c_str(), nullptr)};
}

}  // namespace vorn::lib::sheet::values

namespace vorn::lib::sheet::refs {

// Letters count in base 26 with a = 1, so "AB" gives 1 * 26 + 2 = 28 and the zero-based column 27.
// The three-letter cap keeps v small; the kCols test then trims what is still too wide.
IndexRead parse_col_letters(std::string_view text, int64_t start, int64_t end) {
  if (start < 0 || end > static_cast<int64_t>(text.size()) || end - start < 1 || end - start > 3) return {};
  int64_t v = 0;
  for (int64_t i = start; i < end; ++i) {
    char c = values::fold_byte(text[static_cast<std::size_t>(i)]);
    if (c < 'a' || c > 'z') return {};
    v = v * 26 + (c - 'a' + 1);
  }
  if (v - 1 >= kCols) return {};
  return {true, v - 1};
}

// Takes the one-based row as written and returns it zero-based: "12" gives 11, and "0" is refused.
// Seven digits at most keep v far from overflow.
IndexRead parse_row_digits(std::string_view text, int64_t start, int64_t end) {
  if (start < 0 || end > static_cast<int64_t>(text.size()) || end - start < 1 || end - start > 7) return {};
  int64_t v = 0;
  for (int64_t i = start; i < end; ++i) {
    char c = text[static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return {};
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > kRows) return {};
  return {true, v - 1};
}

// Walks an optional "$", letters, an optional "$" and digits, and must end exactly at the end of
// the text. For "$B$12", d = 1, the letters end at i = 2, the digits run from s = 3 to j = 5, and
// the result is row 11, column 1 with both relative flags false.
A1Parse parse_a1_cell(std::string_view text) {
  A1Parse r;
  const int64_t n = static_cast<int64_t>(text.size());
  int64_t d = (n > 0 && text[0] == '$') ? 1 : 0;
  int64_t i = d;
  while (i < n) {
    char c = values::fold_byte(text[static_cast<std::size_t>(i)]);
    if (c < 'a' || c > 'z') break;
    ++i;
  }
  IndexRead col = parse_col_letters(text, d, i);
  if (!col.ok || i >= n) return {};
  bool row_rel = true;
  int64_t s = i;
  if (text[static_cast<std::size_t>(i)] == '$') row_rel = false, s = i + 1;
  int64_t j = s;
  while (j < n && text[static_cast<std::size_t>(j)] >= '0' && text[static_cast<std::size_t>(j)] <= '9') ++j;
  IndexRead row = parse_row_digits(text, s, j);
  if (!row.ok || j != n) return {};
  r.ok = true;
  r.row = row.value;
  r.col = col.value;
  r.row_relative = row_rel;
  r.col_relative = d == 0;
  return r;
}

}  // namespace vorn::lib::sheet::refs
