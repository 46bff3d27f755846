// Node evaluation and the operators of the recalculation engine.
//
// eval_node recurses only inside one formula and at most kEvalDepthLimit
// levels deep; every level keeps its large values (argument lists, array
// elements) on the heap.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "library/sheet/builtins.h"
#include "library/sheet/detail/engine_internal.h"
#include "library/sheet/grid.h"
#include "library/sheet/values.h"

namespace vorn::lib::sheet::engine {

namespace {

// The compiler builtin returns true on overflow, so the negation makes true mean that out holds
// the exact sum.
bool add_offset(int64_t a, int64_t b, int64_t& out) { return !__builtin_add_overflow(a, b, &out); }

// Reads no cell: a reference becomes a range value, with equal corners for a single cell, and is
// fetched later by whoever needs its contents. Corners that do not resolve give #REF!.
CellValue ref_value(const FNode& node, const CellPos& pos) {
  RefCorners r;
  if (!ref_corners(node, pos, r)) return error_value(kErrRef);
  return range_value(r.sheet, r.row1, r.col1, r.row2, r.col2);
}

// Child j of a node, or -1 when the node has no such child.
int64_t child_of(const Workbook& wb, const FNode& node, int64_t j) {
  if (j < 0 || j >= node.child_count || node.child_start < 0) return -1;
  // The test above has ruled out negative values, so the conversion to unsigned keeps both numbers
  // and their sum cannot wrap.
  const uint64_t at = static_cast<uint64_t>(node.child_start) + static_cast<uint64_t>(j);
  if (at >= wb.node_children.size()) return -1;
  return wb.node_children[at];
}

// Builds an array from a constant whose children are listed row by row, with the row count in i1
// and the column count in i2.
CellValue eval_array_constant(Frame& f, const FNode& node, int64_t depth) {
  const int64_t rows = node.i1;
  const int64_t cols = node.i2;
  const int64_t n = node.child_count;
  // Checks that n equals rows times cols by division, which cannot overflow as the product could.
  // For 2 rows, 3 columns and 6 children, 6 % 2 is 0 and 6 / 2 is 3. With no rows there must be no
  // children.
  if (rows < 0 || cols < 0 || n > kMaxArrayElements || (rows != 0 && (n % rows != 0 || n / rows != cols)) ||
      (rows == 0 && n != 0))
    return error_value(kErrValue);
  // Charged before memory is reserved for the elements; eval_node then charges separately for the
  // nodes it visits.
  if (charge(f.ctx, n)) return budget_value();
  std::vector<CellValue> elems;
  elems.reserve(static_cast<std::size_t>(n));
  for (int64_t j = 0; j < n; ++j) elems.push_back(eval_node(f, child_of(f.wb, node, j), depth + 1));
  return make_array(f, std::move(elems), rows, cols);
}

// Marks the case where fetch_scalar could not give a usable single value for a range, on which the
// operators go over to working element by element.
bool is_value_error(const CellValue& v) { return v.kind == kError && v.code == kErrValue; }

}  // namespace

// Resolves a reference node to absolute, inclusive corners counted from 0. The result in out may
// be used only when this returns true, since a failure can leave it partly filled.
bool ref_corners(const FNode& node, const CellPos& pos, RefCorners& out) {
  out.sheet = node.i1 == kOwnSheet ? pos.sheet : node.i1;
  if (out.sheet < 0) return false;
  // A relative coordinate is stored as a distance from the base cell, an absolute one as the
  // position itself. With base_row 10 a relative i2 of -1 gives row 9, while an absolute 4 stays
  // 4.
  bool ok = add_offset(node.i2, (node.i6 & kRow1Relative) ? pos.base_row : 0, out.row1) &&
            add_offset(node.i3, (node.i6 & kCol1Relative) ? pos.base_col : 0, out.col1);
  if (node.kind == kNodeRange) {
    ok = ok && add_offset(node.i4, (node.i6 & kRow2Relative) ? pos.base_row : 0, out.row2) &&
         add_offset(node.i5, (node.i6 & kCol2Relative) ? pos.base_col : 0, out.col2);
  } else {
    out.row2 = out.row1;
    out.col2 = out.col1;
  }
  // Corners in the wrong order are not swapped: rows 5 to 3 fail just like a row beyond kLastRow.
  return ok && out.row1 >= 0 && out.row1 <= out.row2 && out.row2 <= kLastRow && out.col1 >= 0 &&
         out.col1 <= out.col2 && out.col2 <= kLastCol;
}

// The single entry point for evaluating a node. References come back as ranges, not as cell
// contents, so callers fetch or materialize them. Failures are returned as values too, and callers
// decide by kind whether to stop.
CellValue eval_node(Frame& f, int64_t x, int64_t depth) {
  // Also ends a defined name that leads back to itself, since following a name adds one level each
  // time.
  if (depth > kEvalDepthLimit) return unsupported_value(kReasonDeepEval);
  // Catches the -1 that child_of and arg_node return for a child that does not exist.
  if (x < 0 || x >= static_cast<int64_t>(f.wb.nodes.size())) return unsupported_value(kReasonInternalNode);
  // Charged per visit, not per node: a name used twice in a formula pays for its nodes twice.
  if (charge_nodes(f.ctx, 1)) return budget_value();
  const FNode& node = f.wb.nodes[static_cast<std::size_t>(x)];
  switch (node.kind) {
    case kNodeNumber: return number_value(node.num);
    case kNodeString: return text_value(node.text);
    case kNodeBool: return bool_value(node.num != 0.0);
    case kNodeError: return error_value(node.i1);
    case kNodeCell:
    case kNodeRange: return ref_value(node, f.pos);
    case kNodeName: {
      const int64_t r = grid::lookup_defined_name(f.wb, node.text, f.pos.sheet);
      if (r < 0) return error_value(kErrName);
      // The name's formula runs in the frame of the cell that uses it, so its relative references
      // are resolved from that cell's base position.
      return eval_node(f, r, depth + 1);
    }
    // Depth is passed on unchanged, because eval_call adds the level itself when it evaluates the
    // arguments.
    case kNodeCall: return eval_call(f, x, depth);
    case kNodeInfix: {
      if (node.child_count < 2) return unsupported_value(kReasonInternalNode);
      CellValue left = eval_node(f, child_of(f.wb, node, 0), depth + 1);
      // With the left side pending the result is pending anyway, so the right side is not
      // evaluated.
      if (left.kind == kPending) return left;
      const CellValue right = eval_node(f, child_of(f.wb, node, 1), depth + 1);
      return eval_binary(f, node.i1, left, right);
    }
    case kNodeUnary: {
      if (node.child_count < 1) return unsupported_value(kReasonInternalNode);
      const CellValue operand = eval_node(f, child_of(f.wb, node, 0), depth + 1);
      return unary_op(f, node.i1, operand);
    }
    case kNodeMissing: return empty_value();
    case kNodeArray: return eval_array_constant(f, node, depth);
    case kNodeFailure: return unsupported_value(node.text);
    default: return unsupported_value(kReasonInternalNode);
  }
}

namespace {

// The scalar rule of the unary operators.
CellValue unary_scalar(int64_t op, const CellValue& v) {
  double x = 0.0;
  switch (v.kind) {
    case kEmpty: break;
    case kNumber:
    case kBool: x = v.num; break;
    case kText: {
      const values::NumberRead r = values::parse_number_text(v.text, 0.0);
      if (!r.ok) return error_value(kErrValue);
      x = r.value;
      break;
    }
    case kError:
      if (v.code != 0) return v;
      break;
    default: return error_value(kErrValue);
  }
  // Any operator but kOpNeg is taken as percent: 50 gives 0.5.
  return number_value(op == kOpNeg ? -x : x / 100.0);
}

}  // namespace

// Applies a unary operator to a scalar, range or array. Taints pass through first. A range is
// tried as a single value outside array mode, and otherwise becomes an array whose elements each
// go through unary_scalar.
CellValue unary_op(Frame& f, int64_t op, const CellValue& v) {
  if (is_taint_kind(v.kind)) return v;
  CellValue arr;
  if (v.kind == kRange) {
    if (!f.pos.array_mode) {
      CellValue s = fetch_scalar(f, v);
      // The recursion ends after one step, as it is given the fetched value instead of the range.
      // On #VALUE! the whole range is processed element by element.
      if (!is_value_error(s)) return unary_op(f, op, s);
    }
    arr = materialize_range(f, v);
    if (arr.kind != kArray) return arr;
  } else if (v.kind == kArray) {
    arr = v;
  } else if (v.kind <= kError) {
    // Relies on the order of the kind constants: once taints are gone, kinds up to kError are
    // scalars.
    return unary_scalar(op, v);
  } else {
    return error_value(kErrValue);
  }
  const int64_t rows = arr.row1;
  const int64_t cols = arr.col1;
  const int64_t n = rows * cols;
  int64_t start = 0;
  CellValue fail;
  if (!open_array(f.ctx, n, false, start, fail)) return fail;
  for (int64_t i = 0; i < n; ++i) {
    // An array value keeps its first slot in sheet. The result's slots were opened before this
    // reference is taken and nothing in the loop adds to array_store, so e stays valid until out
    // is stored.
    const CellValue& e = f.ctx.array_store[static_cast<std::size_t>(arr.sheet + i)];
    CellValue out;
    if (is_taint_kind(e.kind))
      out = e;
    else if (e.kind > kError)
      out = error_value(kErrValue);
    else
      out = unary_scalar(op, e);
    f.ctx.array_store[static_cast<std::size_t>(start + i)] = std::move(out);
  }
  return store_array(start, rows, cols);
}

namespace {

// An empty value adds nothing, so joining 7 with an empty cell gives "7". Errors must be handled
// before the call, since they would add nothing either.
void append_as_text(std::string& out, const CellValue& v) {
  if (v.kind == kNumber)
    values::append_num_to_text(out, v.num);
  else if (v.kind == kBool)
    out += v.num != 0.0 ? "TRUE" : "FALSE";
  else if (v.kind == kText)
    out += v.text;
}

// Orders values of different kinds: numbers come before text, and text before booleans.
int compare_rank(int64_t kind) { return kind == kNumber ? 0 : kind == kText ? 1 : 2; }

// Reduces both sides to one sign, negative, zero or positive, from which each of the six operators
// reads its answer. An error on the left wins over one on the right.
CellValue compare_values(int64_t op, const CellValue& l, const CellValue& r) {
  if (l.kind == kError) return l;
  if (r.kind == kError) return r;
  const auto comparable = [](int64_t k) { return k == kEmpty || k == kNumber || k == kText || k == kBool; };
  if (!comparable(l.kind) || !comparable(r.kind)) return error_value(kErrValue);
  int v = 0;
  // Two empty sides skip the comparison and keep v at 0, so they count as equal.
  if (l.kind != kEmpty || r.kind != kEmpty) {
    // An empty side takes the other side's kind with its zero value.
    const int64_t lk = l.kind == kEmpty ? r.kind : l.kind;
    const int64_t rk = r.kind == kEmpty ? l.kind : r.kind;
    const int lr = compare_rank(lk);
    const int rr = compare_rank(rk);
    if (lr != rr) {
      // Different kinds are ranked without converting either side: 1 = "1" is FALSE, and 100 < "5"
      // is TRUE because a number ranks below any text.
      v = lr < rr ? -1 : 1;
    } else if (lk == kText) {
      static const std::string kNone;
      const std::string& a = l.kind == kEmpty ? kNone : l.text;
      const std::string& b = r.kind == kEmpty ? kNone : r.text;
      v = static_cast<int>(values::text_cmp_ci(a, b));
    } else {
      // The empty side counts as 0, which is also the number behind FALSE, so an empty cell equals
      // both 0 and FALSE.
      const double a = l.kind == kEmpty ? 0.0 : l.num;
      const double b = r.kind == kEmpty ? 0.0 : r.num;
      v = a < b ? -1 : a > b ? 1 : 0;
    }
  }
  bool b = false;
  switch (op) {
    case kOpEq: b = v == 0; break;
    case kOpNe: b = v != 0; break;
    case kOpLt: b = v < 0; break;
    case kOpGt: b = v > 0; break;
    case kOpLe: b = v <= 0; break;
    // Just kOpGe is left here, because apply_operator passes on no codes outside kOpEq to kOpGe.
    default: b = v >= 0; break;
  }
  return bool_value(b);
}

// Arithmetic operand: the number, or the failure value.
bool arith_operand(const CellValue& v, double& x, CellValue& fail) {
  // Sets x on success and fail on failure, never both. Text is read as a number, unlike in
  // comparisons, so "12" + 1 gives 13.
  switch (v.kind) {
    case kEmpty: x = 0.0; return true;
    case kNumber:
    case kBool: x = v.num; return true;
    case kText: {
      const values::NumberRead r = values::parse_number_text(v.text, 0.0);
      if (!r.ok) {
        fail = error_value(kErrValue);
        return false;
      }
      x = r.value;
      return true;
    }
    case kError: fail = v; return false;
    default: fail = error_value(kErrValue); return false;
  }
}

}  // namespace

// Applies a binary operator to two single values; eval_binary must reduce ranges and arrays first.
// Taints are settled before errors, so an error on one side does not hide a taint on the other.
CellValue apply_operator(Frame& f, int64_t op, const CellValue& left, const CellValue& right) {
  if (is_taint_kind(left.kind) || is_taint_kind(right.kind)) return stronger_taint(left, right);
  if (op == kOpConcat) {
    if (left.kind == kError) return left;
    if (right.kind == kError) return right;
    std::string s;
    append_as_text(s, left);
    append_as_text(s, right);
    return built_text(f, std::move(s));
  }
  // Relies on the six comparison codes being consecutive, from kOpEq to kOpGe.
  if (op >= kOpEq && op <= kOpGe) return compare_values(op, left, right);
  double a = 0.0, b = 0.0;
  CellValue fail;
  // The left operand is checked first, so #N/A + #DIV/0! gives #N/A.
  if (!arith_operand(left, a, fail)) return fail;
  if (!arith_operand(right, b, fail)) return fail;
  double x = 0.0;
  switch (op) {
    case kOpAdd: x = a + b; break;
    case kOpSub: x = a - b; break;
    case kOpMul: x = a * b; break;
    case kOpDiv:
      if (b == 0.0) return error_value(kErrDiv0);
      x = a / b;
      break;
    case kOpPow:
      // std::pow(0, 0) would return 1, so this case needs its own test to give #NUM!.
      if (a == 0.0 && b == 0.0) return error_value(kErrNum);
      x = std::pow(a, b);
      break;
    default: return error_value(kErrValue);
  }
  return number_value(x);
}

// Tries the cheap way first: plain values, or ranges that reduce to single values, go straight to
// apply_operator. In array mode, with an array operand or when a range cannot be reduced, it
// builds an array and applies the operator per element.
CellValue eval_binary(Frame& f, int64_t op, const CellValue& left, const CellValue& right) {
  if (left.kind == kPending) return left;
  if (right.kind == kPending) return right;
  const bool lr = left.kind == kRange, rr = right.kind == kRange;
  const bool la = left.kind == kArray, ra = right.kind == kArray;
  if (!lr && !rr && !la && !ra) return apply_operator(f, op, left, right);
  if (!f.pos.array_mode) {
    CellValue l2, r2;
    bool fell = false;
    if (lr) {
      l2 = fetch_scalar(f, left);
      fell = is_value_error(l2);
    }
    // Once the left range could not be reduced, the right one need not be fetched, as both are
    // processed as arrays anyway.
    if (!fell && rr) {
      r2 = fetch_scalar(f, right);
      fell = is_value_error(r2);
    }
    if (!fell && !la && !ra) return apply_operator(f, op, lr ? l2 : left, rr ? r2 : right);
  }
  // Starts again from the original operands, since l2 and r2 hold at most single fetched values.
  CellValue lv = left, rv = right;
  if (lr) {
    lv = materialize_range(f, left);
    if (lv.kind != kArray) return lv;
  }
  if (rr) {
    rv = materialize_range(f, right);
    if (rv.kind != kArray) return rv;
  }
  const bool lx = lv.kind == kArray, rx = rv.kind == kArray;
  // A scalar counts as 1x1 and is repeated for each element. A 3x1 column and a 1x4 row give a 3x4
  // result.
  const int64_t rows = std::max<int64_t>({1, lx ? lv.row1 : 1, rx ? rv.row1 : 1});
  const int64_t cols = std::max<int64_t>({1, lx ? lv.col1 : 1, rx ? rv.col1 : 1});
  int64_t start = 0;
  CellValue fail;
  if (!open_array(f.ctx, rows * cols, true, start, fail)) return fail;
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c) {
      const CellValue a = lx ? array_element_at(f.ctx, lv, r, c) : lv;
      const CellValue b = rx ? array_element_at(f.ctx, rv, r, c) : rv;
      CellValue e = apply_operator(f, op, a, b);
      f.ctx.array_store[static_cast<std::size_t>(start + r * cols + c)] = std::move(e);
    }
  return store_array(start, rows, cols);
}

}  // namespace vorn::lib::sheet::engine
