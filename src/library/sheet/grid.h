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
//   engine and the lookups trust a checked workbook. A checked workbook has:
//   - at most kMaxSheets sheets; fields 1-3 of one length, fields 4-18 of one
//     length (the cells); name scopes in -1..sheets-1, name roots valid nodes;
//   - cell sheets valid, cell keys in 0..kRows*kCols-1; formula kinds 0..5;
//     formula_roots -1 exactly for kind 0, else a valid node; input_kinds
//     1..4 for constants and 0 for formula cells; cached_kinds 0..4;
//     shared offsets within +/-kLastRow and +/-kLastCol for kind 4, 0 for
//     every other cell;
//   - formula_cells: strictly ascending, exactly the cells of kind 1..5;
//   - both orders permutations, by sheet through their offsets (sheets + 1
//     entries from 0 to the cell count, never decreasing), keys strictly
//     ascending within a sheet; a workbook without sheets and cells may leave
//     orders and offsets empty, as empty_workbook does;
//   - every node's child run inside node_children, all runs together no
//     longer than it, every child a smaller node index; kind 9 exactly 2
//     children, kind 10 exactly 1; kind 12 rows and columns >= 1 with rows *
//     columns children, each of kind 1..4; kinds 5 and 6 with sheet -2..
//     sheets-1, rows 0..kLastRow, columns 0..kLastCol, kind 6 corners sorted.
// - Lookups read only; an out-of-range sheet, row or column is "not found".
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "library/sheet/detail/records.h"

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
