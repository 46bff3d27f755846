// Module optimization.model and the model layer behind it.
#include "library/optimization/model.h"

#include <cmath>
#include <string>

#include "numeric/opcodes.h"
#include "core/error.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/lp/core.h"
#include "library/optimization/contract.h"

namespace vorn::lib::optimization {

using enum numeric::Opcode;

namespace {

std::string str_int(int64_t v) { return num::format_int(v); }

template <class T>
int64_t len(const std::vector<T>& v) {
  return static_cast<int64_t>(v.size());
}

bool is_integral(double a) { return a == std::floor(a); }

}  // namespace

// ---- Opcodes ------------------------------------------------------------------

// The model layer shares the expression IR's opcode numbering and names.

std::string ir_validate_expression(std::span<const ExprNode> nodes, int64_t root, int64_t columns) {
  const int64_t count = static_cast<int64_t>(nodes.size());
  if (count == 0) return "expression has no nodes";
  if (root < 0 || root >= count) return "root index " + str_int(root) + " is out of range";
  for (int64_t i = 0; i < count; ++i) {
    const ExprNode& n = nodes[static_cast<std::size_t>(i)];
    const std::string pre = "node " + str_int(i);
    if (!(n.op <= op_expm1 || numeric::is_ir_op(n.op))) return pre + " has unknown opcode " + str_int(n.op);
    if (n.op == op_col_ref && (n.var < 0 || n.var >= columns))
      return pre + " references column " + str_int(n.var) + " but the batch has " + str_int(columns);
    if (n.left >= i)
      return pre + " (" + numeric::opcode_name(n.op) + ") references node " + str_int(n.left) + "; children must come earlier";
    if (n.right >= i)
      return pre + " (" + numeric::opcode_name(n.op) + ") references node " + str_int(n.right) + "; children must come earlier";
    if (n.extra >= i)
      return pre + " references node " + str_int(n.extra) + " as its third child; children must come earlier";
    // The formula functions have no fixed arity in the IR.
    const int k = numeric::is_formula_function(n.op) ? 0 : numeric::ir_arity(n.op);
    if (k == 0) continue;
    const std::string named = pre + " (" + numeric::opcode_name(n.op) + ")";
    if (n.left < 0) return named + " needs a left child";
    if (k >= 2 && n.right < 0) return named + " needs a right child";
    if (k == 1 && n.right >= 0) return named + " takes one child but has two";
    if (k == 3 && n.extra < 0) return named + " needs a third child (else branch)";
  }
  return {};
}

// Number of children a model-expression opcode takes: the opcodes are the formula language's 0..38
// (0 literal, 1 variable reference, 2 add, 3 sub, 4 mul, 5 div, 6 neg, then the functions from 7
// pow to 38 expm1).
// Returns: 0 for literal and variable reference, 2 for add, sub, mul, div, pow, min, max, mod, comb
// and hypot, 3 for clip and if, 1 for every other code in 0..38, and -1 for a code outside it.
int64_t model_op_arity(int64_t op) { return numeric::formula_arity(op); }

// ---- Records and arenas ---------------------------------------------------------

// Checks the shape of an expression arena given as six parallel lists (node i is op[i], value[i],
// var[i], left[i], right[i], extra[i]; -1 for no child).
// Returns: 0 (ok), 1 when the lists differ in length, 2 when there are more than 2^26 nodes (codes:
// see the family's status table).
int64_t arena_flat_defect(const std::vector<int64_t>& op, const std::vector<double>& value,
                          const std::vector<int64_t>& var, const std::vector<int64_t>& left,
                          const std::vector<int64_t>& right, const std::vector<int64_t>& extra) {
  const std::size_t n = op.size();
  if (value.size() != n || var.size() != n || left.size() != n || right.size() != n || extra.size() != n) return 1;
  if (static_cast<int64_t>(n) > lp::kDimensionCap) return 2;
  return 0;
}

std::vector<ExprNode> arena_build(const std::vector<int64_t>& op, const std::vector<double>& value,
                                  const std::vector<int64_t>& var, const std::vector<int64_t>& left,
                                  const std::vector<int64_t>& right, const std::vector<int64_t>& extra) {
  std::vector<ExprNode> nodes;
  if (arena_flat_defect(op, value, var, left, right, extra) != 0 || op.empty()) return nodes;
  nodes.resize(op.size());
  for (std::size_t i = 0; i < op.size(); ++i) nodes[i] = ExprNode{op[i], value[i], var[i], left[i], right[i], extra[i]};
  return nodes;
}

ArenaFlat arena_to_flat(std::span<const ExprNode> nodes, int64_t root) {
  ArenaFlat a;
  a.status = model_code::ok;
  a.nodes = static_cast<int64_t>(nodes.size());
  a.root = root;
  for (const ExprNode& n : nodes) {
    a.op.push_back(n.op);
    a.value.push_back(n.value);
    a.var.push_back(n.var);
    a.left.push_back(n.left);
    a.right.push_back(n.right);
    a.extra.push_back(n.extra);
  }
  return a;
}

// Checks the shape of a flat model, before any content: the five variable lists of one length (1),
// at most 2^26 variables or constraints (2), flags words in 0..7 (14), the objective's and the
// constraints' arenas as `optimization.model.arena_flat_defect`, con_start a list of offsets into
// the constraint arena (empty only when that arena is, else starting at 0, non-decreasing and
// ending at its length; 19), and con_root, con_sense and con_rhs one per constraint (1). Constraint
// k owns nodes con_start[k] .. con_start[k+1]-1 and its root indexes within that slice.
// Returns: 0 (ok) or the first failing code (codes: see the family's status table).
int64_t flat_defect(const ModelFlat& m) {
  const int64_t n = len(m.var_lower);
  if (len(m.var_upper) != n || len(m.var_kind) != n || len(m.var_flags) != n) return 1;
  if (len(m.var_warm) != n) return 1;
  if (n > lp::kDimensionCap) return 2;
  for (int64_t f : m.var_flags)
    if (static_cast<uint64_t>(f) > 7) return 14;
  if (int64_t d = arena_flat_defect(m.obj_op, m.obj_value, m.obj_var, m.obj_left, m.obj_right, m.obj_extra); d != 0)
    return d;
  if (int64_t d = arena_flat_defect(m.con_op, m.con_value, m.con_var, m.con_left, m.con_right, m.con_extra); d != 0)
    return d;
  const int64_t E = len(m.con_op);
  const int64_t L = len(m.con_start);
  int64_t constraints = 0;
  if (L == 0) {
    if (E != 0) return 19;
  } else {
    if (m.con_start[0] != 0) return 19;
    for (int64_t i = 1; i < L; ++i)
      if (m.con_start[static_cast<std::size_t>(i)] < m.con_start[static_cast<std::size_t>(i - 1)]) return 19;
    constraints = L - 1;
    if (constraints > lp::kDimensionCap) return 2;
    if (m.con_start[static_cast<std::size_t>(L - 1)] != E) return 19;
  }
  if (len(m.con_root) != constraints || len(m.con_sense) != constraints || len(m.con_rhs) != constraints) return 1;
  return 0;
}

OptimizationModel model_from_flat(const ModelFlat& m) {
  OptimizationModel out;
  out.maximize = m.maximize;
  if (flat_defect(m) != 0) return out;
  out.variables = vars_from_flat(m.var_lower, m.var_upper, m.var_kind, m.var_flags, m.var_warm);
  out.objective = arena_build(m.obj_op, m.obj_value, m.obj_var, m.obj_left, m.obj_right, m.obj_extra);
  out.obj_root = m.obj_root;
  const std::size_t L = m.con_start.size();
  if (L >= 2) {
    out.constraints.reserve(L - 1);
    for (std::size_t k = 0; k + 1 < L; ++k) {
      ModelConstraint c;
      const auto a = static_cast<std::size_t>(m.con_start[k]);
      const auto b = static_cast<std::size_t>(m.con_start[k + 1]);
      c.nodes.reserve(b - a);
      for (std::size_t i = a; i < b; ++i)
        c.nodes.push_back(ExprNode{m.con_op[i], m.con_value[i], m.con_var[i], m.con_left[i], m.con_right[i],
                                   m.con_extra[i]});
      c.root = m.con_root[k];
      c.sense = m.con_sense[k];
      c.rhs = m.con_rhs[k];
      c.name = "c" + str_int(static_cast<int64_t>(k));
      out.constraints.push_back(std::move(c));
    }
  }
  out.max_iterations = m.max_iterations;
  out.reserved_tol = m.reserved_tol;
  out.feasibility_tol = m.feasibility_tol;
  out.optimality_tol = m.optimality_tol;
  out.integrality_tol = m.integrality_tol;
  return out;
}

// Amount by which a constraint lhs (sense) rhs is violated beyond a tolerance: lhs - rhs for sense
// 0 (<=), |lhs - rhs| for 1 (=), rhs - lhs for 2 (>=); an amount at or below tol (a negative tol
// counts as 0) answers 0.0. A sense outside 0..2 is refused as invalid_arguments; a non-finite lhs,
// rhs or tol (which no call's arguments hold) answers -1.0.
// Returns: the violation (0.0 when satisfied within tol), or -1.0 for unusable input.
double sense_violation(double lhs, int64_t sense, double rhs, double tol) {
  if (sense < 0 || sense > 2)
    refuse_invalid("optimization.model.sense_violation: unknown sense code " + std::to_string(sense) +
                   " for sense (argument 2); known: 0 (<=), 1 (=), 2 (>=)");
  if (!lp::finite(lhs) || !lp::finite(rhs) || !lp::finite(tol)) return -1.0;
  const double t = tol > 0 ? tol : 0.0;
  double v;
  switch (sense) {
    case 0: v = lhs - rhs; break;
    case 1: v = std::fabs(lhs - rhs); break;
    case 2: v = rhs - lhs; break;
    default: return -1.0;
  }
  return v > t ? v : 0.0;
}

ModelFlat empty_model_flat(bool maximize) {
  ModelFlat m;
  m.maximize = maximize;
  m.obj_root = -1;
  return m;
}

namespace {
bool policy_ok(int64_t max_iterations, double reserved_tol, double feasibility_tol, double optimality_tol,
               double integrality_tol) {
  return max_iterations >= 1 && lp::finite(reserved_tol) && reserved_tol >= 0 && lp::finite(feasibility_tol) &&
         feasibility_tol >= 0 && lp::finite(optimality_tol) && optimality_tol > 0 && lp::finite(integrality_tol) &&
         integrality_tol > 0;
}
}  // namespace

// Checks a solver policy: max_iterations at least 1, reserved_tol and feasibility_tol finite and >=
// 0, optimality_tol and integrality_tol finite and > 0.
// Returns: 0 (ok) for a usable policy, else 20 (invalid_policy); codes: see the family's status
// table.
int64_t policy_defect(const OptPolicy& p) {
  return policy_ok(p.max_iterations, p.reserved_tol, p.feasibility_tol, p.optimality_tol, p.integrality_tol) ? 0 : 20;
}

// ---- Expressions ------------------------------------------------------------------

ExprCheck validate_model_expression(std::span<const ExprNode> nodes, int64_t root, int64_t n_vars) {
  ExprCheck c;
  const int64_t count = static_cast<int64_t>(nodes.size());
  c.nodes = count;
  c.root = root;
  auto fail_with = [&](int64_t status, int64_t node, std::string message) {
    c.status = status;
    c.node = node;
    c.message = std::move(message);
    return c;
  };
  if (count == 0) return fail_with(3, -1, "expression has no nodes");
  if (count > lp::kDimensionCap) return fail_with(2, -1, "expression has too many nodes");
  if (root < 0 || root >= count)
    return fail_with(4, -1, "root index " + str_int(root) + " is out of range for " + str_int(count) + " nodes");
  if (n_vars < 0) return fail_with(1, -1, "negative variable count");
  if (std::string ir = ir_validate_expression(nodes, root, 0); !ir.empty()) return fail_with(5, -1, std::move(ir));
  for (int64_t i = 0; i < count; ++i) {
    const ExprNode& n = nodes[static_cast<std::size_t>(i)];
    const std::string pre = "node " + str_int(i);
    if (n.op == op_literal && !lp::finite(n.value)) return fail_with(9, i, pre + " is a non-finite literal");
    if (n.op == op_var_ref) {
      if (static_cast<uint64_t>(n.var) >= static_cast<uint64_t>(n_vars))
        return fail_with(8, i, pre + " references variable " + str_int(n.var) + " but the model has " +
                                   str_int(n_vars));
      ++c.var_refs;
    }
    if (n.op == op_literal || n.op == op_var_ref) {
      const std::string named = pre + " (" + numeric::opcode_name(n.op) + ")";
      if (n.left >= 0) return fail_with(5, i, named + " takes no children");
      if (n.right >= 0) return fail_with(5, i, named + " has an unused right child");
      if (n.extra >= 0) return fail_with(5, i, named + " has an unused third child");
      continue;
    }
    const int64_t arity = model_op_arity(n.op);
    if (arity < 0)
      return fail_with(6, i, pre + " uses " + numeric::opcode_name(n.op) + ", which a model expression cannot evaluate");
    const std::string named = pre + " (" + numeric::opcode_name(n.op) + ")";
    if (n.left < 0) return fail_with(5, i, named + " needs a left child");
    if (arity >= 2 && n.right < 0) return fail_with(5, i, named + " needs a right child");
    if (arity == 3 && n.extra < 0) return fail_with(7, i, named + " needs a third child");
    if (arity == 1 && n.right >= 0) return fail_with(5, i, named + " has an unused right child");
    if (arity <= 2 && n.extra >= 0) return fail_with(5, i, named + " has an unused third child");
  }
  c.status = model_code::ok;
  c.node = -1;
  c.message.clear();
  return c;
}

namespace {

// 0 when the exact kernel may apply op to these operands, else the refusal:
// 23 a zero divisor or pole, 24 outside the domain, 25 beyond the range the
// kernel computes exactly.
int64_t domain_refusal(int64_t op, double a, double b, double c) {
  switch (op) {
    case op_div: return b == 0 ? 23 : 0;
    case op_pow:
      if (a < 0) return 24;
      return a == 0 && b < 0 ? 23 : 0;
    case op_log: case op_log10: case op_log2: return a <= 0 ? 24 : 0;
    case op_exp: return a > 709.0 ? 25 : 0;
    case op_sqrt: return a < 0 ? 24 : 0;
    case op_floor: case op_ceil: case op_round: return std::fabs(a) > 9e15 ? 25 : 0;
    case op_clip: return b > c ? 24 : 0;
    case op_mod:
      if (b == 0) return 23;
      return !(std::fabs(a / b) <= 9e15) ? 25 : 0;
    case op_asin: case op_acos: return std::fabs(a) > 1 ? 24 : 0;
    case op_gamma: return a <= 0 ? 24 : 0;
    case op_factorial:
      if (a < 0 || !is_integral(a)) return 24;
      return a > 170 ? 25 : 0;
    case op_comb:
      if (!is_integral(a) || !is_integral(b) || !(0 <= b && b <= a)) return 24;
      return a > 170 ? 25 : 0;
    case op_fibonacci:
      if (a < 0 || !is_integral(a)) return 24;
      // F(93) no longer fits the kernel's 64-bit truncation.
      return a > 92 ? 25 : 0;
    case op_log1p: return a <= -1 ? 24 : 0;
    default: return 0;
  }
}

// Value of one node from its children's values; 0 or the refusal status.
int64_t node_value(int64_t op, double a, double b, double c, double& out) {
  if (int64_t refusal = domain_refusal(op, a, b, c); refusal != 0) return refusal;
  out = numeric::apply_exact(op, a, b, c);
  return 0;
}

}  // namespace

ScalarResult eval_validated(std::span<const ExprNode> nodes, int64_t root, std::span<const double> point,
                            EvalWorkspace& ws) {
  ScalarResult r;
  const std::size_t count = nodes.size();
  if (ws.value.size() != count) {
    ws.value.assign(count, 0.0);
    ws.done.assign(count, 0);
    ws.touched.clear();
  }
  for (std::size_t t : ws.touched) ws.done[t] = 0;
  ws.touched.clear();
  ws.stack.clear();
  ws.stack.push_back(root);
  const int64_t step_cap = 8 * static_cast<int64_t>(count) + 16;
  int64_t steps = 0;
  auto finish = [&](int64_t status, int64_t node) {
    r.status = status;
    r.ok = false;
    r.value = 0.0;
    r.node = node;
    return r;
  };
  while (!ws.stack.empty()) {
    if (++steps > step_cap) return finish(27, -1);
    const int64_t t = ws.stack.back();
    const auto ti = static_cast<std::size_t>(t);
    if (ws.done[ti]) {
      ws.stack.pop_back();
      continue;
    }
    const ExprNode& n = nodes[ti];
    auto complete = [&](double v) {
      ws.value[ti] = v;
      ws.done[ti] = 1;
      ws.touched.push_back(ti);
      ++r.evaluated;
      ws.stack.pop_back();
    };
    if (n.op == op_if) {
      const auto l = static_cast<std::size_t>(n.left);
      if (!ws.done[l]) {
        ws.stack.push_back(n.left);
        continue;
      }
      const int64_t branch = ws.value[l] > 0 ? n.right : n.extra;
      const auto bi = static_cast<std::size_t>(branch);
      if (!ws.done[bi]) {
        ws.stack.push_back(branch);
        continue;
      }
      complete(ws.value[bi]);
      continue;
    }
    if (n.op == op_literal) {
      complete(n.value);
      continue;
    }
    if (n.op == op_var_ref) {
      complete(point[static_cast<std::size_t>(n.var)]);
      continue;
    }
    const int64_t arity = model_op_arity(n.op);
    const int64_t kids[3] = {n.left, arity >= 2 ? n.right : -1, arity == 3 ? n.extra : -1};
    bool pushed = false;
    for (int64_t k : kids) {
      if (k >= 0 && !ws.done[static_cast<std::size_t>(k)]) {
        ws.stack.push_back(k);
        pushed = true;
        break;
      }
    }
    if (pushed) continue;
    const double a = ws.value[static_cast<std::size_t>(n.left)];
    const double b = kids[1] >= 0 ? ws.value[static_cast<std::size_t>(kids[1])] : 0.0;
    const double c = kids[2] >= 0 ? ws.value[static_cast<std::size_t>(kids[2])] : 0.0;
    double v = 0.0;
    if (int64_t st = node_value(n.op, a, b, c, v); st != model_code::ok) return finish(st, t);
    if (!lp::finite(v)) return finish(26, t);
    complete(v);
  }
  r.status = model_code::ok;
  r.ok = true;
  r.value = ws.value[static_cast<std::size_t>(root)];
  r.node = -1;
  return r;
}

ScalarResult evaluate_model_expression(std::span<const ExprNode> nodes, int64_t root, int64_t n_vars,
                                       std::span<const double> point) {
  ScalarResult r;
  const ExprCheck c = validate_model_expression(nodes, root, n_vars);
  if (c.status != model_code::ok) {
    r.status = c.status;
    r.node = c.node;
    return r;
  }
  if (static_cast<int64_t>(point.size()) != n_vars) {
    r.status = model_code::point_length_is_not_n_vars;
    return r;
  }
  for (double x : point)
    if (!lp::finite(x)) {
      r.status = model_code::non_finite_point;
      return r;
    }
  EvalWorkspace ws;
  return eval_validated(nodes, root, point, ws);
}

// The arena of sum(c_i * x_i) + constant, its building paid by the caller
// (some 40 ns a coefficient).
ArenaFlat paid_linear_arena(const std::vector<double>& coefficients, double constant) {
  ArenaFlat a;
  auto refuse = [&](int64_t status) {
    ArenaFlat f;
    f.status = status;
    f.nodes = 0;
    f.root = -1;
    return f;
  };
  if (len(coefficients) > lp::kDimensionCap) return refuse(model_code::dimension_too_large);
  if (!lp::finite(constant)) return refuse(model_code::non_finite_coefficient);
  for (double c : coefficients)
    if (!lp::finite(c)) return refuse(model_code::non_finite_coefficient);
  auto push = [&](int64_t op, double value, int64_t var, int64_t left, int64_t right) {
    a.op.push_back(op);
    a.value.push_back(value);
    a.var.push_back(var);
    a.left.push_back(left);
    a.right.push_back(right);
    a.extra.push_back(-1);
    return len(a.op) - 1;
  };
  const std::size_t total = 4 * coefficients.size() + 1;
  a.op.reserve(total);
  a.value.reserve(total);
  a.var.reserve(total);
  a.left.reserve(total);
  a.right.reserve(total);
  a.extra.reserve(total);
  int64_t sum = -1;
  guard::PaidPasses paid(guard::kFormula);
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    paid.pass();
    const int64_t lit = push(0, coefficients[i], -1, -1, -1);
    const int64_t ref = push(1, 0.0, static_cast<int64_t>(i), -1, -1);
    const int64_t mul = push(4, 0.0, -1, lit, ref);
    sum = sum < 0 ? mul : push(2, 0.0, -1, sum, mul);
  }
  const int64_t k = push(0, constant, -1, -1, -1);
  a.root = sum < 0 ? k : push(2, 0.0, -1, sum, k);
  a.status = model_code::ok;
  a.nodes = len(a.op);
  return a;
}

// Builds the expression arena of the linear form sum(coefficients[i] * x_i) + constant: for each
// coefficient a literal, a reference to variable i and their product, added in index order, then
// the constant added last (the constant alone for no coefficients). More than 2^26 coefficients
// answer status 2 and a non-finite coefficient or constant 29, with no nodes and root -1. The
// building counts against the call's budget.
// Returns: an ArenaFlat: status 0 (ok) or the refusal code (codes: see the family's status table),
// nodes (4n + 1 for n coefficients), root (the index of the final sum), and the six node lists op,
// value, var, left, right, extra.
ArenaFlat linear_arena(const std::vector<double>& coefficients, double constant) {
  guard::charge(coefficients.size(), guard::kFormula);
  return paid_linear_arena(coefficients, constant);
}

// ---- Variables ------------------------------------------------------------------------

// Checks a list of variables with tol the integrality tolerance for warm starts (finite and > 0,
// else 20). Variable by variable: a non-finite lower or upper (10, even an unused one), a kind
// outside 0..2 (13), lower > upper (12), an integer variable whose bounds hold no integer (16), a
// binary variable not boxed inside [0, 1] (15), a warm start outside the present bounds or, for an
// integer or binary variable, more than tol from an integer (17). More than 2^26 variables answer
// 2.
// Returns: a VarCheck: status 0 (ok) or the first failing code (codes: see the family's status
// table), index (the failing variable, -1 when none), n_vars, and on success the counts continuous,
// integer, binary, free (no bound on either side) and warm (with a warm start).
VarCheck check_variables(const std::vector<OptVar>& vars, double tol) {
  VarCheck c;
  c.n_vars = len(vars);
  auto refuse = [&](int64_t status, int64_t index) {
    VarCheck f;
    f.status = status;
    f.index = index;
    f.n_vars = len(vars);
    return f;
  };
  if (len(vars) > lp::kDimensionCap) return refuse(model_code::dimension_too_large, -1);
  if (!lp::finite(tol) || !(tol > 0)) return refuse(model_code::invalid_policy, -1);
  for (int64_t i = 0; i < len(vars); ++i) {
    const OptVar& v = vars[static_cast<std::size_t>(i)];
    if (!lp::finite(v.lower) || !lp::finite(v.upper)) return refuse(model_code::non_finite_bound, i);
    if (v.kind < 0 || v.kind > 2) return refuse(model_code::unknown_variable_kind, i);
    if (v.has_lower) {
      if (v.has_upper && v.lower > v.upper) return refuse(model_code::lower_bound_above_upper_bound, i);
      if (v.kind == 1 && v.has_upper && std::floor(v.upper) < std::ceil(v.lower) && std::fabs(v.lower) <= 9e15 &&
          std::fabs(v.upper) <= 9e15)
        return refuse(model_code::integer_variable_range_holds_no_integer, i);
      if (v.kind == 2 && !(v.has_upper && v.lower >= 0 && v.upper <= 1)) return refuse(model_code::binary_variable_not_boxed_in_unit_interval, i);
    } else {
      if (v.kind == 2) return refuse(model_code::binary_variable_not_boxed_in_unit_interval, i);
      if (!v.has_upper) ++c.free;
    }
    if (v.has_warm) {
      if (!lp::finite(v.warm) || (v.has_lower && v.lower > v.warm) || (v.has_upper && v.warm > v.upper) ||
          (v.kind != 0 && std::fabs(v.warm - rt::round_half_away(v.warm)) > tol))
        return refuse(model_code::warm_start_outside_bounds, i);
      ++c.warm;
    }
    if (v.kind == 0) ++c.continuous;
    if (v.kind == 1) ++c.integer;
    if (v.kind == 2) ++c.binary;
  }
  c.status = model_code::ok;
  c.index = -1;
  return c;
}

// Checks the shape of flat variable lists: var_lower, var_upper, var_kind and var_flags of one
// length (1 otherwise), at most 2^26 variables (2), and every flags word in 0..7 (14; bits 1 lower
// bound, 2 upper bound, 4 warm start).
// Returns: 0 (ok) or the first failing code (codes: see the family's status table).
int64_t variables_defect_flat(const std::vector<double>& var_lower, const std::vector<double>& var_upper,
                              const std::vector<int64_t>& var_kind, const std::vector<int64_t>& var_flags) {
  const std::size_t n = var_lower.size();
  if (var_upper.size() != n || var_kind.size() != n || var_flags.size() != n) return 1;
  if (static_cast<int64_t>(n) > lp::kDimensionCap) return 2;
  for (int64_t f : var_flags)
    if (static_cast<uint64_t>(f) > 7) return 14;
  return 0;
}

std::vector<OptVar> vars_from_flat(const std::vector<double>& var_lower, const std::vector<double>& var_upper,
                                   const std::vector<int64_t>& var_kind, const std::vector<int64_t>& var_flags,
                                   const std::vector<double>& var_warm) {
  std::vector<OptVar> out;
  const std::size_t n = var_lower.size();
  if (n == 0 || var_upper.size() != n || var_kind.size() != n || var_flags.size() != n || var_warm.size() != n)
    return out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int64_t f = var_flags[i];
    out.push_back(OptVar{"x" + str_int(static_cast<int64_t>(i)), var_lower[i], var_upper[i], var_kind[i],
                         (f & 1) != 0, (f & 2) != 0, (f & 4) != 0, var_warm[i]});
  }
  return out;
}

// Checks variables given as five parallel lists (lower, upper, kind, flags, warm; flag bits 1 lower
// bound, 2 upper bound, 4 warm start): the lists' lengths (1, the warm list included), then the
// checks of `optimization.model.variables_defect_flat`, then those of
// `optimization.model.check_variables` with tol the integrality tolerance. The variables are named
// x0, x1, ...
// Returns: a VarCheck: status 0 (ok) or the first failing code (codes: see the family's status
// table), index (the failing variable, -1 when none), n_vars, and on success the counts continuous,
// integer, binary, free and warm.
VarCheck variables_validate_flat(const std::vector<double>& var_lower, const std::vector<double>& var_upper,
                                 const std::vector<int64_t>& var_kind, const std::vector<int64_t>& var_flags,
                                 const std::vector<double>& var_warm, double tol) {
  const std::size_t n = var_lower.size();
  if (var_upper.size() != n || var_kind.size() != n || var_flags.size() != n || var_warm.size() != n) {
    VarCheck c;
    c.status = model_code::parallel_arrays_length_mismatch;
    return c;
  }
  if (int64_t d = variables_defect_flat(var_lower, var_upper, var_kind, var_flags); d != 0) {
    VarCheck c;
    c.status = d;
    c.n_vars = static_cast<int64_t>(n);
    return c;
  }
  return check_variables(vars_from_flat(var_lower, var_upper, var_kind, var_flags, var_warm), tol);
}

// Moves a point into the variables' domain: each coordinate of an integer or binary variable is
// rounded half away from zero, then any coordinate outside a present bound is clamped to it, and a
// discrete coordinate clamped to a fractional bound is rounded again toward the inside. A point of
// another length (21), variables failing `optimization.model.check_variables` with tol (their code)
// or a non-finite coordinate (22) are refused.
// Returns: a PointResult: status 0 (ok) or the refusal code (codes: see the family's status table),
// n_vars, clamped and rounded (how many coordinates were clamped and rounded), and point (the
// projected point, empty on a refusal).
PointResult project_point(const std::vector<double>& point, const std::vector<OptVar>& vars, double tol) {
  PointResult r;
  if (point.size() != vars.size()) {
    r.status = model_code::point_length_is_not_n_vars;
    return r;
  }
  if (VarCheck c = check_variables(vars, tol); c.status != model_code::ok) {
    r.status = c.status;
    return r;
  }
  std::vector<double> out;
  out.reserve(point.size());
  int64_t clamped = 0, rounded = 0;
  for (std::size_t i = 0; i < point.size(); ++i) {
    const OptVar& v = vars[i];
    double x = point[i];
    if (!lp::finite(x)) {
      PointResult f;
      f.status = model_code::non_finite_point;
      return f;
    }
    const bool discrete = v.kind == 1 || v.kind == 2;
    if (discrete && std::fabs(x) <= 9e15 && x != rt::round_half_away(x)) {
      x = rt::round_half_away(x);
      ++rounded;
    }
    if (v.has_lower && v.lower > x) {
      x = v.lower;
      ++clamped;
    } else if (v.has_upper && x > v.upper) {
      x = v.upper;
      ++clamped;
    }
    if (discrete && std::fabs(x) <= 9e15 && x != rt::round_half_away(x)) {
      ++rounded;
      double w = rt::round_half_away(x);
      if (v.has_lower && w < v.lower) w = std::ceil(x);
      if (v.has_upper && v.upper < w) w = std::floor(x);
      x = w;
    }
    out.push_back(x);
  }
  r.status = model_code::ok;
  r.n_vars = len(vars);
  r.clamped = clamped;
  r.rounded = rounded;
  r.point = std::move(out);
  return r;
}

// Collects the variables' warm-start values into a point, after
// `optimization.model.check_variables` with tol; a variable without a warm start answers 17.
// Returns: a PointResult: status 0 (ok) or the refusal code (codes: see the family's status table),
// n_vars, clamped and rounded 0, and point (the warm values in variable order, empty on a refusal).
PointResult warm_start_point(const std::vector<OptVar>& vars, double tol) {
  PointResult r;
  if (VarCheck c = check_variables(vars, tol); c.status != model_code::ok) {
    r.status = c.status;
    return r;
  }
  for (const OptVar& v : vars)
    if (!v.has_warm) {
      r.status = model_code::warm_start_outside_bounds;
      return r;
    }
  r.n_vars = len(vars);
  for (const OptVar& v : vars) r.point.push_back(v.warm);
  return r;
}

// ---- Whole models -------------------------------------------------------------------------

ModelValidation model_check(const OptimizationModel& m) {
  ModelValidation v;
  v.n_vars = len(m.variables);
  v.n_constraints = len(m.constraints);
  v.objective_nodes = len(m.objective);
  for (const ModelConstraint& c : m.constraints) v.constraint_nodes += len(c.nodes);
  v.maximize = m.maximize;
  auto refuse = [&](int64_t status, int64_t variable, int64_t constraint, int64_t node, std::string message) {
    v.status = status;
    v.ok = false;
    v.variable = variable;
    v.constraint = constraint;
    v.node = node;
    v.message = std::move(message);
    return v;
  };
  if (!policy_ok(m.max_iterations, m.reserved_tol, m.feasibility_tol, m.optimality_tol, m.integrality_tol))
    return refuse(model_code::invalid_policy, -1, -1, -1, "policy is not one a solver could honour");
  const VarCheck vc = check_variables(m.variables, m.integrality_tol);
  if (vc.status != model_code::ok)
    return refuse(vc.status, vc.index, -1, -1,
                  "variable " + str_int(vc.index) + ": " + lp::model_status_name(vc.status));
  const ExprCheck oc = validate_model_expression(m.objective, m.obj_root, v.n_vars);
  if (oc.status != model_code::ok) return refuse(oc.status, -1, -1, oc.node, "objective: " + oc.message);
  if (v.n_constraints > lp::kDimensionCap)
    return refuse(model_code::dimension_too_large, -1, -1, -1, "too many constraints");
  for (int64_t k = 0; k < v.n_constraints; ++k) {
    const ModelConstraint& c = m.constraints[static_cast<std::size_t>(k)];
    if (static_cast<uint64_t>(c.sense) > 2)
      return refuse(model_code::unknown_constraint_sense, -1, k, -1, "constraint " + str_int(k) + " has sense " + str_int(c.sense));
    if (!lp::finite(c.rhs))
      return refuse(model_code::non_finite_rhs, -1, k, -1, "constraint " + str_int(k) + " has a non-finite right-hand side");
    const ExprCheck cc = validate_model_expression(c.nodes, c.root, v.n_vars);
    if (cc.status != model_code::ok) return refuse(cc.status, -1, k, cc.node, "constraint " + str_int(k) + ": " + cc.message);
  }
  v.status = model_code::ok;
  v.ok = true;
  v.integer = vc.integer;
  v.binary = vc.binary;
  return v;
}

// Validates a whole flat model: `optimization.model.flat_defect`, then the policy (20), the
// variables with the integrality tolerance (as `optimization.model.check_variables`), the objective
// expression (which must have nodes), then each constraint in order: a sense outside 0..2 (18), a
// non-finite rhs (11), its expression. Nothing is evaluated.
// Returns: a ModelValidation: status 0 (ok) or the first failing code (codes: see the family's
// status table), ok, n_vars, n_constraints, objective_nodes, constraint_nodes (all constraints),
// integer and binary (variable counts, on success), maximize, variable, constraint and node (where
// it failed, -1 when not there) and message (what failed, empty when ok).
ModelValidation model_validate(const ModelFlat& m) {
  if (int64_t d = flat_defect(m); d != 0) {
    ModelValidation v;
    v.status = d;
    v.maximize = m.maximize;
    v.message = lp::model_status_name(d);
    return v;
  }
  return model_check(model_from_flat(m));
}

// Evaluates a flat model at a point, after `optimization.model.model_validate`: the objective and
// each constraint's left-hand side, each compared with its rhs by
// `optimization.model.sense_violation` with the model's feasibility_tol. A point of another length
// (21) or an expression failing as in `optimization.model.expr_evaluate_flat` is refused.
// Returns: a ModelEvaluation: status 0 (ok) or the refusal code (codes: see the family's status
// table), ok, objective, minimization_value (negated for a maximising model), maximize, n_vars,
// n_constraints, feasible, max_violation (the largest, 0.0 when none; -1.0 on a refusal),
// worst_constraint (its index, -1 when none), violated (how many), constraint and node (where a
// refusal arose, -1 otherwise), and one entry per constraint in row_values (the lhs), violations
// and satisfied.
ModelEvaluation model_evaluate(const ModelFlat& flat, const std::vector<double>& point) {
  ModelEvaluation e;
  e.maximize = flat.maximize;
  if (int64_t d = flat_defect(flat); d != 0) {
    e.status = d;
    return e;
  }
  const OptimizationModel m = model_from_flat(flat);
  e.n_vars = len(m.variables);
  e.n_constraints = len(m.constraints);
  auto refuse = [&](int64_t status, int64_t constraint, int64_t node) {
    e.status = status;
    e.constraint = constraint;
    e.node = node;
    return e;
  };
  const ModelValidation v = model_check(m);
  if (v.status != model_code::ok) return refuse(v.status, v.constraint, v.node);
  if (len(point) != e.n_vars) return refuse(model_code::point_length_is_not_n_vars, -1, -1);
  const ScalarResult obj = evaluate_model_expression(m.objective, m.obj_root, e.n_vars, point);
  if (obj.status != model_code::ok) return refuse(obj.status, -1, obj.node);
  std::vector<double> values, violations;
  std::vector<bool> satisfied;
  const double tol = flat.feasibility_tol > 0 ? flat.feasibility_tol : 0.0;
  double worst = 0.0;
  int64_t worst_k = -1, violated = 0;
  for (int64_t k = 0; k < e.n_constraints; ++k) {
    const ModelConstraint& c = m.constraints[static_cast<std::size_t>(k)];
    const ScalarResult r = evaluate_model_expression(c.nodes, c.root, e.n_vars, point);
    if (r.status != model_code::ok) return refuse(r.status, k, r.node);
    if (!lp::finite(r.value)) return refuse(model_code::non_finite_value, k, -1);
    const double viol = sense_violation(r.value, c.sense, c.rhs, tol);
    values.push_back(r.value);
    violations.push_back(viol);
    satisfied.push_back(viol == 0.0);
    if (viol > 0) ++violated;
    if (viol > worst) {
      worst = viol;
      worst_k = k;
    }
  }
  e.status = model_code::ok;
  e.ok = true;
  e.objective = obj.value;
  e.minimization_value = flat.maximize ? -obj.value : obj.value;
  e.feasible = violated == 0;
  e.max_violation = worst;
  e.worst_constraint = worst_k;
  e.violated = violated;
  e.row_values = std::move(values);
  e.violations = std::move(violations);
  e.satisfied = std::move(satisfied);
  return e;
}

// Evaluates only the objective of a flat model at a point, after
// `optimization.model.model_validate`; refusals as in `optimization.model.expr_evaluate_flat`.
// Returns: a ScalarResult: status 0 (ok) or the refusal code (codes: see the family's status
// table), ok, value (the objective as written, not negated for maximising), node and evaluated.
ScalarResult model_objective(const ModelFlat& flat, const std::vector<double>& point) {
  ScalarResult r;
  if (int64_t d = flat_defect(flat); d != 0) {
    r.status = d;
    return r;
  }
  const OptimizationModel m = model_from_flat(flat);
  const ModelValidation v = model_check(m);
  if (v.status != model_code::ok) {
    r.status = v.status;
    r.node = v.node;
    return r;
  }
  return evaluate_model_expression(m.objective, m.obj_root, len(m.variables), point);
}

LinearModel linear_model_flat(const std::vector<double>& costs, const std::vector<double>& matrix, int64_t rows,
                              int64_t cols, const std::vector<int64_t>& senses, const std::vector<double>& rhs,
                              const std::vector<double>& var_lower, const std::vector<double>& var_upper,
                              const std::vector<int64_t>& var_kind, const std::vector<int64_t>& var_flags,
                              bool maximize) {
  LinearModel out;
  out.model = empty_model_flat(maximize);
  auto refuse = [&](int64_t status) {
    out.status = status;
    return out;
  };
  if (!lp::dense_shape_valid(matrix.size(), rows, cols)) return refuse(model_code::dense_shape_invalid);
  if (len(costs) != cols) return refuse(model_code::parallel_arrays_length_mismatch);
  if (len(rhs) != rows || len(senses) != rows) return refuse(model_code::parallel_arrays_length_mismatch);
  if (int64_t d = variables_defect_flat(var_lower, var_upper, var_kind, var_flags); d != 0) return refuse(d);
  if (len(var_lower) != cols) return refuse(model_code::parallel_arrays_length_mismatch);
  for (int64_t k = 0; k < rows; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (static_cast<uint64_t>(senses[i]) > 2) return refuse(model_code::unknown_constraint_sense);
    if (!lp::finite(rhs[i])) return refuse(model_code::non_finite_rhs);
  }
  for (double a : matrix)
    if (!lp::finite(a)) return refuse(model_code::non_finite_coefficient);
  ArenaFlat obj = paid_linear_arena(costs, 0.0);
  if (obj.status != model_code::ok) return refuse(obj.status);
  ModelFlat m = empty_model_flat(maximize);
  m.var_lower = var_lower;
  m.var_upper = var_upper;
  m.var_kind = var_kind;
  m.var_flags = var_flags;
  m.var_warm.assign(var_lower.size(), 0.0);
  m.obj_root = obj.root;
  m.obj_op = std::move(obj.op);
  m.obj_value = std::move(obj.value);
  m.obj_var = std::move(obj.var);
  m.obj_left = std::move(obj.left);
  m.obj_right = std::move(obj.right);
  m.obj_extra = std::move(obj.extra);
  m.con_start.push_back(0);
  const auto n = static_cast<std::size_t>(cols);
  for (int64_t k = 0; k < rows; ++k) {
    // A row copies its coefficients into an arena of its own: a few allocations besides its terms.
    guard::settle_paid(guard::saturating_product(n + 64, guard::kFewOps));
    const std::vector<double> row(matrix.begin() + static_cast<std::ptrdiff_t>(k * cols),
                                  matrix.begin() + static_cast<std::ptrdiff_t>(k * cols) + static_cast<std::ptrdiff_t>(n));
    ArenaFlat a = paid_linear_arena(row, 0.0);
    if (a.status != model_code::ok) return refuse(a.status);
    m.con_op.insert(m.con_op.end(), a.op.begin(), a.op.end());
    m.con_value.insert(m.con_value.end(), a.value.begin(), a.value.end());
    m.con_var.insert(m.con_var.end(), a.var.begin(), a.var.end());
    m.con_left.insert(m.con_left.end(), a.left.begin(), a.left.end());
    m.con_right.insert(m.con_right.end(), a.right.begin(), a.right.end());
    m.con_extra.insert(m.con_extra.end(), a.extra.begin(), a.extra.end());
    m.con_start.push_back(len(m.con_op));
    m.con_root.push_back(a.root);
    m.con_sense.push_back(senses[static_cast<std::size_t>(k)]);
    m.con_rhs.push_back(rhs[static_cast<std::size_t>(k)]);
  }
  const ModelValidation v = model_validate(m);
  out.n_vars = cols;
  out.n_constraints = rows;
  if (v.status != model_code::ok) return refuse(v.status);
  out.status = model_code::ok;
  out.model = std::move(m);
  return out;
}

}  // namespace vorn::lib::optimization

// ---- Library functions of optimization.model ---------------------------------------

namespace vorn::lib::optimization::model {

namespace {

using IL = std::vector<int64_t>;
using FL = std::vector<double>;

// Name of a variable kind code.
// Returns: "continuous" for 0, "integer" for 1, "binary" for 2, otherwise "unknown_kind_<kind>".
std::string var_kind_name(int64_t kind) {
  switch (kind) {
    case 0: return "continuous";
    case 1: return "integer";
    case 2: return "binary";
    default: return "unknown_kind_" + num::format_int(kind);
  }
}

// Name of a constraint sense code.
// Returns: "le" for 0 (lhs <= rhs), "eq" for 1, "ge" for 2, otherwise "unknown_sense_<sense>".
std::string constraint_sense_name(int64_t sense) {
  switch (sense) {
    case 0: return "le";
    case 1: return "eq";
    case 2: return "ge";
    default: return "unknown_sense_" + num::format_int(sense);
  }
}

// Tests bit 1 of a variable's flags word (the flags of the flat variable lists: 1 has a lower
// bound, 2 has an upper bound, 4 has a warm start). Any Int is read as its bits.
// Returns: true when the lower-bound bit is set.
bool has_lower_bound(int64_t flags) { return (flags & 1) != 0; }
// Tests bit 2 of a variable's flags word (1 lower bound, 2 upper bound, 4 warm start). Any Int is
// read as its bits.
// Returns: true when the upper-bound bit is set.
bool has_upper_bound(int64_t flags) { return (flags & 2) != 0; }
// Tests bit 4 of a variable's flags word (1 lower bound, 2 upper bound, 4 warm start). Any Int is
// read as its bits.
// Returns: true when the warm-start bit is set.
bool has_warm_start(int64_t flags) { return (flags & 4) != 0; }
// Tests whether a flags word uses only the three defined bits (1 lower bound, 2 upper bound, 4 warm
// start).
// Returns: true for 0..7.
bool var_flags_valid(int64_t flags) { return flags >= 0 && flags <= 7; }
// Tests whether an opcode is one a model expression can evaluate (the formula language's 0..38).
// Returns: true for a code in 0..38.
bool is_model_op(int64_t op) { return model_op_arity(op) >= 0; }
// Tests a value the way the model layer checks bounds, literals and points.
// Returns: true when x is finite (neither NaN nor infinite).
bool model_finite(double x) { return lp::finite(x); }

// Tests whether the closed interval [lo, hi] holds an integer, as the check of an integer
// variable's bounds does. Bounds past 9e15 in magnitude count as holding one; non-finite bounds or
// lo > hi do not.
// Returns: true when ceil(lo) <= floor(hi) (or a bound is past 9e15), false otherwise.
bool integer_in_interval(double lo, double hi) {
  if (!lp::finite(lo) || !lp::finite(hi) || !(lo <= hi)) return false;
  return std::ceil(lo) <= std::floor(hi) || std::fabs(lo) > 9.0e15 || std::fabs(hi) > 9.0e15;
}

// Converts an objective value to the minimisation form the solvers compare: negated for a
// maximising model.
// Returns: -value when maximize is true, else value.
double minimization_value(double value, bool maximize) { return maximize ? -value : value; }

// The solver policy a model gets unless told otherwise.
// Returns: an OptPolicy with max_iterations 1000, reserved_tol 0.0, feasibility_tol 1e-9,
// optimality_tol 1e-9 and integrality_tol 1e-9.
OptPolicy default_policy() { return OptPolicy{}; }

// Builds a solver policy from its five settings, without checking them
// (`optimization.model.policy_defect` does).
// Returns: an OptPolicy holding max_iterations, reserved_tol, feasibility_tol, optimality_tol and
// integrality_tol as given.
OptPolicy opt_policy_new(int64_t max_iterations, double reserved_tol, double feasibility_tol, double optimality_tol,
                         double integrality_tol) {
  return OptPolicy{max_iterations, reserved_tol, feasibility_tol, optimality_tol, integrality_tol};
}

// Builds a variable bounded on both sides, lower <= x <= upper, of the given kind (0 continuous, 1
// integer, 2 binary), with no warm start; nothing is checked here.
// Returns: an OptVar with name, lower, upper and kind as given, has_lower and has_upper true,
// has_warm false and warm 0.0.
OptVar opt_var(const std::string& name, double lower, double upper, int64_t kind) {
  return OptVar{name, lower, upper, kind, true, true, false, 0.0};
}
// Builds a variable with no bounds of the given kind (0 continuous, 1 integer, 2 binary).
// Returns: an OptVar with the name and kind, lower and upper 0.0 (unused), has_lower, has_upper and
// has_warm false, warm 0.0.
OptVar opt_var_free(const std::string& name, int64_t kind) {
  return OptVar{name, 0.0, 0.0, kind, false, false, false, 0.0};
}
// Builds a variable bounded below only, x >= lower, of the given kind (0 continuous, 1 integer, 2
// binary).
// Returns: an OptVar with the name, lower and kind, upper 0.0 (unused), has_lower true, has_upper
// and has_warm false, warm 0.0.
OptVar opt_var_lower_bounded(const std::string& name, double lower, int64_t kind) {
  return OptVar{name, lower, 0.0, kind, true, false, false, 0.0};
}
// Builds a binary variable, kind 2 boxed in [0, 1].
// Returns: an OptVar with the name, lower 0.0, upper 1.0, kind 2, has_lower and has_upper true, no
// warm start.
OptVar opt_var_binary(const std::string& name) { return OptVar{name, 0.0, 1.0, 2, true, true, false, 0.0}; }
// Builds a variable bounded on both sides with a warm-start value, of the given kind (0 continuous,
// 1 integer, 2 binary); the warm value is checked only by the variable checks.
// Returns: an OptVar with name, lower, upper, kind and warm as given, and has_lower, has_upper and
// has_warm true.
OptVar opt_var_warm(const std::string& name, double lower, double upper, int64_t kind, double warm) {
  return OptVar{name, lower, upper, kind, true, true, true, warm};
}

// Reads an expression arena from its six parallel lists and writes it back, as the model layer
// stores it; the root is carried through without being checked.
// Returns: an ArenaFlat: status 0 (ok) or the `optimization.model.arena_flat_defect` code (codes:
// see the family's status table), nodes (the node count, 0 on a defect), root as given, and the six
// lists op, value, var, left, right, extra (empty on a defect).
ArenaFlat arena_roundtrip(const IL& op, const FL& value, const IL& var, const IL& left, const IL& right,
                          const IL& extra, int64_t root) {
  if (int64_t d = arena_flat_defect(op, value, var, left, right, extra); d != 0) {
    ArenaFlat a;
    a.status = d;
    a.nodes = 0;
    a.root = root;
    return a;
  }
  const std::vector<ExprNode> nodes = arena_build(op, value, var, left, right, extra);
  return arena_to_flat(nodes, root);
}

// Validates an expression over n_vars variables given as an arena of six parallel lists (opcodes as
// in `optimization.model.model_op_arity`, children before parents, -1 for no child), without
// evaluating it. Checks in order: the lists' shape (1, 2), no nodes (3), root out of range (4), a
// negative n_vars (1), the structure (5), then node by node a non-finite literal (9), a variable
// index outside 0..n_vars-1 (8), an opcode a model cannot evaluate (6), missing or unused children
// (5, or 7 for a missing third child).
// Returns: an ExprCheck: status 0 (ok) or the first failing code (codes: see the family's status
// table), node (the failing node's index, -1 when none), nodes (the node count), root, var_refs
// (the variable references seen) and message (what failed, empty when ok).
ExprCheck expr_validate_flat(const IL& op, const FL& value, const IL& var, const IL& left, const IL& right,
                             const IL& extra, int64_t root, int64_t n_vars) {
  if (int64_t d = arena_flat_defect(op, value, var, left, right, extra); d != 0) {
    ExprCheck c;
    c.status = d;
    c.node = -1;
    c.nodes = 0;
    c.root = root;
    c.message = lp::model_status_name(d);
    return c;
  }
  return validate_model_expression(arena_build(op, value, var, left, right, extra), root, n_vars);
}

// Evaluates an arena expression at a point, the variables being the point's coordinates in order
// (so n_vars = len(point)). It first validates as `optimization.model.expr_validate_flat` does,
// refuses a non-finite coordinate (22), then evaluates from the root without recursion, only the
// nodes the root reaches; `if` takes its second child when the first is above 0, else its third,
// evaluating only the branch taken. A zero divisor or pole (23), an argument outside the function's
// domain (24), a result past what the exact kernel computes (25, such as exp above 709 or factorial
// above 170), a non-finite node value (26) or too many steps (27) stop it.
// Returns: a ScalarResult: status 0 (ok) or the refusal code (codes: see the family's status
// table), ok, value (0.0 on a refusal), node (the node that failed, -1 otherwise) and evaluated
// (the nodes evaluated).
ScalarResult expr_evaluate_flat(const IL& op, const FL& value, const IL& var, const IL& left, const IL& right,
                                const IL& extra, int64_t root, const FL& point) {
  if (int64_t d = arena_flat_defect(op, value, var, left, right, extra); d != 0) {
    ScalarResult r;
    r.status = d;
    return r;
  }
  return evaluate_model_expression(arena_build(op, value, var, left, right, extra), root,
                                   static_cast<int64_t>(point.size()), point);
}

// `optimization.model.project_point` with the variables given as five parallel lists (lower, upper,
// kind, flags, warm; flag bits 1 lower bound, 2 upper bound, 4 warm start). Lists of different
// lengths answer 1, other shape defects as `optimization.model.variables_defect_flat`.
// Returns: a PointResult: status 0 (ok) or the refusal code (codes: see the family's status table),
// n_vars, clamped, rounded, and point (the projected point, empty on a refusal).
PointResult project_point_flat(const FL& point, const FL& var_lower, const FL& var_upper, const IL& var_kind,
                               const IL& var_flags, const FL& var_warm, double tol) {
  const std::size_t n = var_lower.size();
  if (var_upper.size() != n || var_kind.size() != n || var_flags.size() != n || var_warm.size() != n) {
    PointResult r;
    r.status = model_code::parallel_arrays_length_mismatch;
    return r;
  }
  if (int64_t d = variables_defect_flat(var_lower, var_upper, var_kind, var_flags); d != 0) {
    PointResult r;
    r.status = d;
    return r;
  }
  return project_point(point, vars_from_flat(var_lower, var_upper, var_kind, var_flags, var_warm), tol);
}

// The least text of the model of rows constraints over cols variables: the
// objective's arena and each row's hold 4·cols + 1 nodes (1 for no
// variables), a node being five Ints and a value; the variables' five
// lists, the rows' four, and the scalars of the model and its wrapper.
uint64_t least_linear_model_text(uint64_t rows, uint64_t cols) {
  const auto nodes_text = [](uint64_t n) {
    return guard::saturating_sum(guard::saturating_product(5, guard::least_list_text(n, guard::kLeastIntText)),
                                 guard::least_list_text(n, guard::kLeastFloatText));
  };
  const uint64_t arena = 4 * cols + 1;
  const uint64_t vars = 3 * guard::least_list_text(cols, guard::kLeastFloatText) +
                        2 * guard::least_list_text(cols, guard::kLeastIntText);
  const uint64_t constraints = guard::least_list_text(rows + 1, guard::kLeastIntText) +
                               2 * guard::least_list_text(rows, guard::kLeastIntText) +
                               guard::least_list_text(rows, guard::kLeastFloatText);
  // maximize, obj_root, max_iterations and the four tolerances.
  const uint64_t scalars = guard::kLeastFlagText + 2 * guard::kLeastIntText + 4 * guard::kLeastFloatText;
  const uint64_t model = guard::least_record_text(
      9, 28,
      guard::saturating_sum(vars + constraints + scalars + nodes_text(arena),
                            nodes_text(guard::saturating_product(rows, arena))));
  return guard::least_record_text(11, 4, guard::saturating_sum(model, 3 * guard::kLeastIntText));
}

// Builds the flat model of a dense linear program: minimise (or maximise) costs . x subject to row
// k of matrix (flat row-major, rows x cols, length rows * cols) with senses[k] (0 <=, 1 =, 2 >=)
// rhs[k], the cols variables given as lower, upper, kind and flags lists (flag bits 1 lower bound,
// 2 upper bound, 4 warm start; warm values 0.0) under the default policy. Refusals: a shape that is
// not rows * cols (28), lists of the wrong length (1), variable list defects, a sense outside 0..2
// (18), a non-finite rhs (11) or coefficient (29), then whatever
// `optimization.model.model_validate` refuses. A model too large for one reply is refused with the
// generic failure before the lists are read.
// Returns: a LinearModel: status 0 (ok) or the refusal code (codes: see the family's status table),
// n_vars and n_constraints (cols and rows once the rows are built, else 0), and model (the
// ModelFlat, an empty one on a refusal).
LinearModel linear_model_flat_call(const FL& costs, const FL& matrix, int64_t rows, int64_t cols, const IL& senses,
                                   const FL& rhs, const FL& var_lower, const FL& var_upper, const IL& var_kind,
                                   const IL& var_flags, bool maximize) {
  // Refused before the arrays are read when the model they ask for could
  // not travel back in one reply.
  if (rows >= 0 && cols >= 0 && rows <= lp::kDimensionCap && cols <= lp::kDimensionCap)
    guard::check_result_text(least_linear_model_text(static_cast<uint64_t>(rows), static_cast<uint64_t>(cols)));
  return linear_model_flat(costs, matrix, rows, cols, senses, rhs, var_lower, var_upper, var_kind, var_flags,
                           maximize);
}

}  // namespace

const Module& module() {
  static const Module m{"optimization.model",
                        {
                            fn("model_status_name", &lp::model_status_name),
                            fn("var_kind_name", &var_kind_name),
                            fn("constraint_sense_name", &constraint_sense_name),
                            fn("has_lower_bound", &has_lower_bound),
                            fn("has_upper_bound", &has_upper_bound),
                            fn("has_warm_start", &has_warm_start),
                            fn("var_flags_valid", &var_flags_valid),
                            fn("model_op_arity", &model_op_arity),
                            fn("is_model_op", &is_model_op),
                            fn("model_finite", &model_finite),
                            fn("integer_in_interval", &integer_in_interval),
                            fn("minimization_value", &minimization_value),
                            fn("sense_violation", &sense_violation),
                            fn("default_policy", &default_policy),
                            fn("opt_policy_new", &opt_policy_new),
                            fn("policy_defect", &policy_defect),
                            fn("opt_var", &opt_var),
                            fn("opt_var_free", &opt_var_free),
                            fn("opt_var_lower_bounded", &opt_var_lower_bounded),
                            fn("opt_var_binary", &opt_var_binary),
                            fn("opt_var_warm", &opt_var_warm),
                            fn("arena_flat_defect", &arena_flat_defect),
                            fn("arena_roundtrip", &arena_roundtrip),
                            fn("linear_arena", &linear_arena),
                            fn("expr_validate_flat", &expr_validate_flat),
                            fn("expr_evaluate_flat", &expr_evaluate_flat),
                            fn("check_variables", &check_variables),
                            fn("variables_defect_flat", &variables_defect_flat),
                            fn("variables_validate_flat", &variables_validate_flat),
                            fn("project_point", &project_point),
                            fn("project_point_flat", &project_point_flat),
                            fn("warm_start_point", &warm_start_point),
                            fn("flat_defect", &flat_defect),
                            fn("model_validate", &model_validate),
                            fn("model_evaluate", &model_evaluate),
                            fn("model_objective", &model_objective),
                            fn("linear_model_flat", &linear_model_flat_call),
                        }};
  return m;
}

}  // namespace vorn::lib::optimization::model
