// Module optimization.integer: branch and bound on dense arrays, on model
// arenas with declared variable bounds, and the 0-1 knapsack.
#include "library/lp/branch_bound.h"
#include "library/optimization/contract.h"
#include "library/optimization/linear.h"
#include "library/optimization/model.h"

namespace vorn::lib::optimization::integer {

namespace {

using IL = std::vector<int64_t>;
using FL = std::vector<double>;

lp::MILPResult status_only(int64_t status) {
  lp::MILPResult r;
  r.status = status;
  return r;
}

// Solves a mixed-integer linear program by depth-first branch and bound over LP relaxations solved by
// `optimization.linear.lp_solve`: minimise (or maximise) costs.x + objective_offset subject to rows with senses 0 <=,
// 1 =, 2 >=, every x >= 0, the matrix flat row-major rows x cols. var_kind per variable is 0 continuous, 1 integer, 2
// binary (given x <= 1); each node branches on the most fractional discrete variable, and a node whose relaxation
// bound is no better than the incumbent is pruned. Discrete values are rounded and the point checked against the
// rows. The search stops after max_nodes nodes (1 to 1,048,576, status 20 outside), at depth 1,024 or with 1,026 open
// nodes.
// Returns: a MILPResult record: status (0 optimal, 60 infeasible, 100 relaxation unbounded, 101 node limit, 102 depth
// limit, 103 relaxation failed, 104 snapped point infeasible, or a validation code; see
// `optimization.integer.milp_status_name`), feasible, optimal, search_complete, has_solution, objective (the caller's
// sense), bound_known and best_bound (bound on the optimum, caller's sense), gap_known and gap (incumbent minus
// bound, minimisation sense), root_solved, root_objective, detail_status (the LP status behind a failure), cols,
// rows, integer and binary (variable counts), nodes_explored, nodes_pruned, nodes_infeasible, integral_points,
// nodes_branched, nodes_unexplored, max_depth, lp_iterations and x (the best point, empty when none).
lp::MILPResult milp_solve_call(const FL& costs, double objective_offset, const FL& matrix, int64_t rows, int64_t cols,
                               const IL& senses, const FL& rhs, bool maximize, const IL& var_kind, int64_t max_nodes,
                               int64_t max_iterations, double feasibility_tol, double optimality_tol,
                               double integrality_tol) {
  return lp::milp_solve(costs, objective_offset, matrix, rows, cols, senses, rhs, maximize, var_kind, max_nodes,
                        max_iterations, feasibility_tol, optimality_tol, integrality_tol);
}

// Branch and bound as `optimization.integer.milp_solve` with objective offset 0.0, at most 1,000 pivots per
// relaxation and feasibility, optimality and integrality tolerances 1e-9: senses 0 <=, 1 =, 2 >=, x >= 0, var_kind 0
// continuous, 1 integer, 2 binary, at most max_nodes nodes.
// Returns: a MILPResult record as for `optimization.integer.milp_solve` (status 0 optimal, 60 infeasible, 100
// relaxation unbounded, 101 node limit, 102 depth limit, ...).
lp::MILPResult milp_solve_default(const FL& costs, const FL& matrix, int64_t rows, int64_t cols, const IL& senses,
                                  const FL& rhs, bool maximize, const IL& var_kind, int64_t max_nodes) {
  return lp::milp_solve(costs, 0.0, matrix, rows, cols, senses, rhs, maximize, var_kind, max_nodes, 1000, 1e-9, 1e-9,
                        1e-9);
}

// Branch and bound as `optimization.integer.milp_solve_default` on an LP assembled from expression arenas as
// `optimization.linear.lp_from_arenas` (con_sense 0 <=, 1 =, 2 >=), with declared variable bounds turned into rows:
// var_flags bit 1 has a lower bound, bit 2 has an upper bound (bit 4, a warm start, is ignored); var_kind 0
// continuous, 1 integer, 2 binary. Every variable needs a declared lower bound >= 0 (status 105 otherwise). The
// per-variable lists must have one entry per column, which is one past the largest variable the arenas reference, not
// n_vars (status 1 otherwise).
// Returns: a MILPResult record as for `optimization.integer.milp_solve` (rows counts the bound rows added; status 0
// optimal, 60 infeasible, 101 node limit, 105 box below zero, or an arena or validation code).
lp::MILPResult milp_from_arenas(const IL& obj_op, const FL& obj_value, const IL& obj_var, const IL& obj_left,
                                const IL& obj_right, const IL& obj_extra, int64_t obj_root, const IL& con_start,
                                const IL& con_root, const IL& con_sense, const FL& con_rhs, const IL& con_op,
                                const FL& con_value, const IL& con_var, const IL& con_left, const IL& con_right,
                                const IL& con_extra, int64_t n_vars, const IL& var_kind, const FL& var_lower,
                                const FL& var_upper, const IL& var_flags, bool maximize, int64_t max_nodes) {
  const LPMatrix lp = lp_from_arenas(ArenaLP{obj_op, obj_value, obj_var, obj_left, obj_right, obj_extra, obj_root,
                                             con_start, con_root, con_sense, con_rhs, con_op, con_value, con_var,
                                             con_left, con_right, con_extra, n_vars});
  if (lp.status != model_code::ok) return status_only(lp.status);
  const int64_t n = lp.cols;
  const int64_t m = lp.rows;
  const auto nn = static_cast<std::size_t>(n);
  if (var_kind.size() != nn || var_lower.size() != nn || var_upper.size() != nn || var_flags.size() != nn)
    return status_only(1);
  if (int64_t d = variables_defect_flat(var_lower, var_upper, var_kind, var_flags); d != 0) return status_only(d);
  IL flags_no_warm(var_flags);
  for (int64_t& f : flags_no_warm) f &= ~int64_t{4};
  const VarCheck vc = variables_validate_flat(var_lower, var_upper, var_kind, flags_no_warm, FL(nn, 0.0), 1e-9);
  if (vc.status != model_code::ok) return status_only(vc.status);
  std::vector<bool> has_lower(nn), has_upper(nn);
  int64_t k = 0;
  for (std::size_t j = 0; j < nn; ++j) {
    has_lower[j] = (var_flags[j] & 1) != 0;
    // Branch and bound gives every binary variable x <= 1 itself.
    has_upper[j] = (var_flags[j] & 2) != 0 && !(var_kind[j] == 2 && var_upper[j] >= 1);
  }
  for (std::size_t j = 0; j < nn; ++j)
    if (!has_lower[j] || var_lower[j] < 0) return status_only(105);
  for (std::size_t j = 0; j < nn; ++j) {
    if (var_lower[j] > 0) ++k;
    if (has_upper[j]) ++k;
  }
  if (n >= 1) {
    const int64_t q = n > lp::kCellCap ? 0 : lp::kCellCap / n;
    if (q - k - 2 * n < m) return status_only(2);
  }
  const lp::BoundedLP ext =
      lp::append_bound_rows(lp.matrix, m, n, lp.senses, lp.rhs, var_lower, has_lower, var_upper, has_upper);
  return lp::milp_solve(lp.costs, lp.objective_offset, ext.matrix, ext.rows, n, ext.senses, ext.rhs, maximize, var_kind,
                        max_nodes, 1000, 1e-9, 1e-9, 1e-9);
}

}  // namespace

const Module& module() {
  static const Module m{"optimization.integer",
                        {
                            fn("milp_status_name", &lp::milp_status_name),
                            fn("branch_choice", &lp::branch_choice),
                            fn("milp_solve", &milp_solve_call),
                            fn("milp_solve_default", &milp_solve_default),
                            fn("milp_from_arenas", &milp_from_arenas),
                            fn("milp_knapsack", &lp::milp_knapsack),
                        }};
  return m;
}

}  // namespace vorn::lib::optimization::integer
