// Reference and information built-ins: OFFSET, INDEX, INDIRECT, ROW, COLUMN,
// ROWS, ISNUMBER and ISBLANK. None of them reads the cells of a range it
// answers; only ROW and COLUMN (array results) add to steps.
#include <cstdint>
#include <string>
#include <vector>

#include "library/sheet/builtins.h"
#include "library/sheet/refs.h"
#include "library/sheet/values.h"

namespace vorn::lib::sheet::engine {

namespace {

// Fetched, then to_number and the whole-number rule; `bad` is the error of a
// NaN or a magnitude of 2^31 or more.
bool whole_arg(const CellValue& fetched, int64_t bad, int64_t& out, CellValue& fail) {
  const NumberCoercion n = to_number(fetched);
  // A failed conversion keeps its own error code; the caller's `bad` is used only for numbers that
  // whole_number refuses.
  if (n.code != 0) {
    fail = error_value(n.code);
    return false;
  }
  const WholeNumber w = whole_number(n.value);
  if (!w.ok) {
    fail = error_value(bad);
    return false;
  }
  out = w.value;
  return true;
}

// An optional size, index or column argument: fetched, a taint is the result.
bool fetched_whole(Frame& f, const CellValue& arg, int64_t bad, int64_t& out, CellValue& fail) {
  CellValue v = fetch_scalar(f, arg);
  // The taint travels out through `fail` unchanged, so callers return `fail` without asking which
  // kind of failure it was.
  if (is_taint_kind(v.kind)) {
    fail = std::move(v);
    return false;
  }
  return whole_arg(v, bad, out, fail);
}

// ROW (rows) and COLUMN (columns).
CellValue position(Frame& f, Args args, bool rows) {
  if (args.size() > 1) return error_value(kErrValue);
  // Positions are zero-based in the frame and in ranges, hence the + 1 in each answer.
  const int64_t here = rows ? f.pos.row : f.pos.col;
  if (args.empty()) return number_value(static_cast<double>(here + 1));
  const CellValue& a = args[0];
  if (is_taint_kind(a.kind) || a.kind == kError) return a;
  if (a.kind == kEmpty) return number_value(static_cast<double>(here + 1));
  if (a.kind != kRange) return error_value(kErrValue);
  const int64_t first = rows ? a.row1 : a.col1;
  const int64_t last = rows ? a.row2 : a.col2;
  // Outside array mode a range of several rows or columns answers just its first one.
  if (!f.pos.array_mode || last <= first) return number_value(static_cast<double>(first + 1));
  const int64_t n = last - first + 1;
  // Comes before the charge, so an oversized array is refused without being paid for, and n is
  // bounded before the reserve.
  if (n > kMaxArrayElements) return unsupported_value(kReasonArrayTooLarge);
  if (charge(f, n)) return unsupported_value(kReasonArrayTooLarge);
  std::vector<CellValue> elems;
  elems.reserve(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) elems.push_back(number_value(static_cast<double>(first + i + 1)));
  // ROW builds a column and COLUMN a row, matching the direction they count in: ROW of rows 3 to 5
  // has first = 2 and gives 3, 4, 5 stacked.
  return rows ? make_array(f, std::move(elems), n, 1) : make_array(f, std::move(elems), 1, n);
}

}  // namespace

CellValue builtin_offset(Frame& f, Args args) {
  if (args.size() < 3 || args.size() > 5) return error_value(kErrValue);
  const CellValue& ref = args[0];
  if (is_taint_kind(ref.kind) || ref.kind == kError) return ref;
  if (ref.kind != kRange) return error_value(kErrValue);
  CellValue rv = fetch_scalar(f, args[1]);
  CellValue cv = fetch_scalar(f, args[2]);
  // The two offsets are handled in stages: both fetched, both checked for taint, both converted,
  // then both range-checked. A column offset that can't be converted is therefore answered before
  // a row offset that is too large.
  if (is_taint_kind(rv.kind)) return rv;
  if (is_taint_kind(cv.kind)) return cv;
  const NumberCoercion rn = to_number(rv);
  if (rn.code != 0) return error_value(rn.code);
  const NumberCoercion cn = to_number(cv);
  if (cn.code != 0) return error_value(cn.code);
  const WholeNumber dr = whole_number(rn.value);
  if (!dr.ok) return error_value(kErrRef);
  const WholeNumber dc = whole_number(cn.value);
  if (!dc.ok) return error_value(kErrRef);
  CellValue fail;
  // The size defaults to that of the reference; an omitted or empty height or width leaves it so.
  int64_t h = ref.row2 - ref.row1 + 1, w = ref.col2 - ref.col1 + 1;
  if (args.size() >= 4 && args[3].kind != kEmpty)
    if (!fetched_whole(f, args[3], kErrRef, h, fail)) return fail;
  if (args.size() == 5 && args[4].kind != kEmpty)
    if (!fetched_whole(f, args[4], kErrRef, w, fail)) return fail;
  // Must precede the sign split below, where a size of 0 would take the negative branch and give a
  // range with top after bottom.
  if (h == 0 || w == 0) return error_value(kErrRef);
  const int64_t r = ref.row1 + dr.value, c = ref.col1 + dc.value;
  // A negative size extends up or left and includes the starting cell: r = 9 with h = -3 gives
  // rows 7 to 9.
  const int64_t top = h > 0 ? r : r + h + 1, bottom = h > 0 ? r + h - 1 : r;
  const int64_t left = w > 0 ? c : c + w + 1, right = w > 0 ? c + w - 1 : c;
  // Sizes are nonzero here, so top <= bottom and left <= right, and testing the outer edges is
  // enough.
  if (top < 0 || left < 0 || bottom > kLastRow || right > kLastCol) return error_value(kErrRef);
  return range_value(ref.sheet, top, left, bottom, right);
}

CellValue builtin_index(Frame& f, Args args) {
  if (args.size() != 2 && args.size() != 3) return error_value(kErrValue);
  const CellValue& a = args[0];
  if (is_taint_kind(a.kind) || a.kind == kError) return a;
  if (a.kind != kRange && a.kind != kArray) return error_value(kErrValue);
  const bool is_range = a.kind == kRange;
  const int64_t nr = is_range ? a.row2 - a.row1 + 1 : array_rows(a);
  const int64_t nc = is_range ? a.col2 - a.col1 + 1 : array_cols(a);
  const bool single_row = nr == 1 && nc >= 2;
  CellValue fail;
  // j stays -1 when there is no third argument; an empty one becomes 0, which selects all columns.
  int64_t i = 0, j = -1;
  if (!fetched_whole(f, args[1], kErrValue, i, fail)) return fail;
  if (args.size() == 3) {
    if (args[2].kind == kEmpty)
      j = 0;
    else if (!fetched_whole(f, args[2], kErrValue, j, fail))
      return fail;
  }
  // With one index, a single row of two or more cells is indexed along its columns: index 3 on
  // A1:E1 becomes r = 1, c = 3. Any other shape takes it as a row of the first column.
  int64_t r = i, c = 1;
  if (j >= 0)
    c = j;
  else if (single_row)
    r = 1, c = i;
  if (r < 0 || c < 0) return error_value(kErrValue);
  // Zero passes both checks on purpose, as it selects the full extent in that direction.
  if (r > nr || c > nc) return error_value(kErrRef);
  if (is_range) {
    // Indexes are one-based, bounds zero-based. For B2:D10 with r = 0 and c = 2, the rows stay 1
    // to 9 and the column is 1 + 2 - 1 = 2, which is C2:C10.
    const int64_t top = r > 0 ? a.row1 + r - 1 : a.row1, bottom = r > 0 ? top : a.row2;
    const int64_t left = c > 0 ? a.col1 + c - 1 : a.col1, right = c > 0 ? left : a.col2;
    return range_value(a.sheet, top, left, bottom, right);
  }
  if (r > 0 && c > 0) return array_element_at(f.ctx, a, r - 1, c - 1);
  if (r == 0 && c == 0) return a;
  // Exactly one of r and c is zero here, so the result is one full row or one full column.
  const int64_t rows = r > 0 ? 1 : nr, cols = c > 0 ? 1 : nc;
  std::vector<CellValue> elems;
  elems.reserve(static_cast<std::size_t>(rows * cols));
  // Filled row by row, the order in which the rows by cols shape is laid out.
  for (int64_t y = 0; y < rows; ++y)
    for (int64_t x = 0; x < cols; ++x)
      elems.push_back(array_element_at(f.ctx, a, r > 0 ? r - 1 : y, c > 0 ? c - 1 : x));
  return make_array(f, std::move(elems), rows, cols);
}

CellValue builtin_indirect(Frame& f, Args args) {
  if (args.size() != 1 && args.size() != 2) return error_value(kErrValue);
  // The style flag is evaluated before the text, so its failure is the one answered when both are
  // bad.
  if (args.size() == 2 && args[1].kind != kEmpty) {
    bool a1 = true;
    CellValue fail;
    if (!scalar_bool(f, args[1], a1, fail)) return fail;
    if (!a1) return unsupported_value(kReasonIndirectR1C1);
  }
  CellValue t = fetch_scalar(f, args[0]);
  if (is_taint_kind(t.kind) || t.kind == kError) return t;
  // No conversion to text is tried: a number, a bool or an empty cell gives #REF!.
  if (t.kind != kText) return error_value(kErrRef);
  const RefParse p = refs::parse_ref_text(t.text);
  if (!p.ok) return error_value(kErrRef);
  // A reference without a sheet name means the sheet the formula is on.
  int64_t sheet = f.pos.sheet;
  if (p.has_sheet) {
    // -1 marks a name not matched yet; the first matching sheet wins, and no match ends in #REF!.
    sheet = -1;
    const auto& names = f.wb.sheet_names;
    for (std::size_t s = 0; s < names.size(); ++s)
      if (values::text_equal_ci(names[s], p.sheet)) {
        sheet = static_cast<int64_t>(s);
        break;
      }
    if (sheet < 0) return error_value(kErrRef);
  }
  return range_value(sheet, p.row1, p.col1, p.row2, p.col2);
}

CellValue builtin_row(Frame& f, Args args) { return position(f, args, true); }
CellValue builtin_column(Frame& f, Args args) { return position(f, args, false); }

CellValue builtin_rows(Frame& f, Args args) {
  (void)f;
  if (args.size() != 1) return error_value(kErrValue);
  const CellValue& a = args[0];
  if (is_taint_kind(a.kind) || a.kind == kError) return a;
  if (a.kind == kArray) return number_value(static_cast<double>(array_rows(a)));
  // Worked out from the bounds alone, so ROWS never meets a taint or an error held in the cells.
  if (a.kind == kRange) return number_value(static_cast<double>(a.row2 - a.row1 + 1));
  return error_value(kErrValue);
}

CellValue builtin_isnumber(Frame& f, Args args) {
  if (args.size() != 1) return error_value(kErrValue);
  // Checked on the argument and again after the fetch, since a clean range can still lead to a
  // tainted cell.
  if (is_taint_kind(args[0].kind)) return args[0];
  CellValue s = fetch_scalar(f, args[0]);
  if (is_taint_kind(s.kind)) return s;
  // Tests the kind without coercion, so a text such as "12" gives FALSE, and so does an error
  // instead of being passed on.
  return bool_value(s.kind == kNumber);
}

CellValue builtin_isblank(Frame& f, Args args) {
  if (args.size() != 1) return error_value(kErrValue);
  if (is_taint_kind(args[0].kind)) return args[0];
  // Only a reference can be blank; any other argument, even an empty one, gives FALSE.
  if (args[0].kind != kRange) return bool_value(false);
  CellValue s = fetch_scalar(f, args[0]);
  if (is_taint_kind(s.kind)) return s;
  return bool_value(s.kind == kEmpty);
}

}  // namespace vorn::lib::sheet::engine
