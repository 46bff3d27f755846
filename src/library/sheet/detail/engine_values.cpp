// Values, coercions, the array store and range materialisation of the
// recalculation engine.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/guard.h"
#include "core/work_meter.h"
#include "library/sheet/builtins.h"
#include "library/sheet/detail/engine_internal.h"
#include "library/sheet/grid.h"
#include "library/sheet/refs.h"
#include "library/sheet/values.h"

namespace vorn::lib::sheet::engine {

// The plain constructors are sheet.values' own; a built-in's number is
// #NUM! where it would be non-finite.
CellValue empty_value() { return values::cv_empty(); }

CellValue number_value(double x) { return std::isfinite(x) ? values::cv_num(x) : error_value(kErrNum); }

CellValue bool_value(bool b) { return values::cv_bool(b); }

CellValue error_value(int64_t code) { return values::cv_err(code); }

CellValue text_value(std::string s) { return values::cv_text(std::move(s)); }

CellValue unsupported_value(std::string_view reason) { return values::cv_unsup(std::string(reason)); }

CellValue budget_value() { return unsupported_value(kReasonBudget); }

CellValue range_value(int64_t sheet, int64_t row1, int64_t col1, int64_t row2, int64_t col2) {
  return values::cv_range(sheet, row1, col1, row2, col2);
}

// Equal ranks return a, so a left-to-right fold keeps the first taint it met. The result refers to
// one of the two arguments and must not outlive them.
const CellValue& stronger_taint(const CellValue& a, const CellValue& b) {
  return taint_priority(b.kind) > taint_priority(a.kind) ? b : a;
}

int64_t text_char_count(std::string_view s) {
  int64_t n = 0;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes 0x80 to 0xBF continue a UTF-8 character, so only the other bytes count: "é" is two
    // bytes but one character.
    if (u < 0x80 || u > 0xBF) ++n;
  }
  return n;
}

// Text over the character limit becomes #VALUE! before anything is added to text_bytes. The guard
// sees the running total of built text, not just the size of this string.
CellValue built_text(Frame& f, std::string s) {
  if (text_char_count(s) > kMaxTextChars) return error_value(kErrValue);
  f.ctx.text_bytes += s.size();
  guard::check_allocation(f.ctx.text_bytes, 1);
  return text_value(std::move(s));
}

namespace {

// True means the budget is overrun; landing exactly on it is still allowed. The guard is charged
// only for the steps that fit, while ctx.steps takes all of n: with budget 100, 90 steps used and
// n = 25, the guard gets 10, steps become 115 and the answer is true. With n of 0 or less nothing
// is charged, but an earlier overrun is still reported.
bool charge_steps(RecalcContext& ctx, int64_t n, uint64_t steps_each) {
  if (n > 0) {
    const int64_t room = ctx.budget > ctx.steps ? ctx.budget - ctx.steps : 0;
    guard::charge(static_cast<uint64_t>(n < room ? n : room), steps_each);
    // Saturates instead of overflowing, so a huge n still compares as over budget.
    ctx.steps = n > INT64_MAX - ctx.steps ? INT64_MAX : ctx.steps + n;
  }
  if (ctx.steps > ctx.budget) {
    ctx.budget_hit = true;
    return true;
  }
  return false;
}

}  // namespace

// Both variants draw on the same ctx.steps and budget; they differ only in the weight the guard
// puts on each step.
bool charge(RecalcContext& ctx, int64_t n) { return charge_steps(ctx, n, guard::kFormula); }
bool charge_nodes(RecalcContext& ctx, int64_t n) { return charge_steps(ctx, n, guard::kElementary); }

NumberCoercion to_number(const CellValue& v) {
  switch (v.kind) {
    case kEmpty: return {0, 0.0};
    case kNumber:
    case kBool: return {0, v.num};
    case kText: {
      const values::NumberRead r = values::parse_number_text(v.text, 0.0);
      if (r.ok) return {0, r.value};
      return {kErrValue, 0.0};
    }
    case kError: return {v.code, 0.0};
    // Ranges, arrays and taints all land here as #VALUE!, so a caller that must keep a taint has
    // to test for it before converting.
    default: return {kErrValue, 0.0};
  }
}

BoolCoercion to_bool(const CellValue& v) {
  switch (v.kind) {
    case kEmpty: return {0, false};
    case kNumber:
    case kBool: return {0, v.num != 0.0};
    case kText: {
      // The words are tried before numbers and in any ASCII case, so "TRUE" is true, "0" is false
      // through the number path, and other text is #VALUE!.
      const std::string folded = values::fold_ascii(v.text);
      if (folded == "true") return {0, true};
      if (folded == "false") return {0, false};
      const values::NumberRead r = values::parse_number_text(v.text, 0.0);
      if (r.ok) return {0, r.value != 0.0};
      return {kErrValue, false};
    }
    case kError: return {v.code, false};
    default: return {kErrValue, false};
  }
}

WholeNumber whole_number(double x) {
  // NaN needs its own test because it compares false with every bound; infinities fail the
  // magnitude test. The bound is exclusive on both sides, so -2147483648 is refused too. Accepted
  // values drop their fraction toward zero: -2.7 gives -2.
  if (std::isnan(x) || std::fabs(x) >= 2147483648.0) return {false, 0};
  return {true, static_cast<int64_t>(std::trunc(x))};
}

// Exactly one of out and fail is written, as the result tells. A taint is handed on whole, because
// turning it into an error code would lose its reason or the cell it waits for.
bool scalar_number(Frame& f, const CellValue& arg, double& out, CellValue& fail) {
  CellValue s = fetch_scalar(f, arg);
  if (is_taint_kind(s.kind)) {
    fail = std::move(s);
    return false;
  }
  const NumberCoercion c = to_number(s);
  if (c.code != 0) {
    fail = error_value(c.code);
    return false;
  }
  out = c.value;
  return true;
}

bool scalar_bool(Frame& f, const CellValue& arg, bool& out, CellValue& fail) {
  CellValue s = fetch_scalar(f, arg);
  if (is_taint_kind(s.kind)) {
    fail = std::move(s);
    return false;
  }
  const BoolCoercion c = to_bool(s);
  if (c.code != 0) {
    fail = error_value(c.code);
    return false;
  }
  out = c.value;
  return true;
}

CellValue value_at(Frame& f, int64_t sheet, int64_t row, int64_t col) {
  const int64_t p = grid::workbook_find_cell(f.wb, sheet, row, col);
  if (p < 0) return empty_value();
  return cell_value(f, p);
}

// An array with a single row or column repeats along that direction: in a 1 x 3 array, r = 5, c =
// 2 reads element (0, 2), while c = 3 gives #N/A.
CellValue array_element_at(const RecalcContext& ctx, const CellValue& a, int64_t r, int64_t c) {
  const int64_t rows = a.row1;
  const int64_t cols = a.col1;
  if (rows == 1) r = 0;
  if (cols == 1) c = 0;
  if (r >= 0 && r < rows && c >= 0 && c < cols && a.sheet >= 0) {
    const uint64_t idx = static_cast<uint64_t>(a.sheet) + static_cast<uint64_t>(r) * static_cast<uint64_t>(cols) +
                         static_cast<uint64_t>(c);
    if (idx < ctx.array_store.size()) return ctx.array_store[idx];
  }
  return error_value(kErrNA);
}

namespace {

// The value holds only a position and a shape, so it can be read only while the store still keeps
// its elements.
CellValue array_value(int64_t start, int64_t rows, int64_t cols) {
  CellValue v;
  v.kind = kArray;
  v.sheet = start;
  v.row1 = rows;
  v.col1 = cols;
  return v;
}

// Subtracting from the limit rather than adding n to the size keeps a very large n from
// overflowing.
bool store_has_room(const RecalcContext& ctx, int64_t n) {
  return n <= kMaxArrayStore - static_cast<int64_t>(ctx.array_store.size());
}

}  // namespace

// Charges no steps and does not compare rows * cols with the number of elements; the caller must
// see to both.
CellValue make_array(Frame& f, std::vector<CellValue>&& elems, int64_t rows, int64_t cols) {
  const auto n = static_cast<int64_t>(elems.size());
  if (!store_has_room(f.ctx, n)) return unsupported_value(kReasonArrayTooLarge);
  const auto start = static_cast<int64_t>(f.ctx.array_store.size());
  f.ctx.array_store.insert(f.ctx.array_store.end(), std::make_move_iterator(elems.begin()),
                           std::make_move_iterator(elems.end()));
  return array_value(start, rows, cols);
}

int64_t store_open(RecalcContext& ctx, int64_t n) {
  if (!store_has_room(ctx, n)) return -1;
  const auto start = static_cast<int64_t>(ctx.array_store.size());
  // Growing the store may move its elements, so keep indices rather than references across this
  // call.
  ctx.array_store.resize(ctx.array_store.size() + static_cast<std::size_t>(n));
  return start;
}

bool open_array(RecalcContext& ctx, int64_t n, bool size_checked, int64_t& start, CellValue& fail) {
  if (size_checked && n > kMaxArrayElements) {
    fail = unsupported_value(kReasonArrayTooLarge);
    return false;
  }
  if (charge(ctx, n)) {
    fail = budget_value();
    return false;
  }
  start = store_open(ctx, n);
  if (start < 0) {
    fail = unsupported_value(kReasonArrayTooLarge);
    return false;
  }
  return true;
}

CellValue store_array(int64_t start, int64_t rows, int64_t cols) { return array_value(start, rows, cols); }

CellValue materialize_range(Frame& f, const CellValue& range) {
  const Workbook& wb = f.wb;
  const int64_t s = range.sheet;
  const int64_t r0 = range.row1;
  const int64_t c0 = range.col1;
  int64_t r1 = range.row2;
  int64_t c1 = range.col2;
  const auto sheets = static_cast<int64_t>(wb.sheet_names.size());
  const bool sheet_ok = s >= 0 && s < sheets;
  // An end on the last row or column of the grid is pulled in to the sheet's used area: A:A with
  // its last used row at index 9 takes 10 elements instead of 1048576. A sheet without cells is
  // not trimmed.
  if ((r1 == kLastRow || c1 == kLastCol) && sheet_ok) {
    const int64_t rb = wb.row_major_offsets[static_cast<std::size_t>(s)];
    const int64_t re = wb.row_major_offsets[static_cast<std::size_t>(s) + 1];
    const int64_t cb = wb.col_major_offsets[static_cast<std::size_t>(s)];
    const int64_t ce = wb.col_major_offsets[static_cast<std::size_t>(s) + 1];
    if (re > rb && ce > cb) {
      // The last cell in row order has the sheet's highest row, and the last in column order its
      // highest column, so no scan is needed.
      const int64_t last_row_cell = wb.row_major_order[static_cast<std::size_t>(re - 1)];
      const int64_t last_col_cell = wb.col_major_order[static_cast<std::size_t>(ce - 1)];
      const int64_t maxrow = refs::coord_row(wb.cell_keys[static_cast<std::size_t>(last_row_cell)]);
      const int64_t maxcol = refs::coord_col(wb.cell_keys[static_cast<std::size_t>(last_col_cell)]);
      // A range that starts beyond the used area keeps one row: r0 = 20 with maxrow = 9 gives r1 =
      // 20.
      if (r1 == kLastRow) r1 = std::max(r0, maxrow);
      if (c1 == kLastCol) c1 = std::max(c0, maxcol);
    }
  }
  if (r0 < 0 || c0 < 0 || r1 > kLastRow || c1 > kLastCol || r1 < r0 || c1 < c0) return error_value(kErrRef);
  const int64_t rows = r1 - r0 + 1;
  const int64_t cols = c1 - c0 + 1;
  const int64_t n = rows * cols;
  // The corner check above bounds n by 2^34, so the product cannot overflow. Empty positions count
  // toward this limit and the step charge as well.
  if (n > kMaxArrayElements) return unsupported_value(kReasonArrayTooLarge);
  if (charge(f.ctx, n)) return budget_value();
  const int64_t start = store_open(f.ctx, n);
  if (start < 0) return unsupported_value(kReasonArrayTooLarge);

  CellValue pending;
  // Only cells that exist are placed; the rest stay as the empty elements store_open made. With r0
  // = 2, c0 = 1 and cols = 3, the cell at row 4, column 2 goes to start + 7. The store is indexed
  // after cell_value returns, so no reference into it is held across that call. False stops the
  // walk at the first pending cell.
  auto place = [&](int64_t p) -> bool {
    const int64_t key = wb.cell_keys[static_cast<std::size_t>(p)];
    const int64_t row = refs::coord_row(key);
    const int64_t col = refs::coord_col(key);
    CellValue v = cell_value(f, p);
    if (v.kind == kPending) {
      pending = std::move(v);
      return false;
    }
    f.ctx.array_store[static_cast<std::size_t>(start + (row - r0) * cols + (col - c0))] = std::move(v);
    return true;
  };
  // An unknown sheet reads as all empty. This must come before the walks, which look up spans by
  // sheet.
  if (!sheet_ok) return store_array(start, rows, cols);
  // The column limit matches the size of at and end, so they must change together. Both branches
  // must visit cells in the same order, since that decides which pending cell is returned.
  if (rows >= 4098 && cols <= 4) {
    // Tall and narrow: the column spans merged by row-major key visit the
    // same cells in the same order as the row-major walk, without the cells
    // of the other columns.
    int64_t at[4] = {0, 0, 0, 0};
    int64_t end[4] = {0, 0, 0, 0};
    for (int64_t k = 0; k < cols; ++k) {
      const int64_t c = c0 + k;
      const grid::CellSpan span = grid::column_major_cell_span(wb, s, c * kRows + r0, c * kRows + r1);
      at[k] = span.start;
      // A column without cells gets an empty span, which the merge skips.
      end[k] = span.found ? span.end : span.start;
    }
    for (;;) {
      int64_t best = -1;
      int64_t best_key = 0;
      for (int64_t k = 0; k < cols; ++k) {
        if (at[k] >= end[k]) continue;
        const int64_t p = wb.col_major_order[static_cast<std::size_t>(at[k])];
        const int64_t key = wb.cell_keys[static_cast<std::size_t>(p)];
        // The smallest key is the topmost cell, then the leftmost: B3 (32769) goes before A5
        // (65536).
        if (best < 0 || key < best_key) {
          best = k;
          best_key = key;
        }
      }
      if (best < 0) break;
      const int64_t p = wb.col_major_order[static_cast<std::size_t>(at[best])];
      ++at[best];
      if (!place(p)) return pending;
    }
  } else {
    const grid::CellSpan span = grid::row_major_cell_span(wb, s, r0 * kCols + c0, r1 * kCols + c1);
    if (span.found) {
      for (int64_t i = span.start; i < span.end; ++i) {
        const int64_t p = wb.row_major_order[static_cast<std::size_t>(i)];
        const int64_t col = refs::coord_col(wb.cell_keys[static_cast<std::size_t>(p)]);
        // The span runs through whole rows between the corners: for B2:C3 it can also hold D2 and
        // A3, which are skipped here.
        if (col < c0 || col > c1) continue;
        if (!place(p)) return pending;
      }
    }
  }
  return store_array(start, rows, cols);
}

}  // namespace vorn::lib::sheet::engine
