// The workbook loader and lookups (module sheet.grid), as sheet.api and the
// engine call them.
//
// - load_workbook never fails on bad text: the status says why, `line` where.
// - check_workbook verifies every Workbook invariant in one pass over cells
//   and nodes (list lengths, indices in range, sorted per-sheet orders,
//   offsets, formula roots against kinds, child runs inside node_children
//   with each child below its parent, operator arities, array-constant
//   children, no duplicate cell, sums that cannot overflow) and fails the call
//   on a violation. decode_workbook is the codec's decode followed by it; the
//   engine and the lookups trust a checked workbook.
// - Lookups read only; an out-of-range sheet, row or column is "not found".
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "library/sheet/records.h"

namespace vorn::lib::sheet::grid {

Workbook empty_workbook();
LoadResult load_workbook(const std::string& text);

void check_workbook(const Workbook& wb);
Workbook decode_workbook(std::string_view token);

// Half-open span [start, end) of positions in row_major_order or
// col_major_order; found is false for a sheet index out of range.
struct CellSpan {
  bool found = false;
  int64_t start = 0;
  int64_t end = 0;
};

int64_t workbook_find_cell(const Workbook& wb, int64_t sheet, int64_t row, int64_t col);
CellSpan row_major_cell_span(const Workbook& wb, int64_t sheet, int64_t lo, int64_t hi);
CellSpan column_major_cell_span(const Workbook& wb, int64_t sheet, int64_t lo, int64_t hi);
int64_t lookup_defined_name(const Workbook& wb, std::string_view name, int64_t sheet);

}  // namespace vorn::lib::sheet::grid
