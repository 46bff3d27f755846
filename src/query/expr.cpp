#include "query/expr.h"

#include <cmath>
#include <stdexcept>

namespace vorn::query {

using columnar::column_from_values;

namespace {

int arity(int64_t op) {
  switch (op) {
    case op_literal: case op_var_ref: case op_col_ref: return 0;
    case op_neg: case op_not: case op_is_null: case op_is_not_null: case op_cast_float: case op_cast_bool: return 1;
    case op_case_when: return 3;
    default: return 2;
  }
}

bool named(int64_t op) {
  switch (op) {
    case op_literal: case op_var_ref: case op_add: case op_sub: case op_mul: case op_div: case op_neg:
    case op_lt: case op_le: case op_gt: case op_ge: case op_eq: case op_ne: case op_and: case op_or: case op_not:
    case op_is_null: case op_is_not_null: case op_coalesce: case op_col_ref: case op_cast_float:
    case op_cast_bool: case op_case_when:
      return true;
    default: return false;
  }
}

bool frozen(int64_t op) { return op >= 7 && op <= 38; }

std::string S(int64_t v) { return std::to_string(v); }

}  // namespace

std::string opcode_name(int64_t op) {
  switch (op) {
    case op_literal: return "literal";
    case op_var_ref: return "var_ref";
    case op_add: return "add";
    case op_sub: return "sub";
    case op_mul: return "mul";
    case op_div: return "div";
    case op_neg: return "neg";
    case op_lt: return "lt";
    case op_le: return "le";
    case op_gt: return "gt";
    case op_ge: return "ge";
    case op_eq: return "eq";
    case op_ne: return "ne";
    case op_and: return "and";
    case op_or: return "or";
    case op_not: return "not";
    case op_is_null: return "is_null";
    case op_is_not_null: return "is_not_null";
    case op_coalesce: return "coalesce";
    case op_col_ref: return "col_ref";
    case op_cast_float: return "cast_float";
    case op_cast_bool: return "cast_bool";
    case op_case_when: return "case_when";
    default: break;
  }
  if (static_cast<uint64_t>(op) <= 38) return "frozen_op_" + S(op);
  return "unknown_op_" + S(op);
}

std::string validate_expression(const std::vector<ExprNode>& nodes, int64_t root, int64_t columns) {
  const int64_t n = static_cast<int64_t>(nodes.size());
  if (n == 0) return "expression has no nodes";
  if (root < 0 || root >= n) return "root index " + S(root) + " is out of range";
  for (int64_t i = 0; i < n; ++i) {
    const ExprNode& e = nodes[i];
    if (!named(e.op) && !frozen(e.op)) return "node " + S(i) + " has unknown opcode " + S(e.op);
    if (e.op == op_col_ref) {
      if (e.column < 0 || e.column >= columns)
        return "node " + S(i) + " references column " + S(e.column) + " but the batch has " + S(columns);
      continue;
    }
    std::string name = opcode_name(e.op);
    if (e.left >= i) return "node " + S(i) + " (" + name + ") references node " + S(e.left) + "; children must come earlier";
    if (e.right >= i)
      return "node " + S(i) + " (" + name + ") references node " + S(e.right) + "; children must come earlier";
    if (e.extra >= i)
      return "node " + S(i) + " references node " + S(e.extra) + " as its third child; children must come earlier";
    if (frozen(e.op)) continue;
    int a = arity(e.op);
    if (a >= 1 && e.left < 0) return "node " + S(i) + " (" + name + ") needs a left child";
    if (a == 1 && e.right >= 0) return "node " + S(i) + " (" + name + ") takes one child but has two";
    if (a >= 2 && e.right < 0) return "node " + S(i) + " (" + name + ") needs a right child";
    if (a == 3 && e.extra < 0) return "node " + S(i) + " (" + name + ") needs a third child (else branch)";
  }
  return {};
}

std::string validate_for_columnar(int64_t columns, const std::vector<ExprNode>& nodes, int64_t root) {
  std::string m = validate_expression(nodes, root, columns);
  if (!m.empty()) return m;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    int64_t op = nodes[i].op;
    if (op == op_var_ref || frozen(op))
      return "node " + S(static_cast<int64_t>(i)) + " uses opcode " + S(op) + ", which the columnar evaluator does not implement";
  }
  return {};
}

namespace {

struct Lane {
  std::vector<double> v;
  std::vector<uint8_t> ok;
};

[[noreturn]] void eval_fail(const std::string& m) { throw std::runtime_error("query.eval: " + m); }

bool truthy(double x) { return x != 0.0; }
bool non_finite(double x) { return !(x - x == 0); }

}  // namespace

Column eval_expression(const std::vector<ExprNode>& nodes, int64_t root, const Batch& batch, bool strict) {
  std::string problem = validate_expression(nodes, root, static_cast<int64_t>(batch.columns.size()));
  if (!problem.empty()) eval_fail(problem);
  const int64_t N = static_cast<int64_t>(nodes.size());
  const int64_t R = std::max<int64_t>(batch.n_rows, 0);
  // A node's lists are released after their last reader; the result is unchanged.
  std::vector<int64_t> last_use(N, -1);
  for (int64_t i = 0; i < N; ++i)
    for (int64_t c : {nodes[i].left, nodes[i].right, nodes[i].extra})
      if (c >= 0 && c < i) last_use[c] = i;
  last_use[root] = N;
  std::vector<Lane> lanes(N);
  for (int64_t i = 0; i < N; ++i) {
    const ExprNode& e = nodes[i];
    Lane out;
    out.v.assign(R, 0.0);
    out.ok.assign(R, 0);
    auto child = [&](int64_t k) -> const Lane& { return lanes[k]; };
    switch (e.op) {
      case op_literal:
        std::fill(out.v.begin(), out.v.end(), e.value);
        std::fill(out.ok.begin(), out.ok.end(), 1);
        break;
      case op_col_ref: {
        const Column& c = batch.columns[e.column];
        for (int64_t r = 0; r < R; ++r)
          if (row_valid(c, r)) out.v[r] = column_raw_value(c, r), out.ok[r] = 1;
        break;
      }
      case op_neg: case op_cast_float: case op_cast_bool: case op_not: {
        const Lane& L = child(e.left);
        for (int64_t r = 0; r < R; ++r) {
          if (!L.ok[r]) continue;
          double x = L.v[r];
          out.ok[r] = 1;
          out.v[r] = e.op == op_neg ? -x : e.op == op_cast_float ? x : e.op == op_cast_bool ? (truthy(x) ? 1.0 : 0.0)
                                                                                              : (truthy(x) ? 0.0 : 1.0);
        }
        break;
      }
      case op_is_null: case op_is_not_null: {
        const Lane& L = child(e.left);
        for (int64_t r = 0; r < R; ++r) {
          out.ok[r] = 1;
          out.v[r] = (e.op == op_is_null) == (L.ok[r] == 0) ? 1.0 : 0.0;
        }
        break;
      }
      case op_and: case op_or: {
        const Lane& L = child(e.left);
        const Lane& Rt = child(e.right);
        bool is_and = e.op == op_and;
        for (int64_t r = 0; r < R; ++r) {
          bool lv = L.ok[r], rv = Rt.ok[r];
          bool lt = lv && truthy(L.v[r]), rt = rv && truthy(Rt.v[r]);
          if (is_and) {
            if ((lv && !lt) || (rv && !rt)) out.ok[r] = 1, out.v[r] = 0.0;
            else if (lv && rv) out.ok[r] = 1, out.v[r] = 1.0;
          } else {
            if (lt || rt) out.ok[r] = 1, out.v[r] = 1.0;
            else if (lv && rv) out.ok[r] = 1, out.v[r] = 0.0;
          }
        }
        break;
      }
      case op_coalesce: {
        const Lane& L = child(e.left);
        const Lane& Rt = child(e.right);
        for (int64_t r = 0; r < R; ++r) {
          if (L.ok[r]) out.ok[r] = 1, out.v[r] = L.v[r];
          else if (Rt.ok[r]) out.ok[r] = 1, out.v[r] = Rt.v[r];
        }
        break;
      }
      case op_case_when: {
        const Lane& L = child(e.left);
        const Lane& T = child(e.right);
        const Lane& E = child(e.extra);
        for (int64_t r = 0; r < R; ++r) {
          const Lane& pick = (L.ok[r] && truthy(L.v[r])) ? T : E;
          out.ok[r] = pick.ok[r];
          out.v[r] = pick.ok[r] ? pick.v[r] : 0.0;
        }
        break;
      }
      case op_add: case op_sub: case op_mul: case op_div: {
        const Lane& L = child(e.left);
        const Lane& Rt = child(e.right);
        for (int64_t r = 0; r < R; ++r) {
          if (!L.ok[r] || !Rt.ok[r]) continue;
          double a = L.v[r], b = Rt.v[r], x;
          if (e.op == op_div && b == 0.0) {
            if (strict) eval_fail("divide by zero at row " + S(r) + " in node " + S(i));
            out.ok[r] = 1;
            out.v[r] = 0.0;
            continue;
          }
          x = e.op == op_add ? a + b : e.op == op_sub ? a - b : e.op == op_mul ? a * b : a / b;
          if (strict && non_finite(x)) eval_fail("non-finite result at row " + S(r) + " in node " + S(i));
          out.ok[r] = 1;
          out.v[r] = x;
        }
        break;
      }
      case op_lt: case op_le: case op_gt: case op_ge: case op_eq: case op_ne: {
        const Lane& L = child(e.left);
        const Lane& Rt = child(e.right);
        for (int64_t r = 0; r < R; ++r) {
          if (!L.ok[r] || !Rt.ok[r]) continue;
          double a = L.v[r], b = Rt.v[r];
          bool t = e.op == op_lt ? a < b : e.op == op_le ? a <= b : e.op == op_gt ? a > b : e.op == op_ge ? a >= b
                   : e.op == op_eq ? a == b : a != b;
          out.ok[r] = 1;
          out.v[r] = t ? 1.0 : 0.0;
        }
        break;
      }
      default: {
        std::string msg = "opcode " + opcode_name(e.op) + " is not implemented by the columnar evaluator";
        if (e.left < 0 || e.left >= i || e.right < 0 || e.right >= i) eval_fail(msg);
        const Lane& L = child(e.left);
        const Lane& Rt = child(e.right);
        for (int64_t r = 0; r < R; ++r)
          if (L.ok[r] && Rt.ok[r]) eval_fail(msg);
        break;
      }
    }
    lanes[i] = std::move(out);
    for (int64_t c : {e.left, e.right, e.extra})
      if (c >= 0 && c < i && last_use[c] == i) lanes[c] = Lane{};
  }
  Lane& res = lanes[root];
  return column_from_values(std::move(res.v), res.ok);
}

}  // namespace vorn::query
