// Function calls: names that are no built-in, the lazy IF, IFERROR and
// CHOOSE, element-wise application (lifting) and the built-in dispatch.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "library/sheet/builtins.h"
#include "library/sheet/detail/engine_internal.h"

namespace vorn::lib::sheet::engine {

namespace {

// Child j of a call as an index into wb.nodes, or -1 when j or the slot it leads to is out of
// bounds. Callers hand the result to eval_node unchecked, because eval_node turns -1 into an
// unsupported value. With child_start 10, argument 2 is read from node_children[12].
int64_t arg_node(const Workbook& wb, const FNode& call, int64_t j) {
  if (j < 0 || j >= call.child_count || call.child_start < 0) return -1;
  const uint64_t at = static_cast<uint64_t>(call.child_start) + static_cast<uint64_t>(j);
  if (at >= wb.node_children.size()) return -1;
  return wb.node_children[at];
}

// Tells whether an argument was left blank in the formula. The bounds test comes first, so the -1
// of arg_node is accepted and gives false.
bool is_missing_node(const Workbook& wb, int64_t x) {
  return x >= 0 && x < static_cast<int64_t>(wb.nodes.size()) && wb.nodes[static_cast<std::size_t>(x)].kind == kNodeMissing;
}

// Applied to what fetch_scalar returned for a range: when it holds, the caller goes over to
// element-wise evaluation instead of reporting the error.
bool is_value_error(const CellValue& v) { return v.kind == kError && v.code == kErrValue; }

// Corners are inclusive, so equal rows and equal columns mean one cell. Such a range is left as a
// reference for fetch_scalar or the built-in to read.
bool multi_cell_range(const CellValue& v) { return v.kind == kRange && (v.row1 != v.row2 || v.col1 != v.col2); }

// The value of a lazily evaluated branch: an empty value from an empty
// argument becomes `instead`.
CellValue branch(Frame& f, const FNode& call, int64_t j, int64_t depth, const CellValue& instead) {
  const int64_t x = arg_node(f.wb, call, j);
  CellValue v = eval_node(f, x, depth + 1);
  // Both tests are needed: the value must be empty and the argument itself blank. IF(TRUE,)
  // therefore gives 0 and IFERROR(1/0,) gives empty text, each caller supplying its own
  // replacement.
  if (v.kind == kEmpty && is_missing_node(f.wb, x)) return instead;
  return v;
}

// Evaluates the index first and then just the chosen argument, so an error or a costly formula in
// another choice has no effect.
CellValue eval_choose(Frame& f, const FNode& call, int64_t depth) {
  const int64_t argc = call.child_count;
  if (argc < 2) return error_value(kErrValue);
  CellValue idx = eval_node(f, arg_node(f.wb, call, 0), depth + 1);
  if (is_taint_kind(idx.kind)) return idx;
  CellValue s = fetch_scalar(f, idx);
  if (is_taint_kind(s.kind)) return s;
  const NumberCoercion c = to_number(s);
  if (c.code != 0) return error_value(c.code);
  const WholeNumber k = whole_number(c.value);
  // Choices are numbered from 1 and the index is child 0, so k.value is also the child position of
  // the choice. With four arguments 1 to 3 are valid; 2.9 is cut to 2, while 0 or 4 gives #VALUE!.
  if (!k.ok || k.value < 1 || k.value > argc - 1) return error_value(kErrValue);
  // The choice is returned as evaluated: a range stays a range that an enclosing function can use,
  // and a blank choice stays empty.
  return eval_node(f, arg_node(f.wb, call, k.value), depth + 1);
}

// IF over a condition with several elements. Unlike eval_if it evaluates both branches, since
// different elements may need different ones, and then picks per element. The result is as large
// as the largest of the three arrays: a 2x1 condition with a 1x3 branch gives 2x3.
CellValue if_array_form(Frame& f, const FNode& call, int64_t depth, CellValue cond) {
  const int64_t argc = call.child_count;
  if (cond.kind == kRange) {
    cond = materialize_range(f, cond);
    // Anything but an array means that reading the range failed, and that value is the result.
    if (cond.kind != kArray) return cond;
  }
  CellValue then_v = eval_node(f, arg_node(f.wb, call, 1), depth + 1);
  // A pending branch ends the evaluation at once. Any other failure in a scalar branch is carried
  // as a value and reaches just the elements that pick it.
  if (then_v.kind == kPending) return then_v;
  CellValue else_v = bool_value(false);
  if (argc == 3) {
    else_v = eval_node(f, arg_node(f.wb, call, 2), depth + 1);
    if (else_v.kind == kPending) return else_v;
  }
  if (then_v.kind == kRange) {
    then_v = materialize_range(f, then_v);
    if (is_taint_kind(then_v.kind)) return then_v;
  }
  if (else_v.kind == kRange) {
    else_v = materialize_range(f, else_v);
    if (is_taint_kind(else_v.kind)) return else_v;
  }
  // An array value keeps its row count in row1 and its column count in col1, unlike a range, where
  // these are corners.
  int64_t rows = cond.row1, cols = cond.col1;
  for (const CellValue* b : {&then_v, &else_v})
    if (b->kind == kArray) {
      rows = std::max(rows, b->row1);
      cols = std::max(cols, b->col1);
    }
  int64_t start = 0;
  CellValue fail;
  if (!open_array(f.ctx, rows * cols, true, start, fail)) return fail;
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c) {
      CellValue e = array_element_at(f.ctx, cond, r, c);
      // An error or taint in the condition becomes the result of its own element; the other
      // elements still pick a branch.
      if (e.kind != kError && !is_taint_kind(e.kind)) {
        const BoolCoercion b = to_bool(e);
        if (b.code != 0) {
          e = error_value(b.code);
        } else {
          const CellValue& pick = b.value ? then_v : else_v;
          // A scalar branch is repeated for each element that picks it, while an array branch
          // supplies the element at the same position.
          e = pick.kind == kArray ? array_element_at(f.ctx, pick, r, c) : pick;
        }
      }
      // Elements lie row by row from start: with 3 columns, row 1, column 2 goes to start + 5.
      f.ctx.array_store[static_cast<std::size_t>(start + r * cols + c)] = std::move(e);
    }
  return store_array(start, rows, cols);
}

// Evaluates the condition, then just the branch it selects, unless the condition has to be treated
// as an array.
CellValue eval_if(Frame& f, const FNode& call, int64_t depth) {
  const int64_t argc = call.child_count;
  if (argc != 2 && argc != 3) return error_value(kErrValue);
  CellValue c = eval_node(f, arg_node(f.wb, call, 0), depth + 1);
  if (c.kind == kRange && !f.pos.array_mode) {
    CellValue s = fetch_scalar(f, c);
    // The fetched value is held in s, so c is still the whole range when the array form takes it
    // over.
    if (is_value_error(s)) return if_array_form(f, call, depth, std::move(c));
    c = std::move(s);
  }
  // Relies on the order of the kind constants: the kinds from kEmpty to kBool are the scalars that
  // to_bool is given here.
  if (c.kind >= kEmpty && c.kind <= kBool) {
    const BoolCoercion b = to_bool(c);
    if (b.code != 0) return error_value(b.code);
    if (b.value) return branch(f, call, 1, depth, number_value(0.0));
    if (argc == 3) return branch(f, call, 2, depth, number_value(0.0));
    // Reached when there is no third argument at all. IF(FALSE,1) gives FALSE, but IF(FALSE,1,)
    // has a blank third argument and gives 0.
    return bool_value(false);
  }
  if (c.kind == kError || is_taint_kind(c.kind)) return c;
  if (c.kind == kRange || c.kind == kArray) return if_array_form(f, call, depth, std::move(c));
  return error_value(kErrValue);
}

// For a single value the fallback is evaluated just when that value is an error. For an array or a
// range of several cells it is evaluated once beforehand and replaces the failing elements. Taints
// are not errors here and pass through.
CellValue eval_iferror(Frame& f, const FNode& call, int64_t depth) {
  if (call.child_count != 2) return error_value(kErrValue);
  CellValue v = eval_node(f, arg_node(f.wb, call, 0), depth + 1);
  if (is_taint_kind(v.kind)) return v;
  // A range of several cells is always taken as an array here, whatever array_mode says; eval_if
  // tries fetch_scalar first.
  if (multi_cell_range(v)) {
    v = materialize_range(f, v);
    if (v.kind != kArray) return v;
  }
  if (v.kind != kArray) {
    CellValue s = fetch_scalar(f, v);
    if (s.kind == kError) return branch(f, call, 1, depth, text_value(std::string()));
    return s;
  }
  CellValue fb = eval_node(f, arg_node(f.wb, call, 1), depth + 1);
  if (fb.kind == kPending) return fb;
  if (fb.kind == kRange) {
    fb = materialize_range(f, fb);
    if (is_taint_kind(fb.kind)) return fb;
  }
  // The first argument alone sets the shape. A 3x1 fallback for a 2x1 array still gives 2x1, and
  // its third element is not used.
  const int64_t rows = v.row1, cols = v.col1;
  int64_t start = 0;
  CellValue fail;
  if (!open_array(f.ctx, rows * cols, false, start, fail)) return fail;
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c) {
      CellValue e = array_element_at(f.ctx, v, r, c);
      if (e.kind == kError) e = fb.kind == kArray ? array_element_at(f.ctx, fb, r, c) : fb;
      f.ctx.array_store[static_cast<std::size_t>(start + r * cols + c)] = std::move(e);
    }
  return store_array(start, rows, cols);
}

}  // namespace

// Tells whether argument p, counted from 0, expects a single value, so that an array there makes
// eval_call run the function once per element. Arguments that answer false are handed over whole,
// such as the table of VLOOKUP.
bool lifts_argument(int64_t fid, int64_t p) {
  switch (fid) {
    case kFnVlookup:
    case kFnAbs:
    case kFnYear:
    case kFnMatch:
    case kFnMonth:
    case kFnInt:
    case kFnValue:
    case kFnLen:
    case kFnIsnumber: return p == 0;
    case kFnCountif:
    case kFnSumif: return p == 1;
    // Arguments come in pairs of range and criterion, so the criteria are at 1, 3, 5 and so on.
    case kFnCountifs: return p % 2 == 1;
    // The range to sum comes first and shifts the pairs by one: criteria are at 2, 4, 6 and so on.
    case kFnSumifs: return p >= 2 && p % 2 == 0;
    case kFnTime:
    case kFnTextafter:
    case kFnWeekday:
    case kFnLeft:
    case kFnSubstitute:
    case kFnSln:
    case kFnRoundup:
    case kFnDays:
    case kFnRight:
    case kFnRounddown:
    case kFnDate: return true;
    default: return false;
  }
}

// Evaluates all arguments, decides whether the call must be lifted, and runs the built-in once or
// once per element. The caller must have checked x, as eval_node does, because it indexes nodes
// directly here.
CellValue eval_call(Frame& f, int64_t x, int64_t depth) {
  const FNode& call = f.wb.nodes[static_cast<std::size_t>(x)];
  const int64_t fid = call.i2;
  if (fid == kFnUnknown || fid == kFnVolatile) return unsupported_value(call.text);
  // These three must branch off before the argument loop, which would evaluate the arguments they
  // are meant to skip.
  if (fid == kFnChoose) return eval_choose(f, call, depth);
  if (fid == kFnIf) return eval_if(f, call, depth);
  if (fid == kFnIferror) return eval_iferror(f, call, depth);

  Frame af{f.wb, f.ctx, f.pos};
  // SUMPRODUCT switches array mode on for its arguments, and calls nested inside them inherit it
  // through their own frames.
  af.pos.array_mode = f.pos.array_mode || fid == kFnSumproduct;
  const int64_t argc = std::max<int64_t>(call.child_count, 0);
  std::vector<CellValue> args;
  // The cap limits just the first reservation; a longer argument list still fits, as the vector
  // grows.
  args.reserve(static_cast<std::size_t>(std::min<int64_t>(argc, 4096)));
  for (int64_t j = 0; j < argc; ++j) {
    CellValue a = eval_node(af, arg_node(f.wb, call, j), depth + 1);
    if (a.kind == kPending) return a;
    args.push_back(std::move(a));
  }

  bool lift = false;
  for (int64_t p = 0; p < argc; ++p) {
    if (!lifts_argument(fid, p)) continue;
    const CellValue& a = args[static_cast<std::size_t>(p)];
    if (multi_cell_range(a)) {
      if (af.pos.array_mode) {
        lift = true;
      } else {
        // Outside array mode a range that fetch_scalar can reduce to one value does not cause
        // lifting. The argument itself stays a range, and the built-in receives it as such.
        CellValue s = fetch_scalar(af, a);
        if (is_value_error(s))
          lift = true;
        else if (s.kind == kPending)
          return s;
      }
    } else if (a.kind == kArray && a.row1 * a.col1 > 1) {
      lift = true;
    }
  }
  if (!lift) return call_builtin(af, fid, args);

  int64_t rows = 1, cols = 1;
  for (int64_t p = 0; p < argc; ++p) {
    if (!lifts_argument(fid, p)) continue;
    // A reference, so that the materialized array replaces the range in args and the element loop
    // can read it. Once one argument causes lifting, this also applies to ranges that could have
    // been reduced to one value.
    CellValue& a = args[static_cast<std::size_t>(p)];
    if (multi_cell_range(a)) {
      CellValue m = materialize_range(af, a);
      if (m.kind != kArray) return m;
      a = std::move(m);
    }
    if (a.kind == kArray) {
      // The result spans the largest extent in each direction: a 3x1 and a 1x4 argument give 3x4,
      // which is 12 calls.
      rows = std::max(rows, a.row1);
      cols = std::max(cols, a.col1);
    }
  }
  const int64_t n = rows * cols;
  // The size limit and the budget are checked before memory is reserved and before any element
  // call runs.
  if (n > kMaxArrayElements) return unsupported_value(kReasonArrayTooLarge);
  if (charge_nodes(f.ctx, n)) return budget_value();
  // Element calls may append arrays of their own: gather first, append after.
  std::vector<CellValue> results;
  results.reserve(static_cast<std::size_t>(n));
  // Starts as a copy of all arguments. The loop overwrites just the lifted arrays, so the others
  // keep the same value in each call.
  std::vector<CellValue> element_args(args.begin(), args.end());
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c) {
      for (int64_t p = 0; p < argc; ++p) {
        const auto i = static_cast<std::size_t>(p);
        if (lifts_argument(fid, p) && args[i].kind == kArray) element_args[i] = array_element_at(f.ctx, args[i], r, c);
      }
      results.push_back(call_builtin(af, fid, element_args));
    }
  // One pending element makes the whole call pending, so no array with unfinished elements is
  // built.
  for (const CellValue& v : results)
    if (v.kind == kPending) return v;
  return make_array(af, std::move(results), rows, cols);
}

// Runs one built-in on arguments that are already evaluated. eval_call uses it for the plain call
// and for each element of a lifted one, so a new function needs a case here and, if it takes
// single values, one in lifts_argument.
CellValue call_builtin(Frame& f, int64_t fid, Args args) {
  switch (fid) {
    case kFnOffset: return builtin_offset(f, args);
    case kFnRow: return builtin_row(f, args);
    case kFnMin: return builtin_min(f, args);
    case kFnSum: return builtin_sum(f, args);
    case kFnVlookup: return builtin_vlookup(f, args);
    case kFnCountifs: return builtin_countifs(f, args);
    case kFnTime: return builtin_time(f, args);
    case kFnIndirect: return builtin_indirect(f, args);
    case kFnAnd: return builtin_and(f, args);
    case kFnMax: return builtin_max(f, args);
    case kFnAverage: return builtin_average(f, args);
    case kFnTextafter: return builtin_textafter(f, args);
    case kFnAbs: return builtin_abs(f, args);
    case kFnStdev: return builtin_stdev(f, args);
    case kFnYear: return builtin_year(f, args);
    case kFnCountif: return builtin_countif(f, args);
    case kFnIndex: return builtin_index(f, args);
    case kFnMatch: return builtin_match(f, args);
    case kFnMonth: return builtin_month(f, args);
    case kFnSumif: return builtin_sumif(f, args);
    case kFnRank: return builtin_rank(f, args);
    case kFnColumn: return builtin_column(f, args);
    case kFnWeekday: return builtin_weekday(f, args);
    case kFnInt: return builtin_int(f, args);
    case kFnLeft: return builtin_left(f, args);
    case kFnEdate: return builtin_edate(f, args);
    case kFnSubstitute: return builtin_substitute(f, args);
    case kFnEomonth: return builtin_eomonth(f, args);
    case kFnSln: return builtin_sln(f, args);
    case kFnRoundup: return builtin_roundup(f, args);
    case kFnValue: return builtin_value(f, args);
    case kFnSumproduct: return builtin_sumproduct(f, args);
    case kFnSumifs: return builtin_sumifs(f, args);
    case kFnDays: return builtin_days(f, args);
    case kFnLookup: return builtin_lookup(f, args);
    case kFnLarge: return builtin_large(f, args);
    case kFnRight: return builtin_right(f, args);
    case kFnLen: return builtin_len(f, args);
    case kFnOr: return builtin_or(f, args);
    case kFnRows: return builtin_rows(f, args);
    case kFnIsnumber: return builtin_isnumber(f, args);
    case kFnRounddown: return builtin_rounddown(f, args);
    case kFnIsblank: return builtin_isblank(f, args);
    case kFnDate: return builtin_date(f, args);
    default: return unsupported_value(kReasonInternalFid);  // out of 1..47, IF, IFERROR, CHOOSE
  }
}

}  // namespace vorn::lib::sheet::engine
