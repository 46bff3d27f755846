// A1 references (module sheet.refs), as the other sheet modules and the
// engine call them.
//
// - pack_coord wraps in 64 bits; coord_row/coord_col are floor division and
//   its non-negative remainder, also for negative keys.
// - parse_col_letters / parse_row_digits read [start, end) of a byte text:
//   1-3 letters up to XFD, 1-7 digits for rows 1..1048576 (0-based result);
//   value 0 when not ok.
// - parse_a1_cell: [$]letters[$]digits over the whole text.
// - parse_ref_text: optional sheet part, then a cell, a cell range, whole
//   columns or whole rows; corners sorted, ref_flags in written order.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "library/sheet/detail/records.h"

namespace vorn::lib::sheet::refs {

int64_t pack_coord(int64_t row, int64_t col);
int64_t coord_row(int64_t key);
int64_t coord_col(int64_t key);
std::string col_name(int64_t col);  // "?" outside 0..16383
std::string a1_of(int64_t row, int64_t col);
void append_a1(std::string& out, int64_t row, int64_t col);

struct IndexRead {
  bool ok = false;
  int64_t value = 0;
};
IndexRead parse_col_letters(std::string_view text, int64_t start, int64_t end);
IndexRead parse_row_digits(std::string_view text, int64_t start, int64_t end);
std::string slice_text(std::string_view text, int64_t start, int64_t end);

A1Parse parse_a1_cell(std::string_view text);
RefParse parse_ref_text(std::string_view text);

}  // namespace vorn::lib::sheet::refs
