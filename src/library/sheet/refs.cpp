// Module sheet.refs: cell keys, column names and the A1 readers (see refs.h
// for the rules other modules rely on).
#include "library/sheet/refs.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "core/bind.h"
#include "core/numtext.h"

namespace vorn::lib::sheet::refs {

// The cell key of a 0-based cell, row * 16384 + col (rows 0 .. 1,048,575, columns 0 .. 16,383),
// wrapping in 64 bits; nothing is range-checked.
// Returns: the key.
int64_t pack_coord(int64_t row, int64_t col) {
  return static_cast<int64_t>(static_cast<uint64_t>(row) * static_cast<uint64_t>(kCols) + static_cast<uint64_t>(col));
}

// The 0-based row of a cell key, key / 16384 rounded down (floor division, also for negative keys).
// Returns: the row.
int64_t coord_row(int64_t key) {
  int64_t q = key / kCols;
  if (key % kCols < 0) --q;
  return q;
}

// The 0-based column of a cell key, its non-negative remainder modulo 16384 (also for negative
// keys).
// Returns: the column, 0 .. 16383.
int64_t coord_col(int64_t key) { return static_cast<int64_t>(static_cast<uint64_t>(key) & (kCols - 1)); }

// The letters of a 0-based column index; "?" outside 0 .. 16383 (the other sheet modules' marker).
std::string col_name(int64_t col) {
  if (col < 0 || col > kLastCol) return "?";
  char buf[4];
  int n = 0;
  int64_t c = col;
  for (;;) {
    buf[n++] = static_cast<char>('A' + c % 26);
    if (c < 26) break;
    c = c / 26 - 1;
  }
  std::string out;
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

void append_a1(std::string& out, int64_t row, int64_t col) {
  out.append(col_name(col));
  num::append_int(out, static_cast<int64_t>(static_cast<uint64_t>(row) + 1u));
}

// The A1 text of a 0-based cell; a column out of range writes "?" and the row is not checked (the
// other sheet modules' form).
std::string a1_of(int64_t row, int64_t col) {
  std::string out;
  append_a1(out, row, col);
  return out;
}

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// [start, end) clipped to the text; empty when start >= end.
std::string_view clip(std::string_view text, int64_t start, int64_t end) {
  const auto n = static_cast<int64_t>(text.size());
  if (start < 0) start = 0;
  if (end > n) end = n;
  if (start >= end) return {};
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

IndexRead col_letters(std::string_view s) {
  if (s.empty() || s.size() > 3) return {};
  int64_t v = 0;
  for (char c : s) {
    if (!is_letter(c)) return {};
    v = v * 26 + ((c & ~0x20) - 'A' + 1);
  }
  if (v - 1 >= kCols) return {};
  return {true, v - 1};
}

IndexRead row_digits(std::string_view s) {
  if (s.empty() || s.size() > 7) return {};
  int64_t v = 0;
  for (char c : s) {
    if (!num::is_digit(c)) return {};
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > kRows) return {};
  return {true, v - 1};
}

// Both parts of a range, each an optional "$" and then the rest read by
// `read`: the smaller and larger value and whether each written part is
// relative.
bool both_parts(std::string_view left, std::string_view right, IndexRead (*read)(std::string_view), int64_t& lo,
                int64_t& hi, bool& left_relative, bool& right_relative) {
  left_relative = left.empty() || left[0] != '$';
  right_relative = right.empty() || right[0] != '$';
  const IndexRead a = read(left_relative ? left : left.substr(1));
  if (!a.ok) return false;
  const IndexRead b = read(right_relative ? right : right.substr(1));
  if (!b.ok) return false;
  lo = a.value < b.value ? a.value : b.value;
  hi = a.value < b.value ? b.value : a.value;
  return true;
}

RefParse refused(bool has_sheet, std::string sheet) {
  RefParse r;
  r.has_sheet = has_sheet;
  r.sheet = std::move(sheet);
  return r;
}

}  // namespace

IndexRead parse_col_letters(std::string_view text, int64_t start, int64_t end) {
  if (start < 0 || end > static_cast<int64_t>(text.size()) || end - start < 1) return {};
  return col_letters(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

IndexRead parse_row_digits(std::string_view text, int64_t start, int64_t end) {
  if (start < 0 || end > static_cast<int64_t>(text.size()) || end - start < 1) return {};
  return row_digits(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::string slice_text(std::string_view text, int64_t start, int64_t end) {
  return std::string(clip(text, start, end));
}

A1Parse parse_a1_cell(std::string_view text) {
  const std::size_t n = text.size();
  const std::size_t d = (n > 0 && text[0] == '$') ? 1 : 0;
  std::size_t i = d;
  while (i < n && is_letter(text[i])) ++i;
  const IndexRead col = col_letters(text.substr(d, i - d));
  if (!col.ok || i == n) return {};
  bool row_relative = true;
  if (text[i] == '$') {
    row_relative = false;
    ++i;
  }
  std::size_t j = i;
  while (j < n && num::is_digit(text[j])) ++j;
  if (j != n) return {};
  const IndexRead row = row_digits(text.substr(i, j - i));
  if (!row.ok) return {};
  return A1Parse{true, row.value, col.value, row_relative, d == 0};
}

RefParse parse_ref_text(std::string_view text) {
  const std::size_t n = text.size();
  if (n == 0 || n > 256 || text[0] == '[') return {};

  bool has_sheet = false;
  std::string sheet;
  std::string_view ref = text;
  if (text[0] == '\'') {
    std::string name;
    std::size_t i = 1;
    bool closed = false;
    while (i < n) {
      if (text[i] == '\'') {
        if (i + 1 < n && text[i + 1] == '\'') {
          name.push_back('\'');
          i += 2;
          continue;
        }
        closed = true;
        break;
      }
      name.push_back(text[i++]);
    }
    // Without "!" right after the closing quote the whole text is read as
    // the reference, and fails there.
    if (closed && i + 1 < n && text[i + 1] == '!') {
      has_sheet = true;
      sheet = std::move(name);
      ref = text.substr(i + 2);
    }
  } else if (const std::size_t bang = text.find('!'); bang != std::string_view::npos) {
    has_sheet = true;
    sheet = std::string(text.substr(0, bang));
    ref = text.substr(bang + 1);
  }
  if (has_sheet && (sheet.empty() || sheet.size() > 64 || ref.empty())) return refused(has_sheet, std::move(sheet));

  RefParse r;
  r.has_sheet = has_sheet;
  r.sheet = std::move(sheet);
  const std::size_t colon = ref.find(':');
  if (colon == std::string_view::npos) {
    const A1Parse a = parse_a1_cell(ref);
    if (!a.ok) return refused(r.has_sheet, std::move(r.sheet));
    r.ok = true;
    r.row1 = r.row2 = a.row;
    r.col1 = r.col2 = a.col;
    r.ref_flags = (a.row_relative ? kRow1Relative | kRow2Relative : 0) |
                  (a.col_relative ? kCol1Relative | kCol2Relative : 0);
    return r;
  }
  if (ref.find(':', colon + 1) != std::string_view::npos) return refused(r.has_sheet, std::move(r.sheet));
  const std::string_view left = ref.substr(0, colon), right = ref.substr(colon + 1);
  r.ok = true;
  r.is_range = true;

  bool lrel = false, rrel = false;
  int64_t lo = 0, hi = 0;
  if (both_parts(left, right, &col_letters, lo, hi, lrel, rrel)) {
    r.row2 = kLastRow;
    r.col1 = lo;
    r.col2 = hi;
    r.ref_flags = kWholeColumns | (lrel ? kCol1Relative : 0) | (rrel ? kCol2Relative : 0);
    return r;
  }
  if (both_parts(left, right, &row_digits, lo, hi, lrel, rrel)) {
    r.row1 = lo;
    r.row2 = hi;
    r.col2 = kLastCol;
    r.ref_flags = kWholeRows | (lrel ? kRow1Relative : 0) | (rrel ? kRow2Relative : 0);
    return r;
  }
  const A1Parse a = parse_a1_cell(left);
  const A1Parse b = a.ok ? parse_a1_cell(right) : A1Parse{};
  if (a.ok && b.ok) {
    r.row1 = a.row < b.row ? a.row : b.row;
    r.row2 = a.row < b.row ? b.row : a.row;
    r.col1 = a.col < b.col ? a.col : b.col;
    r.col2 = a.col < b.col ? b.col : a.col;
    r.ref_flags = (a.row_relative ? kRow1Relative : 0) | (a.col_relative ? kCol1Relative : 0) |
                  (b.row_relative ? kRow2Relative : 0) | (b.col_relative ? kCol2Relative : 0);
    return r;
  }
  return refused(r.has_sheet, std::move(r.sheet));
}

namespace {

// Reads one A1 cell reference over the whole text: an optional "$", 1 to 3 letters (either case) up
// to XFD, an optional "$", 1 to 7 digits for rows 1 .. 1,048,576. Anything else answers ok false
// with zero fields.
// Returns: an A1Parse record: ok, row and col (0-based), row_relative and col_relative (true where
// no "$" was written).
A1Parse parse_a1_cell_entry(const std::string& text) { return parse_a1_cell(text); }

void require_col(int64_t col) {
  if (col < 0 || col > kLastCol) fail("col = " + num::format_int(col) + " is outside the sheet's columns 0 .. 16383");
}

void require_row(int64_t row) {
  if (row < 0 || row > kLastRow) fail("row = " + num::format_int(row) + " is outside the sheet's rows 0 .. 1048575");
}

// The letters of a 0-based column index: 0 is "A", 25 "Z", 26 "AA", 16383 "XFD". An index outside 0
// .. 16383 names no column and is refused (the generic failure).
// Returns: the column letters.
std::string col_name_entry(int64_t col) {
  require_col(col);
  return col_name(col);
}

// The A1 text of a 0-based cell, column letters then the 1-based row ("A1" for 0, 0). A row outside
// 0 .. 1,048,575 or a column outside 0 .. 16383 names no cell and is refused (the generic failure).
// Returns: the A1 reference text.
std::string a1_of_entry(int64_t row, int64_t col) {
  require_row(row);
  require_col(col);
  return a1_of(row, col);
}
// Reads a reference text: an optional sheet part ("Name!" or "'quoted name'!", quotes doubled
// inside, at most 64 bytes), then a cell, a cell range "A1:B2", whole columns "A:C" or whole rows
// "1:3"; range corners are sorted (whole columns span rows 0 .. 1,048,575, whole rows columns 0 ..
// 16,383). Texts longer than 256 bytes, starting with "[" or otherwise malformed answer ok false
// (keeping any sheet part read).
// Returns: a RefParse record: ok, has_sheet, sheet (the unquoted name), is_range, row1, col1, row2,
// col2 (0-based, sorted), ref_flags (bits 1 row1, 2 col1, 4 row2, 8 col2 relative in the order
// written, 16 whole columns, 32 whole rows).
RefParse parse_ref_text_entry(const std::string& text) { return parse_ref_text(text); }

}  // namespace

const Module& module() {
  static const Module m{"sheet.refs",
                        {
                            fn("pack_coord", &pack_coord),
                            fn("coord_row", &coord_row),
                            fn("coord_col", &coord_col),
                            fn("col_name", &col_name_entry),
                            fn("a1_of", &a1_of_entry),
                            fn("parse_a1_cell", &parse_a1_cell_entry),
                            fn("parse_ref_text", &parse_ref_text_entry),
                        }};
  return m;
}

}  // namespace vorn::lib::sheet::refs
