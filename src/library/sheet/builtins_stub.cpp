// Placeholder built-ins until the function library lands: SUM over the
// number collection, every other function unsupported with its name.
// The function library's files replace this one.
#include <cstdint>
#include <string>
#include <string_view>

#include "library/sheet/builtins.h"
#include "library/sheet/grid.h"
#include "library/sheet/refs.h"
#include "library/sheet/values.h"

namespace vorn::lib::sheet::engine {

namespace {

// The stubs that call this leave their arguments unread and charge nothing to the frame. The taint
// of an argument is therefore not passed on; the caller gets the unsupported value instead.
CellValue not_built(std::string_view name) { return unsupported_value(name); }

// Running state of one SUM call, shared by its arguments. An error_code of 0 means no error so
// far, so an error value carrying code 0 adds nothing and does not end the gathering. The sum is
// an answer only while error_code is 0 and taint holds no taint kind.
struct Collection {
  double sum = 0.0;
  int64_t error_code = 0;
  CellValue taint;
};

void merge_taint(Collection& c, const CellValue& v) { c.taint = stronger_taint(c.taint, v); }

// Rule for values met inside a range or an array: texts, bools and empties are skipped, unlike the
// same values given directly to collect_numbers. The first error stays, because later elements are
// ignored once error_code is set.
void collect_element(Collection& c, const CellValue& v) {
  if (c.error_code != 0) return;
  if (v.kind == kNumber)
    c.sum = c.sum + v.num;
  else if (v.kind == kError)
    c.error_code = v.code;
  else if (is_taint_kind(v.kind))
    merge_taint(c, v);
}

// Returns true when the budget is exceeded and the caller must stop, the same sense as charge. The
// extra 1 makes an empty span cost something too. A held unsupported or pending taint is kept;
// otherwise the budget taint takes its place, so a partial sum is not returned as a result.
bool charge_span(Frame& f, Collection& c, int64_t entries) {
  if (!charge(f, entries + 1)) return false;
  if (c.taint.kind != kUnsupported && c.taint.kind != kPending) c.taint = budget_value();
  return true;
}

// Other taints do not stop a walk, since an error or a pending value found later still decides the
// answer.
bool stop(const Collection& c) { return c.error_code != 0 || c.taint.kind == kPending; }

void collect_range(Frame& f, Collection& c, const CellValue& r) {
  const Workbook& wb = f.wb;
  // Tall, narrow ranges go column by column, because a row-major span also takes in the stored
  // cells of other columns between the first and last row. Rows 0 to 4097 in one column give a
  // difference of 4097 and take this branch; one row fewer does not.
  if (r.row2 - r.row1 >= 4097 && r.col2 - r.col1 + 1 <= 4) {
    for (int64_t col = r.col1; col <= r.col2; ++col) {
      const grid::CellSpan s = grid::column_major_cell_span(wb, r.sheet, col * kRows + r.row1, col * kRows + r.row2);
      if (!s.found) return;
      // Each column is charged just before it is read, so the budget can run out after earlier
      // columns were added; the taint then outranks that partial sum in builtin_sum.
      if (charge_span(f, c, s.end - s.start)) return;
      for (int64_t k = s.start; k < s.end; ++k) {
        collect_element(c, cell_value(f, wb.col_major_order[static_cast<std::size_t>(k)]));
        if (stop(c)) return;
      }
    }
    return;
  }
  const grid::CellSpan s = grid::row_major_cell_span(wb, r.sheet, r.row1 * kCols + r.col1, r.row2 * kCols + r.col2);
  if (!s.found) return;
  if (charge_span(f, c, s.end - s.start)) return;
  for (int64_t k = s.start; k < s.end; ++k) {
    const int64_t p = wb.row_major_order[static_cast<std::size_t>(k)];
    const int64_t col = refs::coord_col(wb.cell_keys[static_cast<std::size_t>(p)]);
    // The span runs from the first corner to the last in row order, so for columns 1 to 2 over two
    // rows it can hold column 5 of the first row. Such cells are charged but not added.
    if (col < r.col1 || col > r.col2) continue;
    collect_element(c, cell_value(f, p));
    if (stop(c)) return;
  }
}

void collect_numbers(Frame& f, Collection& c, const CellValue& v) {
  if (v.kind == kEmpty) return;
  if (v.kind == kArray) {
    // For an array, row1 and col1 hold its row and column counts and sheet holds its first index
    // in array_store. Indices outside the store are skipped.
    const int64_t n = v.row1 * v.col1;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t at = v.sheet + i;
      if (at >= 0 && at < static_cast<int64_t>(f.ctx.array_store.size()))
        collect_element(c, f.ctx.array_store[static_cast<std::size_t>(at)]);
    }
    return;
  }
  if (v.kind == kRange) return collect_range(f, c, v);
  if (c.error_code != 0) return;
  if (is_taint_kind(v.kind)) return merge_taint(c, v);
  if (v.kind == kNumber || v.kind == kBool) {
    c.sum = c.sum + v.num;
  } else if (v.kind == kText) {
    // A direct text that reads as a number is added, while one that does not turns the whole SUM
    // into a value error.
    const values::NumberRead r = values::parse_number_text(v.text, 0.0);
    if (r.ok)
      c.sum = c.sum + r.value;
    else
      c.error_code = kErrValue;
  } else if (v.kind == kError) {
    c.error_code = v.code;
  } else {
    c.error_code = kErrValue;
  }
}

}  // namespace

// Arguments are gathered from left to right, and the first error or pending value returns without
// reading the later ones. With no arguments the result is 0.
CellValue builtin_sum(Frame& f, Args args) {
  Collection c;
  for (const CellValue& a : args) {
    collect_numbers(f, c, a);
    if (c.error_code != 0) return error_value(c.error_code);
    if (c.taint.kind == kPending) return c.taint;
  }
  // Checked only after the last argument, so an error in a later argument wins over an unsupported
  // or budget taint from an earlier one.
  if (is_taint_kind(c.taint.kind)) return c.taint;
  return number_value(c.sum);
}

CellValue builtin_offset(Frame&, Args) { return not_built("OFFSET"); }
CellValue builtin_row(Frame&, Args) { return not_built("ROW"); }
CellValue builtin_min(Frame&, Args) { return not_built("MIN"); }
CellValue builtin_vlookup(Frame&, Args) { return not_built("VLOOKUP"); }
CellValue builtin_countifs(Frame&, Args) { return not_built("COUNTIFS"); }
CellValue builtin_time(Frame&, Args) { return not_built("TIME"); }
CellValue builtin_indirect(Frame&, Args) { return not_built("INDIRECT"); }
CellValue builtin_and(Frame&, Args) { return not_built("AND"); }
CellValue builtin_max(Frame&, Args) { return not_built("MAX"); }
CellValue builtin_average(Frame&, Args) { return not_built("AVERAGE"); }
CellValue builtin_textafter(Frame&, Args) { return not_built("TEXTAFTER"); }
CellValue builtin_abs(Frame&, Args) { return not_built("ABS"); }
CellValue builtin_stdev(Frame&, Args) { return not_built("STDEV"); }
CellValue builtin_year(Frame&, Args) { return not_built("YEAR"); }
CellValue builtin_countif(Frame&, Args) { return not_built("COUNTIF"); }
CellValue builtin_index(Frame&, Args) { return not_built("INDEX"); }
CellValue builtin_match(Frame&, Args) { return not_built("MATCH"); }
CellValue builtin_month(Frame&, Args) { return not_built("MONTH"); }
CellValue builtin_sumif(Frame&, Args) { return not_built("SUMIF"); }
CellValue builtin_rank(Frame&, Args) { return not_built("RANK"); }
CellValue builtin_column(Frame&, Args) { return not_built("COLUMN"); }
CellValue builtin_weekday(Frame&, Args) { return not_built("WEEKDAY"); }
CellValue builtin_int(Frame&, Args) { return not_built("INT"); }
CellValue builtin_left(Frame&, Args) { return not_built("LEFT"); }
CellValue builtin_edate(Frame&, Args) { return not_built("EDATE"); }
CellValue builtin_substitute(Frame&, Args) { return not_built("SUBSTITUTE"); }
CellValue builtin_eomonth(Frame&, Args) { return not_built("EOMONTH"); }
CellValue builtin_sln(Frame&, Args) { return not_built("SLN"); }
CellValue builtin_roundup(Frame&, Args) { return not_built("ROUNDUP"); }
CellValue builtin_value(Frame&, Args) { return not_built("VALUE"); }
CellValue builtin_sumproduct(Frame&, Args) { return not_built("SUMPRODUCT"); }
CellValue builtin_sumifs(Frame&, Args) { return not_built("SUMIFS"); }
CellValue builtin_days(Frame&, Args) { return not_built("DAYS"); }
CellValue builtin_lookup(Frame&, Args) { return not_built("LOOKUP"); }
CellValue builtin_large(Frame&, Args) { return not_built("LARGE"); }
CellValue builtin_right(Frame&, Args) { return not_built("RIGHT"); }
CellValue builtin_len(Frame&, Args) { return not_built("LEN"); }
CellValue builtin_or(Frame&, Args) { return not_built("OR"); }
CellValue builtin_rows(Frame&, Args) { return not_built("ROWS"); }
CellValue builtin_isnumber(Frame&, Args) { return not_built("ISNUMBER"); }
CellValue builtin_rounddown(Frame&, Args) { return not_built("ROUNDDOWN"); }
CellValue builtin_isblank(Frame&, Args) { return not_built("ISBLANK"); }
CellValue builtin_date(Frame&, Args) { return not_built("DATE"); }

}  // namespace vorn::lib::sheet::engine
