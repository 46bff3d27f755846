// Module optimization.linear: the LP solver's library face, right-hand-side
// ranging, affine lowering and LP assembly from model arenas.
#include "library/optimization/linear.h"
#include "library/optimization/contract.h"

#include <cmath>

#include "core/work_meter.h"
#include "numeric/opcodes.h"
#include "core/rtmath.h"

namespace vorn::lib::optimization {

using enum numeric::Opcode;

namespace {

std::string str_int(int64_t v) { return num::format_int(v); }

// Children that the opcode's arity uses.
int children_of(const ExprNode& n, int64_t out[3]) {
  const int64_t arity = model_op_arity(n.op);
  int k = 0;
  if (arity >= 1) out[k++] = n.left;
  if (arity >= 2) out[k++] = n.right;
  if (arity >= 3) out[k++] = n.extra;
  return k;
}

}  // namespace

int64_t smallest_variable_in_subtree(std::span<const ExprNode> nodes, int64_t s) {
  const int64_t count = static_cast<int64_t>(nodes.size());
  if (s < 0 || s >= count) return -1;
  std::vector<char> seen(nodes.size(), 0);
  std::vector<int64_t> stack{s};
  seen[static_cast<std::size_t>(s)] = 1;
  int64_t best = -1;
  while (!stack.empty()) {
    const int64_t t = stack.back();
    stack.pop_back();
    const ExprNode& n = nodes[static_cast<std::size_t>(t)];
    if (n.op == op_var_ref && (best < 0 || n.var < best)) best = n.var;
    int64_t kids[3];
    const int k = children_of(n, kids);
    for (int i = 0; i < k; ++i) {
      const int64_t c = kids[i];
      if (c < 0 || c >= count || seen[static_cast<std::size_t>(c)]) continue;
      seen[static_cast<std::size_t>(c)] = 1;
      stack.push_back(c);
    }
  }
  return best;
}

int64_t max_referenced_variable(const std::vector<int64_t>& op, const std::vector<int64_t>& var) {
  const std::size_t n = op.size() < var.size() ? op.size() : var.size();
  int64_t best = -1;
  bool any = false;
  for (std::size_t i = 0; i < n; ++i)
    if (op[i] == op_var_ref && (!any || var[i] > best)) {
      best = var[i];
      any = true;
    }
  return any ? best : -1;
}

LinearForm lower_affine(std::span<const ExprNode> nodes, int64_t root, int64_t n_vars) {
  LinearForm f;
  if (n_vars < 0 || n_vars > lp::kDimensionCap) {
    f.status = model_code::dimension_too_large;
    f.message = "variable count out of range";
    return f;
  }
  // Width: one past the largest referenced variable, saturating at n_vars so
  // that a huge index is reported as out of range rather than wrapping.
  int64_t largest = -1;
  bool any = false;
  for (const ExprNode& n : nodes)
    if (n.op == op_var_ref && (!any || n.var > largest)) {
      largest = n.var;
      any = true;
    }
  const int64_t width = largest >= n_vars ? n_vars : largest + 1;
  f.width = width;
  auto refuse = [&](int64_t status, int64_t node, int64_t op, int64_t variable, std::string message) {
    f.status = status;
    f.ok = false;
    f.node = node;
    f.op = op;
    f.variable = variable;
    f.message = std::move(message);
    return f;
  };
  const ExprCheck check = validate_model_expression(nodes, root, width);
  if (check.status != model_code::ok) return refuse(check.status, check.node, -1, -1, check.message);

  const std::size_t N = nodes.size();
  std::vector<char> has_variable(N, 0);
  for (std::size_t i = 0; i < N; ++i) {
    const ExprNode& n = nodes[i];
    if (n.op == op_var_ref) {
      has_variable[i] = 1;
      continue;
    }
    int64_t kids[3];
    const int k = children_of(n, kids);
    for (int j = 0; j < k; ++j)
      if (has_variable[static_cast<std::size_t>(kids[j])]) has_variable[i] = 1;
  }
  std::vector<double> weight(N, 0.0);
  std::vector<char> marked(N, 0);
  std::vector<double> coef(static_cast<std::size_t>(width), 0.0);
  const std::vector<double> zero_point(static_cast<std::size_t>(width), 0.0);
  double constant = 0.0;
  EvalWorkspace ws;
  // The arena has passed validation with this width, so constant subtrees
  // are evaluated without validating again.
  auto constant_value = [&](int64_t k) {
    const ExprNode& n = nodes[static_cast<std::size_t>(k)];
    if (n.op == op_literal) {
      ScalarResult r;
      r.ok = true;
      r.value = n.value;
      r.evaluated = 1;
      return r;
    }
    return eval_validated(nodes, k, zero_point, ws);
  };
  weight[static_cast<std::size_t>(root)] = 1.0;
  marked[static_cast<std::size_t>(root)] = 1;
  for (int64_t i = static_cast<int64_t>(N) - 1; i >= 0; --i) {
    const auto ii = static_cast<std::size_t>(i);
    if (!marked[ii]) continue;
    const ExprNode& n = nodes[ii];
    const double w = weight[ii];
    if (!has_variable[ii]) {
      const ScalarResult r = constant_value(i);
      if (r.status != model_code::ok)
        return refuse(r.status, i, n.op, -1,
                      "constant subtree at node " + str_int(i) + " has no value: " + lp::model_status_name(r.status));
      constant = rt::fma(w, r.value, constant);
      if (!lp::finite(constant)) return refuse(model_code::non_finite_value, i, n.op, -1, "constant overflowed");
      continue;
    }
    const auto l = static_cast<std::size_t>(n.left);
    const auto rr = static_cast<std::size_t>(n.right);
    switch (n.op) {
      case op_var_ref:
        coef[static_cast<std::size_t>(n.var)] += w;
        break;
      case op_add:
        weight[l] += w;
        weight[rr] += w;
        marked[l] = marked[rr] = 1;
        break;
      case op_sub:
        weight[l] += w;
        weight[rr] -= w;
        marked[l] = marked[rr] = 1;
        break;
      case op_neg:
        weight[l] -= w;
        marked[l] = 1;
        break;
      case op_mul: {
        if (has_variable[l] && has_variable[rr])
          return refuse(lin_code::nonlinear_product_of_variables, i, op_mul, smallest_variable_in_subtree(nodes, i),
                        "node " + str_int(i) + " multiplies two subexpressions that both contain a variable");
        const int64_t k = has_variable[l] ? n.right : n.left;
        const std::size_t side = has_variable[l] ? l : rr;
        const ScalarResult r = constant_value(k);
        if (r.status != model_code::ok)
          return refuse(r.status, k, nodes[static_cast<std::size_t>(k)].op, -1,
                        "constant factor at node " + str_int(k) + " has no value");
        const double p = w * r.value;
        if (!lp::finite(p)) return refuse(model_code::non_finite_value, i, op_mul, -1, "coefficient overflowed");
        weight[side] += p;
        marked[side] = 1;
        break;
      }
      case op_div: {
        if (has_variable[rr])
          return refuse(lin_code::division_by_a_variable, i, op_div, smallest_variable_in_subtree(nodes, n.right),
                        "node " + str_int(i) + " divides by a subexpression containing a variable, which is not affine in it");
        const ScalarResult r = constant_value(n.right);
        if (r.status != model_code::ok)
          return refuse(r.status, n.right, nodes[rr].op, -1,
                        "constant divisor at node " + str_int(n.right) + " has no value");
        if (r.value == 0.0) return refuse(model_code::division_by_zero, i, op_div, -1, "node " + str_int(i) + " divides by zero");
        const double q = w / r.value;
        if (!lp::finite(q)) return refuse(model_code::non_finite_value, i, op_div, -1, "coefficient overflowed");
        weight[l] += q;
        marked[l] = 1;
        break;
      }
      default:
        return refuse(lin_code::nonlinear_operator_over_a_variable, i, n.op, smallest_variable_in_subtree(nodes, i),
                      "node " + str_int(i) + " applies " + numeric::opcode_name(n.op) + " to a subexpression containing a variable");
    }
  }
  for (int64_t j = 0; j < width; ++j)
    if (!lp::finite(coef[static_cast<std::size_t>(j)]))
      return refuse(model_code::non_finite_coefficient, -1, -1, j, "coefficient of variable " + str_int(j) + " is not finite");
  f.status = model_code::ok;
  f.ok = true;
  for (double c : coef)
    if (c != 0.0) ++f.nonzeros;
  f.constant = constant;
  f.coefficients = std::move(coef);
  return f;
}

LPMatrix lp_from_arenas(const ArenaLP& in) {
  LPMatrix out;
  auto refuse = [&](int64_t status, int64_t row, int64_t node, int64_t op, int64_t variable, std::string message) {
    out.status = status;
    out.objective_offset = 0.0;
    out.row = row;
    out.node = node;
    out.op = op;
    out.variable = variable;
    out.costs.clear();
    out.matrix.clear();
    out.senses.clear();
    out.rhs.clear();
    out.message = std::move(message);
    return out;
  };
  if (in.n_vars < 0 || in.n_vars > lp::kDimensionCap)
    return refuse(model_code::dimension_too_large, -1, -1, -1, -1, "variable count out of range");
  const int64_t a = max_referenced_variable(in.obj_op, in.obj_var);
  const int64_t c = max_referenced_variable(in.con_op, in.con_var);
  const int64_t largest = a > c ? a : c;
  // Saturate at n_vars (a huge index is then refused as out of range by the
  // validation) and never below 0 (a negative index likewise).
  int64_t n = largest >= in.n_vars ? in.n_vars : largest + 1;
  if (n < 0) n = 0;
  const int64_t m = in.con_start.size() >= 2 ? static_cast<int64_t>(in.con_start.size()) - 1 : 0;
  out.cols = n;
  out.rows = m;
  if (n >= 1 && m > lp::kCellCap / n)
    return refuse(model_code::dimension_too_large, -1, -1, -1, -1, "dense coefficient matrix would exceed the cell ceiling");

  ModelFlat flat;
  flat.var_lower.assign(static_cast<std::size_t>(n), 0.0);
  flat.var_upper.assign(static_cast<std::size_t>(n), 0.0);
  flat.var_kind.assign(static_cast<std::size_t>(n), 0);
  flat.var_flags.assign(static_cast<std::size_t>(n), 1);
  flat.var_warm.assign(static_cast<std::size_t>(n), 0.0);
  flat.maximize = false;
  flat.obj_root = in.obj_root;
  flat.obj_op = in.obj_op;
  flat.obj_value = in.obj_value;
  flat.obj_var = in.obj_var;
  flat.obj_left = in.obj_left;
  flat.obj_right = in.obj_right;
  flat.obj_extra = in.obj_extra;
  flat.con_start = in.con_start;
  flat.con_root = in.con_root;
  flat.con_sense = in.con_sense;
  flat.con_rhs = in.con_rhs;
  flat.con_op = in.con_op;
  flat.con_value = in.con_value;
  flat.con_var = in.con_var;
  flat.con_left = in.con_left;
  flat.con_right = in.con_right;
  flat.con_extra = in.con_extra;
  const ModelValidation v = model_validate(flat);
  if (v.status != model_code::ok) return refuse(v.status, v.constraint, v.node, -1, v.variable, v.message);

  const OptimizationModel model = model_from_flat(flat);
  const LinearForm obj = lower_affine(model.objective, model.obj_root, n);
  if (obj.status != model_code::ok) return refuse(obj.status, -1, obj.node, obj.op, obj.variable, "objective: " + obj.message);
  std::vector<double> matrix, rhs;
  std::vector<int64_t> senses;
  matrix.reserve(static_cast<std::size_t>(m * n));
  for (int64_t k = 0; k < m; ++k) {
    const ModelConstraint& con = model.constraints[static_cast<std::size_t>(k)];
    const LinearForm f = lower_affine(con.nodes, con.root, n);
    if (f.status != model_code::ok)
      return refuse(f.status, k, f.node, f.op, f.variable, "constraint " + str_int(k) + ": " + f.message);
    lp::append_padded_row(matrix, f.coefficients, n);
    const double b = con.rhs - f.constant;
    if (!lp::finite(b))
      return refuse(model_code::non_finite_rhs, k, -1, -1, -1,
                    "constraint " + str_int(k) + " right-hand side overflowed when its constant was moved across");
    senses.push_back(con.sense);
    rhs.push_back(b);
  }
  out.status = model_code::ok;
  lp::append_padded_row(out.costs, obj.coefficients, n);
  out.objective_offset = obj.constant;
  out.matrix = std::move(matrix);
  out.senses = std::move(senses);
  out.rhs = std::move(rhs);
  return out;
}

}  // namespace vorn::lib::optimization

// ---- Library functions of optimization.linear ---------------------------------------

namespace vorn::lib::optimization::linear {

namespace {

using IL = std::vector<int64_t>;
using FL = std::vector<double>;

struct RhsSensitivity {
  int64_t status = 0;
  bool ok = false;
  double objective = 0.0;
  int64_t rows = 0;
  std::vector<double> duals;
  std::vector<double> rhs;
  std::vector<double> rhs_lower;
  std::vector<double> rhs_upper;
  std::vector<bool> lower_finite;
  std::vector<bool> upper_finite;
  std::vector<double> row_slack;
  std::vector<bool> tight;
};
VORN_RECORD(RhsSensitivity, status, ok, objective, rows, duals, rhs, rhs_lower, rhs_upper, lower_finite,
            upper_finite, row_slack, tight)

// Solves a dense LP exactly as `optimization.linear.lp_solve` with objective offset 0.0, at most 1,000 pivots and
// both tolerances 1e-9: senses 0 <=, 1 =, 2 >=, every variable >= 0, the matrix flat row-major rows x cols.
// Returns: an LPSolution record as for `optimization.linear.lp_solve` (status 0 optimal, 60 infeasible, 61 unbounded,
// 62 iteration limit; duals per row are the change of the objective per unit increase of that row's rhs).
lp::LPSolution lp_solve_default(const FL& costs, const FL& matrix, int64_t rows, int64_t cols, const IL& senses,
                                const FL& rhs, bool maximize) {
  return lp::lp_solve(costs, 0.0, matrix, rows, cols, senses, rhs, maximize, 1000, 1e-9, 1e-9);
}

// Solves a dense LP as `optimization.linear.lp_solve` (senses 0 <=, 1 =, 2 >=, variables >= 0) and, when it is
// optimal, ranges each right-hand side: the interval of values for that row's rhs, the others held, over which the
// optimal basis stays feasible (so the duals keep their values). A row whose artificial variable stays basic (a
// redundant equality) is fixed at its own rhs.
// Returns: an RhsSensitivity record: status (0 optimal, else the solver or validation code), ok, objective, rows,
// duals, rhs (as given), rhs_lower and rhs_upper (each row's range; an end without a limit holds the row's own rhs),
// lower_finite and upper_finite (whether that end is a real limit), row_slack and tight; the lists are empty unless
// status is 0.
RhsSensitivity lp_rhs_ranges(const FL& costs, double objective_offset, const FL& matrix, int64_t rows, int64_t cols,
                             const IL& senses, const FL& rhs, bool maximize, int64_t max_iterations,
                             double feasibility_tol, double optimality_tol) {
  RhsSensitivity out;
  const lp::LPInput in{costs, objective_offset, matrix, rows, cols, senses, rhs, maximize, max_iterations,
                       feasibility_tol, optimality_tol};
  if (int64_t v = lp::lp_validate(costs, objective_offset, matrix, rows, cols, senses, rhs, max_iterations,
                                  feasibility_tol, optimality_tol);
      v != 0) {
    out.status = v;
    return out;
  }
  // The LP's caps admit the solve and the ranging after it.
  guard::Admitted admitted(guard::AtCeiling::stop);
  const lp::TableauState s = lp::two_phase_simplex(in);
  const lp::LPSolution sol = lp::lp_solution_from_tableau(s, in);
  out.rows = rows;
  if (sol.status != model_code::ok) {
    out.status = sol.status;
    return out;
  }
  const int64_t m = rows;
  const int64_t R = s.rhs_column;
  for (int64_t i = 0; i < m; ++i) {
    const double b = rhs[static_cast<std::size_t>(i)];
    bool fixed = false, has_lo = false, has_hi = false;
    double lo = 0.0, hi = 0.0;
    for (int64_t r = 0; r < m; ++r) {
      const double v = s.cell(r, s.artificial_base + i);
      const bool pinned = s.basis[static_cast<std::size_t>(r)] >= s.artificial_base;
      if (pinned) {
        if (std::fabs(v) > 1e-11) fixed = true;
        continue;
      }
      const double ratio = -s.cell(r, R) / v;
      if (v > 1e-11) {
        if (!has_lo || ratio > lo) lo = ratio;
        has_lo = true;
      } else if (v < -1e-11) {
        if (!has_hi || ratio < hi) hi = ratio;
        has_hi = true;
      }
    }
    if (fixed) {
      out.rhs_lower.push_back(b);
      out.rhs_upper.push_back(b);
      out.lower_finite.push_back(true);
      out.upper_finite.push_back(true);
      continue;
    }
    if (s.row_sign[static_cast<std::size_t>(i)] == -1.0) {
      const double nlo = -hi, nhi = -lo;
      const bool nhas_lo = has_hi, nhas_hi = has_lo;
      lo = nlo;
      hi = nhi;
      has_lo = nhas_lo;
      has_hi = nhas_hi;
    }
    out.rhs_lower.push_back(has_lo ? b + lo : b);
    out.rhs_upper.push_back(has_hi ? b + hi : b);
    out.lower_finite.push_back(has_lo);
    out.upper_finite.push_back(has_hi);
  }
  out.status = model_code::ok;
  out.ok = true;
  out.objective = sol.objective;
  out.duals = sol.duals;
  out.rhs = rhs;
  out.row_slack = sol.row_slack;
  out.tight = sol.tight;
  return out;
}

// Lowers one expression arena to an affine form: coefficient per variable plus a constant. The arena is six parallel
// lists (op, value, var, left, right, extra; -1 for no child), children before parents, opcodes as in
// `optimization.model` (0 literal, 1 variable, 2 add, 3 sub, 4 mul, 5 div, 6 neg); root is the top node. Subtrees
// without a variable are folded to constants; a product of two variable subtrees is refused with status 40, division
// by one with 41, any other operator over a variable with 42, division by a constant zero with 23. The width is one
// past the largest variable referenced, capped at n_vars (a larger index is then refused as out of range, status 8).
// Returns: a LinearForm record: status (0 or the failing code, named by `optimization.linear.lin_status_name`), ok,
// width (number of coefficients), nonzeros, constant, node, op and variable (where the refusal was met, else -1),
// coefficients (one per variable 0..width-1; empty on failure) and message (empty on success, else why).
LinearForm linear_extract_flat(const IL& op, const FL& value, const IL& var, const IL& left, const IL& right,
                               const IL& extra, int64_t root, int64_t n_vars) {
  if (int64_t d = arena_flat_defect(op, value, var, left, right, extra); d != 0) {
    LinearForm f;
    f.status = d;
    f.width = n_vars;
    f.message = lp::model_status_name(d);
    return f;
  }
  return lower_affine(arena_build(op, value, var, left, right, extra), root, n_vars);
}

// Assembles a dense LP in the argument form of `optimization.linear.lp_solve` from an objective arena and a
// constraint arena (each six parallel lists op, value, var, left, right, extra, as in
// `optimization.linear.linear_extract_flat`). Constraint k is the node slice con_start[k]..con_start[k+1]-1 with root
// con_root[k] and child indices counted from the slice's first node; con_sense is 0 <=, 1 =, 2 >=. Each expression is
// lowered to an affine form and its constant moved to the right-hand side; the column count is one past the largest
// variable referenced (capped at n_vars), not n_vars. Non-affine expressions and invalid arenas are refused with a
// status.
// Returns: an LPMatrix record: status (0 or the failing code, named by `optimization.linear.lin_status_name`), cols,
// rows, objective_offset (the objective's constant), row, node, op and variable (where a refusal was met, else -1),
// costs, matrix (flat row-major rows x cols), senses, rhs (constants moved across) and message (empty on success);
// the lists are empty on failure.
LPMatrix lp_from_arenas_call(const IL& obj_op, const FL& obj_value, const IL& obj_var, const IL& obj_left,
                             const IL& obj_right, const IL& obj_extra, int64_t obj_root, const IL& con_start,
                             const IL& con_root, const IL& con_sense, const FL& con_rhs, const IL& con_op,
                             const FL& con_value, const IL& con_var, const IL& con_left, const IL& con_right,
                             const IL& con_extra, int64_t n_vars) {
  return lp_from_arenas(ArenaLP{obj_op, obj_value, obj_var, obj_left, obj_right, obj_extra, obj_root, con_start,
                                con_root, con_sense, con_rhs, con_op, con_value, con_var, con_left, con_right,
                                con_extra, n_vars});
}

// Solves the linear program min (or max) costs.x + objective_offset subject to one constraint row per entry of senses
// (0 for <=, 1 for =, 2 for >=, against rhs) with every variable x >= 0 and no upper bound (a bound must be written
// as a row), by the two-phase primal simplex method on a dense tableau. The matrix is flat row-major, rows x cols;
// pricing takes the most negative reduced cost and switches to Bland's rule when the objective stalls. Bad shapes,
// non-finite entries, a sense outside 0-2, max_iterations < 1 or tolerances out of range come back as a status, never
// an error.
// Returns: an LPSolution record: status (0 optimal, 60 infeasible, 61 unbounded, 62 iteration limit, 63 numerical
// breakdown, or a validation code; see `optimization.linear.lp_status_name`), ok, objective (costs.x + offset, not
// negated when maximizing), cols, rows, iterations, phase1_iterations, degenerate_pivots, bland_used,
// phase1_objective (-1.0 when phase 1 did not finish), unbounded_column (the variable that grows without bound under
// status 61, else -1), x, duals (per row, the rate of change of the objective as stated per unit increase of that
// row's rhs, so positive for a <= row that limits a maximum), reduced_costs (costs_j minus column j dotted with
// duals), row_activity, row_slack (abs(rhs - activity)), tight (per row) and basis (basic tableau column per row:
// variables 0..cols-1, then slack columns); the lists are empty unless status is 0.
lp::LPSolution lp_solve_call(const FL& costs, double objective_offset, const FL& matrix, int64_t rows, int64_t cols,
                             const IL& senses, const FL& rhs, bool maximize, int64_t max_iterations,
                             double feasibility_tol, double optimality_tol) {
  return lp::lp_solve(costs, objective_offset, matrix, rows, cols, senses, rhs, maximize, max_iterations,
                      feasibility_tol, optimality_tol);
}

}  // namespace

const Module& module() {
  static const Module m{"optimization.linear",
                        {
                            fn("lin_status_name", &lp::lin_status_name),
                            fn("lp_status_name", &lp::lp_status_name),
                            fn("linear_extract_flat", &linear_extract_flat),
                            fn("linear_form_value", &lp::linear_form_value),
                            fn("lp_dual_objective", &lp::lp_dual_objective),
                            fn("lp_solve", &lp_solve_call),
                            fn("lp_solve_default", &lp_solve_default),
                            fn("lp_rhs_ranges", &lp_rhs_ranges),
                            fn("lp_from_arenas", &lp_from_arenas_call),
                        }};
  return m;
}

}  // namespace vorn::lib::optimization::linear
