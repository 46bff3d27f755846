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

lp::BindingReport binding_constraints_call(const FL& costs, double objective_offset, const FL& matrix, int64_t rows,
                                           int64_t cols, const IL& senses, const FL& rhs, bool maximize,
                                           int64_t max_iterations, double feasibility_tol, double optimality_tol) {
  return lp::binding_constraints(costs, objective_offset, matrix, rows, cols, senses, rhs, maximize, max_iterations,
                                 feasibility_tol, optimality_tol);
}

lp::BindingReport binding_constraints_default(const FL& costs, const FL& matrix, int64_t rows, int64_t cols,
                                              const IL& senses, const FL& rhs, bool maximize) {
  return lp::binding_constraints(costs, 0.0, matrix, rows, cols, senses, rhs, maximize, 1000, 1e-9, 1e-9);
}

lp::InfeasibilityCore infeasibility_core_call(const FL& matrix, int64_t rows, int64_t cols, const IL& senses,
                                              const FL& rhs, int64_t max_iterations, double feasibility_tol,
                                              double optimality_tol) {
  return lp::infeasibility_core(matrix, rows, cols, senses, rhs, max_iterations, feasibility_tol, optimality_tol);
}

lp::InfeasibilityCore infeasibility_core_default(const FL& matrix, int64_t rows, int64_t cols, const IL& senses,
                                                 const FL& rhs) {
  return lp::infeasibility_core(matrix, rows, cols, senses, rhs, 1000, 1e-9, 1e-9);
}

lp::ObjectiveDecomposition objective_contributions_call(const FL& costs, double objective_offset, const FL& point,
                                                        bool maximize) {
  return lp::objective_contributions(costs, objective_offset, point, maximize);
}

lp::ObjectiveDecomposition optimum_contributions_call(const FL& costs, double objective_offset, const FL& matrix,
                                                      int64_t rows, int64_t cols, const IL& senses, const FL& rhs,
                                                      bool maximize, int64_t max_iterations, double feasibility_tol,
                                                      double optimality_tol) {
  return lp::optimum_contributions(costs, objective_offset, matrix, rows, cols, senses, rhs, maximize, max_iterations,
                                   feasibility_tol, optimality_tol);
}

lp::ObjectiveDecomposition optimum_contributions_default(const FL& costs, const FL& matrix, int64_t rows, int64_t cols,
                                                         const IL& senses, const FL& rhs, bool maximize) {
  return lp::optimum_contributions(costs, 0.0, matrix, rows, cols, senses, rhs, maximize, 1000, 1e-9, 1e-9);
}

lp::BindingReport model_binding_constraints(const ModelFlat& model) {
  const LPMatrix p = certificate_lp_from_model(model);
  if (p.status != model_code::ok) return lp::binding_failure(p.status, p.cols, p.rows);
  return lp::binding_constraints(p.costs, p.objective_offset, p.matrix, p.rows, p.cols, p.senses, p.rhs, model.maximize,
                                 model.max_iterations, model.feasibility_tol, model.optimality_tol);
}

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
