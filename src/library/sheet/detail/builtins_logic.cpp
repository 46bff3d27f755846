// AND and OR. Scalars go through to_bool; ranges and arrays are scanned for
// their numbers and bools only (texts and empty cells are skipped). Neither
// stops at a deciding value: every argument is looked at until an error, a
// taint or the end. OR walks a range that held a logical value a second time,
// and pays for it again.
#include <cstdint>

#include "library/sheet/builtins.h"
#include "library/sheet/grid.h"
#include "library/sheet/refs.h"

namespace vorn::lib::sheet::engine {

namespace {

struct LogicalScan {
  bool seen = false;
  bool all_nonzero = true;
  bool all_zero = true;
  int64_t error_code = 0;
  CellValue stop;  // a taint met, or "BUDGET"; kind 0 when none
};

// One value; false when the scan ends.
bool take(LogicalScan& s, const CellValue& v) {
  if (is_taint_kind(v.kind)) {
    s.stop = v;
    return false;
  }
  if (v.kind == kError) {
    s.error_code = v.code;
    return false;
  }
  if (v.kind == kNumber || v.kind == kBool) {
    s.seen = true;
    if (v.num == 0.0)
      s.all_nonzero = false;
    else
      s.all_zero = false;
  }
  return true;
}

LogicalScan scan_logicals(Frame& f, const CellValue& v) {
  LogicalScan s;
  if (v.kind == kRange) {
    const grid::CellSpan span =
        grid::row_major_cell_span(f.wb, v.sheet, v.row1 * kCols + v.col1, v.row2 * kCols + v.col2);
    if (!span.found) return s;
    if (charge(f, span.end - span.start + 1)) {
      s.stop = budget_value();
      return s;
    }
    for (int64_t p = span.start; p < span.end; ++p) {
      const int64_t cell = f.wb.row_major_order[static_cast<std::size_t>(p)];
      const int64_t col = refs::coord_col(f.wb.cell_keys[static_cast<std::size_t>(cell)]);
      if (col < v.col1 || col > v.col2) continue;
      if (!take(s, cell_value(f, cell))) return s;
    }
    return s;
  }
  const int64_t rows = array_rows(v), cols = array_cols(v);
  if (rows <= 0 || cols <= 0) return s;
  const auto size = static_cast<int64_t>(f.ctx.array_store.size());
  for (int64_t k = 0; k < rows * cols; ++k) {
    const int64_t idx = v.sheet + k;
    if (idx < 0 || idx >= size) continue;
    if (!take(s, f.ctx.array_store[static_cast<std::size_t>(idx)])) return s;
  }
  return s;
}

CellValue fold(Frame& f, Args args, bool is_and) {
  if (args.empty()) return error_value(kErrValue);
  bool seen = false;
  bool acc = is_and;  // AND: all true so far; OR: any true so far
  for (const CellValue& a : args) {
    if (is_taint_kind(a.kind)) return a;
    if (a.kind == kEmpty) continue;
    if (a.kind == kRange || a.kind == kArray) {
      const LogicalScan s = scan_logicals(f, a);
      if (s.stop.kind != kEmpty) return s.stop;
      if (s.error_code != 0) return error_value(s.error_code);
      seen = seen || s.seen;
      if (!s.seen) continue;
      if (is_and) {
        acc = acc && s.all_nonzero;
      } else {
        const LogicalScan again = scan_logicals(f, a);
        if (again.stop.kind != kEmpty) return again.stop;
        if (again.error_code != 0) return error_value(again.error_code);
        acc = acc || !again.all_zero;
      }
      continue;
    }
    if (a.kind == kError) return a;
    const BoolCoercion b = to_bool(a);
    if (b.code != 0) return error_value(b.code);
    seen = true;
    acc = is_and ? acc && b.value : acc || b.value;
  }
  if (!seen) return error_value(kErrValue);
  return bool_value(acc);
}

}  // namespace

CellValue builtin_and(Frame& f, Args args) { return fold(f, args, true); }
CellValue builtin_or(Frame& f, Args args) { return fold(f, args, false); }

}  // namespace vorn::lib::sheet::engine
