// Module optimization.explain: LP certificates, infeasibility cores and
// objective contributions, for dense LPs and for whole models.
#include "library/lp/certificates.h"
#include "library/optimization/contract.h"
#include "library/optimization/linear.h"
#include "library/optimization/model.h"

namespace vorn::lib::optimization::explain {

namespace {

using IL = std::vector<int64_t>;
using FL = std::vector<double>;

// The certificates hold for continuous variables bounded by x >= 0 alone,
// the only bound the dense solver knows.
LPMatrix certificate_lp_from_model(const ModelFlat& model) {
  LPMatrix p;
  const ModelValidation v = model_validate(model);
  if (v.status != model_code::ok) {
    p.status = v.status;
    return p;
  }
  if (int64_t d = variables_defect_flat(model.var_lower, model.var_upper, model.var_kind, model.var_flags); d != 0) {
    p.status = d;
    p.cols = v.n_vars;
    p.rows = v.n_constraints;
    return p;
  }
  for (std::size_t j = 0; j < model.var_kind.size(); ++j) {
    int64_t status = 0;
    const int64_t kind = model.var_kind[j];
    if (kind == 1 || kind == 2)
      status = explain_code::discrete_variable_has_no_lp_certificate;
    else if (kind != 0)
      status = model_code::unknown_variable_kind;
    else if ((model.var_flags[j] & 3) != 1 || !(model.var_lower[j] == 0.0))
      status = explain_code::variable_bounds_are_not_expressed_as_rows;
    if (status != model_code::ok) {
      p.status = status;
      p.cols = v.n_vars;
      p.rows = v.n_constraints;
      return p;
    }
  }
  return lp_from_arenas(ArenaLP{model.obj_op, model.obj_value, model.obj_var, model.obj_left, model.obj_right,
                                model.obj_extra, model.obj_root, model.con_start, model.con_root, model.con_sense,
                                model.con_rhs, model.con_op, model.con_value, model.con_var, model.con_left,
                                model.con_right, model.con_extra, static_cast<int64_t>(model.var_lower.size())});
}

// Solves a dense LP as `optimization.linear.lp_solve` (senses 0 <=, 1 =, 2 >=, variables >= 0, matrix flat row-major)
// and certifies its optimum: lists the binding (tight) rows, checks complementary slackness between duals and row
// slacks and compares the primal objective without its offset to the dual objective duals.rhs. A solver failure is
// passed on as the status with empty lists.
// Returns: a BindingReport record: status (0 certified, 82 slackness violated, 83 duality gap, else the solver's
// code), ok (a solution was found), primal_objective, dual_objective, duality_gap (absolute), gap_ok, slackness_ok,
// n_cols, n_rows, n_binding, n_binding_zero_dual, worst_row and worst_product (the worst slackness violation, -1 when
// none), x, duals, row_slack, row_activity, tight, and binding_rows with their binding_duals, binding_senses and
// binding_rhs.
lp::BindingReport binding_constraints_call(const FL& costs, double objective_offset, const FL& matrix, int64_t rows,
                                           int64_t cols, const IL& senses, const FL& rhs, bool maximize,
                                           int64_t max_iterations, double feasibility_tol, double optimality_tol) {
  return lp::binding_constraints(costs, objective_offset, matrix, rows, cols, senses, rhs, maximize, max_iterations,
                                 feasibility_tol, optimality_tol);
}

// The certificate of `optimization.explain.binding_constraints` with objective offset 0.0, at most 1,000 pivots and
// both tolerances 1e-9 (senses 0 <=, 1 =, 2 >=, variables >= 0).
// Returns: a BindingReport record as for `optimization.explain.binding_constraints` (status 0 certified, 82 slackness
// violated, 83 duality gap, else the solver's code).
lp::BindingReport binding_constraints_default(const FL& costs, const FL& matrix, int64_t rows, int64_t cols,
                                              const IL& senses, const FL& rhs, bool maximize) {
  return lp::binding_constraints(costs, 0.0, matrix, rows, cols, senses, rhs, maximize, 1000, 1e-9, 1e-9);
}

// Finds a small set of constraint rows that is infeasible on its own (x >= 0 always holds) by deletion filtering:
// each row in turn is dropped for good when the rest stays infeasible, then the core is solved again and each of its
// rows left out once to confirm it is needed. Rows are senses 0 <=, 1 =, 2 >=; the matrix is flat row-major; at most
// 512 rows (status 2 beyond), so up to 2 * rows + 2 LP solves. A feasible (or unbounded) system answers status 81
// with no core.
// Returns: an InfeasibilityCore record: status (0 core found, 81 feasible, 84 core not confirmed infeasible, else a
// validation or solver code), infeasible, core_infeasible, irreducible (every core row needed, all solves
// conclusive), conclusive, n_rows, core_size, lp_solves, inconclusive_solves, system_phase1_objective and
// core_phase1_objective (the phase-1 infeasibility, -1.0 when not run), core_rows (ascending), in_core (per row),
// core_senses, core_rhs and core_row_needed (per core row).
lp::InfeasibilityCore infeasibility_core_call(const FL& matrix, int64_t rows, int64_t cols, const IL& senses,
                                              const FL& rhs, int64_t max_iterations, double feasibility_tol,
                                              double optimality_tol) {
  return lp::infeasibility_core(matrix, rows, cols, senses, rhs, max_iterations, feasibility_tol, optimality_tol);
}

// The infeasibility core of `optimization.explain.infeasibility_core` with at most 1,000 pivots per solve and both
// tolerances 1e-9 (senses 0 <=, 1 =, 2 >=, x >= 0, at most 512 rows).
// Returns: an InfeasibilityCore record as for `optimization.explain.infeasibility_core` (status 0 core found, 81 the
// rows are feasible, 84 core not confirmed).
lp::InfeasibilityCore infeasibility_core_default(const FL& matrix, int64_t rows, int64_t cols, const IL& senses,
                                                 const FL& rhs) {
  return lp::infeasibility_core(matrix, rows, cols, senses, rhs, 1000, 1e-9, 1e-9);
}

// Splits a linear objective costs.point + objective_offset at a given point into the terms costs_j * point_j and each
// term's share of their (compensated) sum, checking that offset plus the terms gives the objective to rounding. costs
// and point must have the same length (status 1); no constraint is checked.
// Returns: an ObjectiveDecomposition record: status (0, 80 when the parts do not sum to the objective, or a value
// code), ok, objective, minimised_objective (negated when maximize), maximize, objective_offset, parts_sum,
// discrepancy, parts_ok, n_terms, nonzero_terms, largest_term (index of the largest term in magnitude) and
// largest_contribution, shares_ok, point, contributions (one per variable) and shares (term / parts_sum; empty when
// the sum is 0).
lp::ObjectiveDecomposition objective_contributions_call(const FL& costs, double objective_offset, const FL& point,
                                                        bool maximize) {
  return lp::objective_contributions(costs, objective_offset, point, maximize);
}

// Solves a dense LP as `optimization.linear.lp_solve` (senses 0 <=, 1 =, 2 >=, variables >= 0) and splits its
// objective at the optimum into per-variable contributions as `optimization.explain.objective_contributions` does,
// also checking them against the solver's objective.
// Returns: an ObjectiveDecomposition record as for `optimization.explain.objective_contributions`, its point the
// optimal x (status 0, 80 when the parts do not sum to the objective, else the solver's code with empty lists).
lp::ObjectiveDecomposition optimum_contributions_call(const FL& costs, double objective_offset, const FL& matrix,
                                                      int64_t rows, int64_t cols, const IL& senses, const FL& rhs,
                                                      bool maximize, int64_t max_iterations, double feasibility_tol,
                                                      double optimality_tol) {
  return lp::optimum_contributions(costs, objective_offset, matrix, rows, cols, senses, rhs, maximize, max_iterations,
                                   feasibility_tol, optimality_tol);
}

// The optimum contributions of `optimization.explain.optimum_contributions` with objective offset 0.0, at most 1,000
// pivots and both tolerances 1e-9.
// Returns: an ObjectiveDecomposition record as for `optimization.explain.objective_contributions`, at the LP's
// optimum (status 0, 80, or the solver's code).
lp::ObjectiveDecomposition optimum_contributions_default(const FL& costs, const FL& matrix, int64_t rows, int64_t cols,
                                                         const IL& senses, const FL& rhs, bool maximize) {
  return lp::optimum_contributions(costs, 0.0, matrix, rows, cols, senses, rhs, maximize, 1000, 1e-9, 1e-9);
}

// The certificate of `optimization.explain.binding_constraints` for a whole model (a ModelFlat record, e.g. from
// `optimization.model.linear_model_flat`), solved with the model's own sense, iteration limit and tolerances. The
// model must be linear and its variables continuous with lower bound 0 and no upper bound (other bounds give status
// 85, integer or binary variables 86).
// Returns: a BindingReport record as for `optimization.explain.binding_constraints` (status 0 certified, 82, 83, 85,
// 86, or a model, linearity or solver code).
lp::BindingReport model_binding_constraints(const ModelFlat& model) {
  const LPMatrix p = certificate_lp_from_model(model);
  if (p.status != model_code::ok) return lp::binding_failure(p.status, p.cols, p.rows);
  return lp::binding_constraints(p.costs, p.objective_offset, p.matrix, p.rows, p.cols, p.senses, p.rhs, model.maximize,
                                 model.max_iterations, model.feasibility_tol, model.optimality_tol);
}

// The infeasibility core of `optimization.explain.infeasibility_core` for a whole model's constraint rows (a
// ModelFlat record), with the model's iteration limit and tolerances. The model must be linear and its variables
// continuous with lower bound 0 and no upper bound (status 85 otherwise, 86 for integer or binary variables).
// Returns: an InfeasibilityCore record as for `optimization.explain.infeasibility_core` (status 0 core found, 81
// feasible, 84, 85, 86, or a model, linearity or solver code).
lp::InfeasibilityCore model_infeasibility_core(const ModelFlat& model) {
  const LPMatrix p = certificate_lp_from_model(model);
  if (p.status != model_code::ok) {
    lp::InfeasibilityCore c;
    c.status = p.status;
    c.n_rows = p.rows;
    return c;
  }
  return lp::infeasibility_core(p.matrix, p.rows, p.cols, p.senses, p.rhs, model.max_iterations, model.feasibility_tol,
                                model.optimality_tol);
}

// The per-variable objective contributions at the optimum of a whole model (a ModelFlat record), as
// `optimization.explain.optimum_contributions`, with the model's sense, iteration limit and tolerances; the
// objective's constant is the offset. The model must be linear with continuous variables bounded only by lower bound
// 0 (status 85 otherwise, 86 for integer or binary variables).
// Returns: an ObjectiveDecomposition record as for `optimization.explain.objective_contributions` (status 0, 80, 85,
// 86, or a model, linearity or solver code).
lp::ObjectiveDecomposition model_contributions(const ModelFlat& model) {
  const LPMatrix p = certificate_lp_from_model(model);
  if (p.status != model_code::ok) return lp::decomposition_failure(p.status, model.maximize, p.cols);
  return lp::optimum_contributions(p.costs, p.objective_offset, p.matrix, p.rows, p.cols, p.senses, p.rhs,
                                   model.maximize, model.max_iterations, model.feasibility_tol, model.optimality_tol);
}

}  // namespace

const Module& module() {
  static const Module m{"optimization.explain",
                        {
                            fn("explain_status_name", &lp::explain_status_name),
                            fn("slackness_check", &lp::slackness_check),
                            fn("binding_constraints", &binding_constraints_call),
                            fn("binding_constraints_default", &binding_constraints_default),
                            fn("infeasibility_core", &infeasibility_core_call),
                            fn("infeasibility_core_default", &infeasibility_core_default),
                            fn("objective_contributions", &objective_contributions_call),
                            fn("optimum_contributions", &optimum_contributions_call),
                            fn("optimum_contributions_default", &optimum_contributions_default),
                            fn("model_binding_constraints", &model_binding_constraints),
                            fn("model_infeasibility_core", &model_infeasibility_core),
                            fn("model_contributions", &model_contributions),
                        }};
  return m;
}

}  // namespace vorn::lib::optimization::explain
