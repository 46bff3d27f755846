// Conditional count and sum: COUNTIF, COUNTIFS, SUMIF and SUMIFS, with the
// criteria they test.
//
// - A criterion is parsed once per call; `matches_blank` is what it answers
//   for an empty cell, so cells that are not stored are counted by
//   arithmetic (COUNTIF) or visited by a dense walk only when they can match.
// - Walks read only stored cells through the sorted cell orders and charge
//   (span entries + 1) x factor, or area x factor for a dense walk, before
//   any cell is read. A taint read on a walk is the result at once.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/guard.h"
#include "library/sheet/builtins.h"
#include "library/sheet/grid.h"
#include "library/sheet/refs.h"
#include "library/sheet/values.h"

namespace vorn::lib::sheet::engine {

namespace {

// Criterion operators and operand kinds.
enum Op : int { kEq = 1, kNe = 2, kLt = 3, kGt = 4, kLe = 5, kGe = 6 };
enum Operand : int { kOpNumber = 0, kOpText = 1, kOpBool = 2, kOpError = 3, kOpBlank = 4 };

// A parsed criterion; the defaults mean "equal to the number 0". The field number serves both
// numbers and bools (1 or 0), while text and has_wildcards are set only for a text operand, and
// error_code only for an error operand.
struct Criterion {
  int op = kEq;
  int operand_kind = kOpNumber;
  double number = 0.0;
  std::string text;
  int64_t error_code = 0;
  bool has_wildcards = false;
};

// Splits a criterion into operator and operand. An empty criterion value keeps the defaults, so it
// matches cells equal to 0 and not blank ones. Numbers and bools compare for equality, and only
// texts can carry an operator.
Criterion parse_criterion(const CellValue& v) {
  Criterion c;
  switch (v.kind) {
    case kEmpty: return c;
    case kNumber: c.number = v.num; return c;
    case kBool: c.operand_kind = kOpBool, c.number = v.num; return c;
    case kError: c.operand_kind = kOpError, c.error_code = v.code; return c;
    default: break;
  }
  const std::string_view t = v.text;
  std::size_t used = 0;
  // Two-character operators must be tested before their one-character prefixes. Otherwise ">=5"
  // would be taken as ">" with the operand "=5".
  if (t.starts_with(">="))
    c.op = kGe, used = 2;
  else if (t.starts_with(">"))
    c.op = kGt, used = 1;
  else if (t.starts_with("<="))
    c.op = kLe, used = 2;
  else if (t.starts_with("<>"))
    c.op = kNe, used = 2;
  else if (t.starts_with("<"))
    c.op = kLt, used = 1;
  else if (t.starts_with("="))
    c.op = kEq, used = 1;
  const std::string_view rest = t.substr(used);
  // Nothing after the operator makes a blank operand: "" and "=" look for blanks, "<>" for
  // anything else.
  if (rest.empty()) {
    c.operand_kind = kOpBlank;
    return c;
  }
  // The operand is tried as a number, then a bool, then an error name, and text comes last because
  // any string would fit it. So "=TRUE" looks for the bool and does not match a cell holding the
  // text TRUE.
  const values::NumberRead n = values::parse_number_text(rest, 0.0);
  if (n.ok) {
    c.number = n.value;
    return c;
  }
  const std::string folded = values::fold_ascii(rest);
  if (folded == "true" || folded == "false") {
    c.operand_kind = kOpBool, c.number = folded == "true" ? 1.0 : 0.0;
    return c;
  }
  if (const int64_t code = values::error_code_of(rest); code != 0) {
    c.operand_kind = kOpError, c.error_code = code;
    return c;
  }
  c.operand_kind = kOpText;
  c.text = std::string(rest);
  c.has_wildcards = values::has_wildcard(rest);
  return c;
}

// Decides whether unstored cells can match, and with it which walk the callers choose. "=" and
// "<>5" match a blank; "<>", "=0" and ">5" do not.
bool matches_blank(const Criterion& c) {
  return c.operand_kind == kOpBlank ? c.op == kEq : c.op == kNe;
}

// Also serves text ordering, where x is a comparison result and n is 0. Any operator not listed is
// treated as kGe.
bool numeric(int op, double x, double n) {
  switch (op) {
    case kEq: return x == n;
    case kNe: return x != n;
    case kLt: return x < n;
    case kGt: return x > n;
    case kLe: return x <= n;
    default: return x >= n;
  }
}

bool criterion_matches(const Criterion& c, const CellValue& v) {
  if (v.kind == kEmpty) return matches_blank(c);
  // The answer when the cell's kind does not fit the operand: such a cell differs from the
  // operand, so only "<>" holds. A bool cell passes "<>5" but fails ">5".
  const bool otherwise = c.op == kNe;
  switch (c.operand_kind) {
    case kOpNumber:
      if (v.kind == kNumber) return numeric(c.op, v.num, c.number);
      // Texts that read as numbers take part in numeric criteria, so a cell with the text "7"
      // matches ">5".
      if (v.kind == kText) {
        const values::NumberRead n = values::parse_number_text(v.text, 0.0);
        if (n.ok) return numeric(c.op, n.value, c.number);
      }
      return otherwise;
    case kOpBool:
      if (v.kind == kBool) return numeric(c.op, v.num, c.number);
      return otherwise;
    case kOpText: {
      if (v.kind != kText) return otherwise;
      // Wildcards count only for equality and inequality; the ordering operators compare against
      // the pattern as plain text.
      if (c.op == kEq || c.op == kNe) {
        const bool m = c.has_wildcards ? values::wildcard_match(c.text, v.text) : values::text_equal_ci(c.text, v.text);
        return c.op == kEq ? m : !m;
      }
      const int64_t r = values::text_cmp_ci(v.text, c.text);
      return numeric(c.op, static_cast<double>(r), 0.0);
    }
    case kOpError:
      if (v.kind != kError) return otherwise;
      // Errors have no order, so only equality and inequality can hold between them.
      if (c.op == kEq) return v.code == c.error_code;
      if (c.op == kNe) return v.code != c.error_code;
      return false;
    default: {  // blank
      // A stored empty text counts as blank here, so "=" finds it as well as truly empty cells.
      const bool empty_text = v.kind == kText && v.text.empty();
      return c.op == kEq ? empty_text : !empty_text;
    }
  }
}

// S1: the criterion argument reduced to one value; a taint or an error is the
// result (in *fail).
bool prepare(Frame& f, const CellValue& arg, Criterion& out, CellValue& fail) {
  // An error value given as the criterion ends the function with that error. To count or match
  // errors, the criterion has to be a text that names one, which parse_criterion then recognises.
  CellValue v = fetch_scalar(f, arg);
  if (is_taint_kind(v.kind) || v.kind == kError) {
    fail = std::move(v);
    return false;
  }
  out = parse_criterion(v);
  return true;
}

// A rectangle as its top-left corner plus height and width, so (i, j) offsets taken in one
// rectangle can be applied to another of the same size.
struct Rect {
  int64_t sheet = 0, r1 = 0, c1 = 0, h = 0, w = 0;
};
// Range corners are inclusive, hence the + 1: rows 2 to 5 give a height of 4.
Rect rect_of(const CellValue& r) { return {r.sheet, r.row1, r.col1, r.row2 - r.row1 + 1, r.col2 - r.col1 + 1}; }
int64_t area(const Rect& r) { return r.h * r.w; }
bool same_shape(const Rect& a, const Rect& b) { return a.h == b.h && a.w == b.w; }

// a x b for non-negative a and b, saturating.
int64_t times(int64_t a, int64_t b) {
  // The cap matters because a wrapped product could turn a huge walk into a small or negative
  // charge and let it pass the budget.
  const uint64_t p = guard::saturating_product(static_cast<uint64_t>(a), static_cast<uint64_t>(b));
  return p > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(p);
}

// Walk result: kept going, stopped with a value (taint, error, "BUDGET").
struct Stop {
  // A default Stop means the walk ran to its end.
  bool stopped = false;
  CellValue value;
};
Stop stop_with(CellValue v) { return {true, std::move(v)}; }

// S4: the row-major walk of a rectangle's stored cells, charged (span + 1) x
// factor. visit(cell, i, j) returns false to stop; *stop holds the value.
template <class Visit>
Stop row_walk(Frame& f, const Rect& r, int64_t factor, Visit visit) {
  const grid::CellSpan span =
      grid::row_major_cell_span(f.wb, r.sheet, r.r1 * kCols + r.c1, (r.r1 + r.h - 1) * kCols + r.c1 + r.w - 1);
  if (!span.found) return {};
  // The factor stands for the cells read per position: 1 for COUNTIF, 2 for SUMIF, the number of
  // pairs for COUNTIFS and one more than that for SUMIFS. Cells of other columns inside the span
  // are charged too, although they are skipped below.
  if (charge(f, times(span.end - span.start + 1, factor))) return stop_with(budget_value());
  for (int64_t p = span.start; p < span.end; ++p) {
    const int64_t cell = f.wb.row_major_order[static_cast<std::size_t>(p)];
    const int64_t key = f.wb.cell_keys[static_cast<std::size_t>(cell)];
    const int64_t col = refs::coord_col(key);
    // For rows 1 to 2 and columns 1 to 2, the span can include column 3 of row 1 and column 0 of
    // row 2; neither belongs to the rectangle.
    if (col < r.c1 || col >= r.c1 + r.w) continue;
    Stop s;
    // A visitor that returns false must have set s. If it did not, the caller would see an
    // unstopped walk and take a partial count or sum as complete.
    if (!visit(cell, refs::coord_row(key) - r.r1, col - r.c1, s)) return s;
  }
  return {};
}

// S7: a sum cell's value; false with *stop set when it ends the function.
bool add_sum_cell(const CellValue& v, double& sum, Stop& stop) {
  if (is_taint_kind(v.kind)) {
    stop = stop_with(stronger_taint(v, empty_value()));
    return false;
  }
  // Texts, bools and empties add nothing and let the walk go on.
  if (v.kind == kNumber) sum = sum + v.num;
  if (v.kind == kError) {
    stop = stop_with(error_value(v.code));
    return false;
  }
  return true;
}

// The value at position (i, j) of a rectangle (S2).
CellValue at(Frame& f, const Rect& r, int64_t i, int64_t j) { return value_at(f, r.sheet, r.r1 + i, r.c1 + j); }

// Criteria k = from.. tested in order at (i, j); the value of criterion
// `walked` (if any) is `walked_value`. False with *stop on a taint.
bool all_hold(Frame& f, const std::vector<Criterion>& crit, const std::vector<Rect>& rects, int64_t i, int64_t j,
              std::size_t walked, int64_t walked_cell, bool& hold, Stop& stop) {
  // The return value says whether the walk may continue, while hold says whether the position
  // matched. A failed criterion is therefore hold false with a return of true.
  hold = true;
  for (std::size_t k = 0; k < crit.size(); ++k) {
    // The walked cell is already known by its index, so it is read directly instead of being
    // looked up by position.
    CellValue v = k == walked ? cell_value(f, walked_cell) : at(f, rects[k], i, j);
    if (is_taint_kind(v.kind)) {
      stop = stop_with(stronger_taint(v, empty_value()));
      return false;
    }
    // The first criterion that fails ends the test, so later ranges are not read at this position
    // and a taint there goes unnoticed. The order of the pairs can thus affect the result.
    if (!criterion_matches(crit[k], v)) {
      hold = false;
      return true;
    }
  }
  return true;
}

// The largest size_t value, which no criterion index reaches, so all_hold looks up every position
// and ignores the cell index passed with it.
constexpr std::size_t kNoWalked = static_cast<std::size_t>(-1);

}  // namespace

// Counts matches among stored cells and adds the unstored ones by arithmetic, so even a
// blank-matching criterion needs no dense walk.
CellValue builtin_countif(Frame& f, Args args) {
  if (args.size() != 2) return error_value(kErrValue);
  const CellValue& range = args[0];
  if (is_taint_kind(range.kind) || range.kind == kError) return range;
  if (range.kind != kRange) return error_value(kErrValue);
  Criterion crit;
  CellValue fail;
  if (!prepare(f, args[1], crit, fail)) return fail;
  const Rect r = rect_of(range);
  int64_t visited = 0, matched = 0;
  // Shared by both walks. The visited count has to include cells that do not match, because the
  // blank arithmetic at the end subtracts it from the area.
  auto visit = [&](int64_t cell, Stop& stop) {
    CellValue v = cell_value(f, cell);
    if (is_taint_kind(v.kind)) {
      stop = stop_with(stronger_taint(v, empty_value()));
      return false;
    }
    ++visited;
    if (criterion_matches(crit, v)) ++matched;
    return true;
  };
  // The column walk is left for at most 4 columns and at least 4098 rows. The order does not
  // change the count, only which taint is met first.
  if (r.w >= 5 || r.h <= 4097) {
    const Stop s = row_walk(f, r, 1, [&](int64_t cell, int64_t, int64_t, Stop& stop) { return visit(cell, stop); });
    if (s.stopped) return s.value;
  } else {
    for (int64_t c = r.c1; c < r.c1 + r.w; ++c) {
      const grid::CellSpan span =
          grid::column_major_cell_span(f.wb, r.sheet, c * kRows + r.r1, c * kRows + r.r1 + r.h - 1);
      if (!span.found) break;
      if (charge(f, span.end - span.start + 1)) return budget_value();
      for (int64_t p = span.start; p < span.end; ++p) {
        Stop stop;
        if (!visit(f.wb.col_major_order[static_cast<std::size_t>(p)], stop)) return stop.value;
      }
    }
  }
  // With "<>5" on 10 cells of which three are stored as 5, 5 and 8, matched is 1 and visited is 3,
  // giving 1 + (10 - 3) = 8. A stored cell with an empty value is already in visited, so it is not
  // counted twice.
  const int64_t count = matches_blank(crit) ? matched + (area(r) - visited) : matched;
  return number_value(static_cast<double>(count));
}

// Counts the positions where all criteria hold. Pairs are prepared from left to right before the
// shapes are compared, so a taint or an error in a criterion is answered ahead of a shape
// mismatch.
CellValue builtin_countifs(Frame& f, Args args) {
  if (args.size() < 2 || args.size() % 2 != 0) return error_value(kErrValue);
  const std::size_t pairs = args.size() / 2;
  std::vector<Criterion> crit(pairs);
  std::vector<Rect> rects(pairs);
  CellValue fail;
  for (std::size_t k = 0; k < pairs; ++k) {
    const CellValue& range = args[2 * k];
    if (is_taint_kind(range.kind)) return range;
    if (range.kind != kRange) return error_value(kErrValue);
    rects[k] = rect_of(range);
    if (!prepare(f, args[2 * k + 1], crit[k], fail)) return fail;
  }
  for (std::size_t k = 1; k < pairs; ++k)
    if (!same_shape(rects[k], rects[0])) return error_value(kErrValue);
  std::size_t driver = kNoWalked;
  // The driver is the first criterion that no blank can match. Positions unstored in its range
  // cannot count, so walking its stored cells is enough. With "<>x" on the first range and ">5" on
  // the second, the second one drives.
  for (std::size_t k = 0; k < pairs && driver == kNoWalked; ++k)
    if (!matches_blank(crit[k])) driver = k;
  const auto factor = static_cast<int64_t>(pairs);
  int64_t count = 0;
  if (driver != kNoWalked) {
    const Stop s = row_walk(f, rects[driver], factor, [&](int64_t cell, int64_t i, int64_t j, Stop& stop) {
      bool hold = false;
      if (!all_hold(f, crit, rects, i, j, driver, cell, hold, stop)) return false;
      if (hold) ++count;
      return true;
    });
    if (s.stopped) return s.value;
  } else {
    const Rect& r = rects[0];
    // Here each criterion accepts blanks, so positions stored in no range may count and all of
    // them are visited. Two pairs over 100 cells cost 200.
    if (charge(f, times(area(r), factor))) return budget_value();
    for (int64_t i = 0; i < r.h; ++i)
      for (int64_t j = 0; j < r.w; ++j) {
        bool hold = false;
        Stop stop;
        if (!all_hold(f, crit, rects, i, j, kNoWalked, -1, hold, stop)) return stop.value;
        if (hold) ++count;
      }
  }
  return number_value(static_cast<double>(count));
}

// Sums the cells that lie at the same offsets as the matching ones. Without a third argument, or
// with an empty one, the tested range itself is summed.
CellValue builtin_sumif(Frame& f, Args args) {
  if (args.size() != 2 && args.size() != 3) return error_value(kErrValue);
  const CellValue& range = args[0];
  if (is_taint_kind(range.kind)) return range;
  if (range.kind != kRange) return error_value(kErrValue);
  Criterion crit;
  CellValue fail;
  if (!prepare(f, args[1], crit, fail)) return fail;
  const Rect r = rect_of(range);
  Rect sr = r;
  if (args.size() == 3 && args[2].kind != kEmpty) {
    const CellValue& s = args[2];
    if (is_taint_kind(s.kind)) return s;
    if (s.kind != kRange) return error_value(kErrValue);
    // Only the top-left corner of the sum range is used; the size comes from the tested range.
    // Testing 10 rows with a 2-row sum range still sums over 10 rows.
    sr = {s.sheet, s.row1, s.col1, r.h, r.w};
    // The resized rectangle may run past the last row or column, which is answered with a
    // reference error before anything is charged or read.
    if (sr.r1 + r.h - 1 > kLastRow || sr.c1 + r.w - 1 > kLastCol) return error_value(kErrRef);
  }
  double sum = 0.0;
  // An unstored cell of the tested range can match while its partner in the sum range holds a
  // number, so each position has to be visited.
  if (matches_blank(crit)) {
    if (charge(f, times(area(r), 2))) return budget_value();
    for (int64_t i = 0; i < r.h; ++i)
      for (int64_t j = 0; j < r.w; ++j) {
        CellValue v = at(f, r, i, j);
        if (is_taint_kind(v.kind)) return stronger_taint(v, empty_value());
        if (!criterion_matches(crit, v)) continue;
        Stop stop;
        if (!add_sum_cell(at(f, sr, i, j), sum, stop)) return stop.value;
      }
  } else {
    const Stop s = row_walk(f, r, 2, [&](int64_t cell, int64_t i, int64_t j, Stop& stop) {
      CellValue v = cell_value(f, cell);
      if (is_taint_kind(v.kind)) {
        stop = stop_with(stronger_taint(v, empty_value()));
        return false;
      }
      // Sum cells are read only for matches, so an error or a taint beside a cell that does not
      // match has no effect.
      if (!criterion_matches(crit, v)) return true;
      return add_sum_cell(at(f, sr, i, j), sum, stop);
    });
    if (s.stopped) return s.value;
  }
  return number_value(sum);
}

// The sum range comes first and the pairs follow, hence the odd argument count. Each range must
// have the sum range's shape, which is checked before that pair's criterion is prepared.
CellValue builtin_sumifs(Frame& f, Args args) {
  if (args.size() < 3 || args.size() % 2 == 0) return error_value(kErrValue);
  const std::size_t pairs = (args.size() - 1) / 2;
  const CellValue& sum_range = args[0];
  if (is_taint_kind(sum_range.kind)) return sum_range;
  if (sum_range.kind != kRange) return error_value(kErrValue);
  const Rect sr = rect_of(sum_range);
  std::vector<Criterion> crit(pairs);
  std::vector<Rect> rects(pairs);
  CellValue fail;
  bool any_blank = false;
  for (std::size_t k = 0; k < pairs; ++k) {
    const CellValue& range = args[1 + 2 * k];
    if (is_taint_kind(range.kind)) return range;
    if (range.kind != kRange) return error_value(kErrValue);
    rects[k] = rect_of(range);
    if (!same_shape(rects[k], sr)) return error_value(kErrValue);
    if (!prepare(f, args[2 + 2 * k], crit[k], fail)) return fail;
    any_blank = any_blank || matches_blank(crit[k]);
  }
  // The extra 1 pays for the sum cell: two pairs over 100 positions cost 300 in the dense walk.
  const auto factor = static_cast<int64_t>(pairs) + 1;
  double sum = 0.0;
  // One blank-matching criterion is enough to choose the dense walk. In the other branch no
  // criterion accepts a blank, so walking the stored cells of the first range misses no match.
  if (any_blank) {
    if (charge(f, times(area(sr), factor))) return budget_value();
    for (int64_t i = 0; i < sr.h; ++i)
      for (int64_t j = 0; j < sr.w; ++j) {
        bool hold = false;
        Stop stop;
        if (!all_hold(f, crit, rects, i, j, kNoWalked, -1, hold, stop)) return stop.value;
        if (hold && !add_sum_cell(at(f, sr, i, j), sum, stop)) return stop.value;
      }
  } else {
    const Stop s = row_walk(f, rects[0], factor, [&](int64_t cell, int64_t i, int64_t j, Stop& stop) {
      bool hold = false;
      if (!all_hold(f, crit, rects, i, j, 0, cell, hold, stop)) return false;
      // A position that does not match continues the walk; a match continues it unless its sum
      // cell is a taint or an error.
      return !hold || add_sum_cell(at(f, sr, i, j), sum, stop);
    });
    if (s.stopped) return s.value;
  }
  return number_value(sum);
}

}  // namespace vorn::lib::sheet::engine
