// Lookup built-ins: VLOOKUP, MATCH and LOOKUP.
//
// A search line is a column segment, a row segment (only the stored cells,
// through the sorted cell orders) or the elements of an array value. The
// scan is linear from the start of the line: ascending and descending modes
// stop at the first candidate on the wrong side, so they agree with a
// bisection only on sorted data. Only same-kind candidates (number, text,
// bool) are comparable; a taint met before the stopping point is the answer.
// The charge is the span's entries + 1, or the element count of an array,
// made before any candidate is read.
#include <cstdint>
#include <string_view>

#include "library/sheet/builtins.h"
#include "library/sheet/grid.h"
#include "library/sheet/refs.h"
#include "library/sheet/values.h"

namespace vorn::lib::sheet::engine {

namespace {

enum class Mode { kExact, kAscending, kDescending, kWildcard, kFullPass };

// Found: `offset` holds the answer's place. Otherwise `value` is the answer
// (a taint, "BUDGET" or #N/A).
struct Scan {
  bool found = false;
  int64_t offset = 0;
  CellValue value;
};

bool comparable(const CellValue& lookup, const CellValue& c) {
  return lookup.kind == c.kind && (c.kind == kNumber || c.kind == kText || c.kind == kBool);
}

// Sign of candidate against lookup.
int compare(const CellValue& c, const CellValue& lookup) {
  if (c.kind == kText) return static_cast<int>(values::text_cmp_ci(c.text, lookup.text));
  return c.num > lookup.num ? 1 : c.num < lookup.num ? -1 : 0;
}

// One candidate. Returns false when the scan stops.
bool step(const CellValue& lookup, Mode mode, const CellValue& c, int64_t offset, Scan& s, bool& have_best) {
  if (mode == Mode::kWildcard) {
    if (c.kind == kText && values::wildcard_match(lookup.text, c.text)) {
      s.found = true, s.offset = offset;
      return false;
    }
    return true;
  }
  if (!comparable(lookup, c)) return true;
  const int cmp = compare(c, lookup);
  switch (mode) {
    case Mode::kExact:
      if (cmp == 0) {
        s.found = true, s.offset = offset;
        return false;
      }
      return true;
    case Mode::kAscending:
      if (cmp > 0) return false;
      break;
    case Mode::kDescending:
      if (cmp < 0) return false;
      break;
    default:  // full pass
      if (cmp > 0) return true;
      break;
  }
  have_best = true, s.offset = offset;
  return true;
}

Scan not_found() {
  Scan s;
  s.value = error_value(kErrNA);
  return s;
}

// A column segment (sheet, column fixed, rows lo..hi) or a row segment
// (sheet, row fixed, columns lo..hi).
Scan scan_segment(Frame& f, int64_t sheet, bool column, int64_t fixed, int64_t lo, int64_t hi,
                  const CellValue& lookup, Mode mode) {
  const grid::CellSpan span = column ? grid::column_major_cell_span(f.wb, sheet, fixed * kRows + lo, fixed * kRows + hi)
                                     : grid::row_major_cell_span(f.wb, sheet, fixed * kCols + lo, fixed * kCols + hi);
  if (!span.found) return not_found();
  Scan s;
  if (charge(f, span.end - span.start + 1)) {
    s.value = budget_value();
    return s;
  }
  const auto& order = column ? f.wb.col_major_order : f.wb.row_major_order;
  bool have_best = false;
  for (int64_t p = span.start; p < span.end; ++p) {
    const int64_t cell = order[static_cast<std::size_t>(p)];
    const int64_t key = f.wb.cell_keys[static_cast<std::size_t>(cell)];
    const int64_t offset = (column ? refs::coord_row(key) : refs::coord_col(key)) - lo;
    CellValue v = cell_value(f, cell);
    if (is_taint_kind(v.kind)) {
      s.value = stronger_taint(v, empty_value());
      return s;
    }
    if (!step(lookup, mode, v, offset, s, have_best)) break;
  }
  if (s.found) return s;
  if (have_best) {
    s.found = true;
    return s;
  }
  return not_found();
}

// The n elements of an array value, charged n.
Scan scan_array(Frame& f, const CellValue& a, const CellValue& lookup, Mode mode) {
  const int64_t n = array_rows(a) * array_cols(a);
  if (array_rows(a) <= 0 || array_cols(a) <= 0) return not_found();
  Scan s;
  if (charge(f, n)) {
    s.value = budget_value();
    return s;
  }
  bool have_best = false;
  const auto size = static_cast<int64_t>(f.ctx.array_store.size());
  for (int64_t i = 0; i < n; ++i) {
    const int64_t idx = a.sheet + i;
    if (idx < 0 || idx >= size) continue;
    const CellValue& v = f.ctx.array_store[static_cast<std::size_t>(idx)];
    if (is_taint_kind(v.kind)) {
      s.value = v;
      return s;
    }
    if (!step(lookup, mode, v, i, s, have_best)) break;
  }
  if (s.found) return s;
  if (have_best) {
    s.found = true;
    return s;
  }
  return not_found();
}

// The cell of a result vector at offset `best`: along a result row, else
// down the first column.
CellValue vector_cell(Frame& f, const CellValue& r, int64_t best) {
  if (r.col2 > r.col1 && r.row2 == r.row1) return value_at(f, r.sheet, r.row1, r.col1 + best);
  return value_at(f, r.sheet, r.row1 + best, r.col1);
}

}  // namespace

CellValue builtin_vlookup(Frame& f, Args args) {
  if (args.size() != 3 && args.size() != 4) return error_value(kErrValue);
  CellValue lookup = fetch_scalar(f, args[0]);
  if (is_taint_kind(lookup.kind) || lookup.kind == kError) return lookup;
  const CellValue& table = args[1];
  if (is_taint_kind(table.kind) || table.kind == kError) return table;
  if (table.kind != kRange) return error_value(kErrValue);
  CellValue ci = fetch_scalar(f, args[2]);
  if (is_taint_kind(ci.kind)) return ci;
  if (ci.kind == kError) return error_value(ci.code);
  const NumberCoercion x = to_number(ci);
  if (x.code != 0) return error_value(kErrValue);
  const WholeNumber n = whole_number(x.value);
  if (!n.ok || n.value < 1) return error_value(kErrValue);
  if (n.value > table.col2 - table.col1 + 1) return error_value(kErrRef);
  Mode mode = Mode::kAscending;
  if (args.size() == 4) {
    bool flag = false;
    CellValue fail;
    if (!scalar_bool(f, args[3], flag, fail)) return fail;
    mode = flag ? Mode::kAscending : Mode::kExact;
  }
  if (mode == Mode::kExact && lookup.kind == kText && values::has_wildcard(lookup.text)) mode = Mode::kWildcard;
  const Scan s = scan_segment(f, table.sheet, true, table.col1, table.row1, table.row2, lookup, mode);
  if (!s.found) return s.value;
  return value_at(f, table.sheet, table.row1 + s.offset, table.col1 + n.value - 1);
}

CellValue builtin_match(Frame& f, Args args) {
  if (args.size() != 2 && args.size() != 3) return error_value(kErrValue);
  CellValue lookup = fetch_scalar(f, args[0]);
  if (is_taint_kind(lookup.kind) || lookup.kind == kError) return lookup;
  const CellValue& line = args[1];
  if (line.kind == kRange) {
    if (line.col1 != line.col2 && line.row1 != line.row2) return error_value(kErrNA);
  } else if (line.kind == kArray) {
    if (array_rows(line) != 1 && array_cols(line) != 1) return error_value(kErrNA);
  } else if (is_taint_kind(line.kind) || line.kind == kError) {
    return line;
  } else {
    return error_value(kErrNA);
  }
  int64_t mt = 1;
  if (args.size() == 3) {
    if (args[2].kind == kEmpty) {
      mt = 0;
    } else {
      double x = 0.0;
      CellValue fail;
      if (!scalar_number(f, args[2], x, fail)) return fail;
      mt = x > 0.0 ? 1 : x < 0.0 ? -1 : 0;
    }
  }
  Mode mode = mt > 0 ? Mode::kAscending : mt < 0 ? Mode::kDescending : Mode::kExact;
  if (mode == Mode::kExact && lookup.kind == kText && values::has_wildcard(lookup.text)) mode = Mode::kWildcard;
  Scan s;
  if (line.kind == kRange) {
    s = line.col1 == line.col2 ? scan_segment(f, line.sheet, true, line.col1, line.row1, line.row2, lookup, mode)
                               : scan_segment(f, line.sheet, false, line.row1, line.col1, line.col2, lookup, mode);
  } else {
    s = scan_array(f, line, lookup, mode);
  }
  if (!s.found) return s.value;
  return number_value(static_cast<double>(s.offset + 1));
}

CellValue builtin_lookup(Frame& f, Args args) {
  if (args.size() != 2 && args.size() != 3) return error_value(kErrValue);
  CellValue lookup = fetch_scalar(f, args[0]);
  if (is_taint_kind(lookup.kind) || lookup.kind == kError) return lookup;
  const CellValue& a = args[1];
  if (is_taint_kind(a.kind)) return a;
  const bool vector_form = args.size() == 3;

  if (a.kind == kRange) {
    bool column = true;
    if (vector_form) {
      const CellValue& r = args[2];
      if (is_taint_kind(r.kind)) return r;
      if (r.kind != kRange) return error_value(kErrNA);
      if (a.col1 == a.col2)
        column = true;
      else if (a.row1 == a.row2)
        column = false;
      else
        return error_value(kErrNA);
    } else {
      column = a.row2 - a.row1 + 1 >= a.col2 - a.col1 + 1;
    }
    const Scan s = column ? scan_segment(f, a.sheet, true, a.col1, a.row1, a.row2, lookup, Mode::kAscending)
                          : scan_segment(f, a.sheet, false, a.row1, a.col1, a.col2, lookup, Mode::kAscending);
    if (!s.found) return s.value;
    if (vector_form) return vector_cell(f, args[2], s.offset);
    return column ? value_at(f, a.sheet, a.row1 + s.offset, a.col2) : value_at(f, a.sheet, a.row2, a.col1 + s.offset);
  }

  if (a.kind == kArray) {
    const Scan s = scan_array(f, a, lookup, Mode::kFullPass);
    if (!s.found) return s.value;
    if (!vector_form) {
      const int64_t idx = a.sheet + s.offset;
      if (idx < 0 || idx >= static_cast<int64_t>(f.ctx.array_store.size())) return error_value(kErrNA);
      return f.ctx.array_store[static_cast<std::size_t>(idx)];
    }
    const CellValue& r = args[2];
    if (is_taint_kind(r.kind)) return r;
    if (r.kind == kRange) return vector_cell(f, r, s.offset);
    if (r.kind != kArray) return error_value(kErrNA);
    const int64_t rows = array_rows(r), cols = array_cols(r);
    if (rows <= 0 || cols <= 0 || s.offset >= rows * cols) return error_value(kErrNA);
    return array_element_at(f.ctx, r, s.offset / cols, s.offset % cols);
  }

  // A single value is a one-entry vector.
  if (!comparable(lookup, a) || compare(a, lookup) > 0) return error_value(kErrNA);
  if (!vector_form) return a;
  const CellValue& r = args[2];
  if (r.kind == kRange) return value_at(f, r.sheet, r.row1, r.col1);
  if (r.kind == kArray) return array_element_at(f.ctx, r, 0, 0);
  return r;
}

}  // namespace vorn::lib::sheet::engine
