// Module optmodel.solve: a flat formulation solved, answering a certified
// solution or a refusal with its reason (see solve.h).
#include "library/optmodel/solve.h"

#include <cmath>

#include "core/error.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "library/lp/branch_bound.h"
#include "library/lp/certificates.h"
#include "library/lp/core.h"
#include "library/optmodel/contract.h"

namespace vorn::lib::optmodel {

namespace {

inline bool finite(double x) { return x - x == 0; }
inline std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }

OptModelSolve refusal(int64_t status, int64_t solver_status, bool integer_model) {
  OptModelSolve r;
  r.status = status;
  r.refused = true;
  r.integer_model = integer_model;
  r.solver_status = solver_status;
  return r;
}

struct Policy {
  double feas_tol, int_tol;
  bool integer_model;
  int64_t solver_status, n_rows_lowered, nodes, effort;
};

// The solver's point y (lowered variables) and claimed value v, mapped back,
// audited against the input formulation and its objective recomputed.
OptModelSolve certify_solution(const FlatView& f, const std::vector<double>& y, const std::vector<double>& shift,
                               double v, const Policy& p) {
  OptModelSolve refused = refusal(optm_code::refused_self_check_failed, p.solver_status, p.integer_model);
  refused.n_rows_lowered = p.n_rows_lowered;
  if (y.size() != at(f.n_vars) || shift.size() != y.size()) return refused;
  std::vector<double> x(y.size());
  for (std::size_t j = 0; j < y.size(); ++j) x[j] = y[j] + shift[j];
  const PointAudit a = point_audit(f, x, p.feas_tol, p.int_tol);
  if (a.status != model_code::ok || !a.feasible || !a.objective_finite) return refused;
  double s = std::fabs(f.objective_constant);
  for (std::size_t j = 0; j < x.size(); ++j) s += std::fabs(f.objective[j] * x[j]);
  const double r = s * kRelativeTol;
  const double base = rt::max(0.0, p.feas_tol);
  double T = finite(r) && r > 0 ? base + r : base;
  if (!finite(T) || T < 0) T = 0.0;
  if (std::fabs(a.objective_value - v) > T) return refused;

  OptModelSolve c;
  c.status = model_code::ok;
  c.certified = c.has_solution = c.feasible = c.has_bound = c.has_incumbent = true;
  c.objective_value = c.best_bound = c.incumbent_objective = v;
  c.x = std::move(x);
  c.integer_model = p.integer_model;
  c.solver_status = p.solver_status;
  c.n_rows_lowered = p.n_rows_lowered;
  c.nodes = p.nodes;
  c.effort = p.effort;
  return c;
}

// Status 202 with the infeasibility core of the lowered rows, split into
// input constraints and variable upper bounds.
OptModelSolve refuse_infeasible(const LoweredForm& l, double feas_tol, double opt_tol, int64_t max_iterations,
                                bool integer_model) {
  const lp::InfeasibilityCore core = lp::infeasibility_core(l.matrix, l.n_rows_lowered, l.n_vars, l.senses, l.rhs,
                                                            max_iterations, feas_tol, opt_tol);
  OptModelSolve r = refusal(optm_code::refused_infeasible, lp_code::infeasible, integer_model);
  r.n_rows_lowered = l.n_rows_lowered;
  r.core_confirmed = core.core_infeasible;
  r.core_minimal = core.irreducible;
  r.core_size = static_cast<int64_t>(core.core_rows.size());
  r.effort = core.lp_solves;
  for (int64_t row : core.core_rows) {
    if (row < 0 || row >= l.n_rows_lowered) continue;
    (l.row_origin[at(row)] == 0 ? r.core_rows : r.core_bound_vars).push_back(l.row_source[at(row)]);
  }
  return r;
}

// A model without lowered rows: y = 0 is optimal unless a cost (in the
// minimising sense) is negative.
OptModelSolve solve_without_rows(const FlatView& f, const LoweredForm& l, bool maximize, bool integer_model,
                                 double feas_tol, double int_tol) {
  for (int64_t j = 0; j < f.n_vars; ++j) {
    const double c = maximize ? -f.objective[at(j)] : f.objective[at(j)];
    if (c < 0) return refusal(optm_code::refused_unbounded, lp_code::unbounded, integer_model);
  }
  const PointAudit a = point_audit(f, l.shift, feas_tol, int_tol);
  if (a.status != model_code::ok || !a.feasible) return refusal(optm_code::refused_self_check_failed, model_code::ok, integer_model);
  OptModelSolve c;
  c.status = model_code::ok;
  c.certified = c.has_solution = c.feasible = c.has_bound = true;
  c.objective_value = c.best_bound = l.objective_constant;
  c.x = l.shift;
  c.integer_model = integer_model;
  return c;
}

}  // namespace

OptModelSolve solve_flat(const FlatView& f, bool maximize, int64_t node_limit, int64_t max_iterations,
                         double feas_tol, double opt_tol, double int_tol) {
  // 1. Policy.
  if (max_iterations < 1) return refusal(model_code::invalid_policy, model_code::invalid_policy, false);
  if (!finite(feas_tol) || feas_tol < 0 || !finite(opt_tol) || !(opt_tol > 0) || !finite(int_tol) ||
      !(int_tol > 0) || node_limit < 1)
    return refusal(model_code::invalid_policy, model_code::invalid_policy, false);
  // 2. Lowering.
  const LoweredForm l = lower_flat(f);
  if (!l.ok) return refusal(l.status, l.status, false);
  // 3. Route.
  bool integer_model = false;
  for (int64_t k : l.kinds)
    if (k != 0) {
      integer_model = true;
      break;
    }
  if (l.n_rows_lowered == 0) return solve_without_rows(f, l, maximize, integer_model, feas_tol, int_tol);

  const int64_t t = l.n_rows_lowered;
  if (!integer_model) {
    // 5. Continuous route.
    const lp::LPInput in{l.objective, l.objective_constant, l.matrix,  t,       l.n_vars, l.senses,
                         l.rhs,       maximize,             max_iterations, feas_tol, opt_tol};
    const lp::LPSolution s = lp::lp_solve(in);
    if (s.status == model_code::ok && s.ok) {
      const lp::SlacknessCheck sc = lp::slackness_check(s.duals, s.row_slack, s.tight, opt_tol);
      if (sc.status != model_code::ok || !sc.ok) return refusal(optm_code::refused_self_check_failed, model_code::ok, false);
      return certify_solution(f, s.x, l.shift, s.objective, {feas_tol, int_tol, false, 0, t, 0, s.iterations});
    }
    if (s.status == lp_code::iteration_limit) return refusal(optm_code::refused_search_limit, lp_code::iteration_limit, false);
    if (s.status == lp_code::unbounded) return refusal(optm_code::refused_unbounded, lp_code::unbounded, false);
    if (s.status == lp_code::infeasible) return refuse_infeasible(l, feas_tol, opt_tol, max_iterations, false);
    return refusal(optm_code::refused_uncertified, s.status, false);
  }
  // 6. Integer route.
  const lp::MILPResult r = lp::milp_solve(l.objective, l.objective_constant, l.matrix, t, l.n_vars, l.senses, l.rhs,
                                          maximize, l.kinds, node_limit, max_iterations, feas_tol, opt_tol, int_tol);
  if (r.feasible && r.optimal && r.has_solution)
    return certify_solution(f, r.x, l.shift, r.objective,
                            {feas_tol, int_tol, true, r.status, t, r.nodes_explored, r.lp_iterations});
  if (r.status == lp_code::infeasible) return refuse_infeasible(l, feas_tol, opt_tol, max_iterations, true);
  if (r.status == milp_code::node_limit || r.status == milp_code::depth_limit) {
    OptModelSolve s = refusal(optm_code::refused_search_limit, r.status, true);
    s.n_rows_lowered = t;
    s.has_bound = r.bound_known;
    s.best_bound = r.best_bound;
    s.has_incumbent = r.feasible;
    s.incumbent_objective = r.objective;
    s.nodes = r.nodes_explored;
    s.effort = r.lp_iterations;
    return s;
  }
  if (r.status == milp_code::relaxation_unbounded) return refusal(optm_code::refused_unbounded, milp_code::relaxation_unbounded, true);
  return refusal(optm_code::refused_uncertified, r.status, true);
}

namespace solve {

namespace {

using Floats = std::vector<double>;
using Ints = std::vector<int64_t>;

// Solves a flat mixed-integer formulation (the layout of
// `optmodel.formulation.formulation_check_flat`, with maximize after n_rows) and answers only a
// certified optimum: the policy is checked (node_limit and max_iterations at least 1, feas_tol >=
// 0, opt_tol and int_tol > 0, else 20), the formulation lowered as
// `optmodel.formulation.formulation_lower_flat` does, then solved by the simplex method
// (continuous) or branch and bound (any integer or binary variable); the solution is mapped back,
// audited against the input formulation and its objective recomputed before it is reported.
// Refusals: infeasible (202, with an infeasibility core), unbounded (203), iteration or node limit
// (204, with the bound and incumbent found), uncertified (205), self-check failed (206). The
// simplex work of the whole call is metered; past the budget, or with a solution too large for one
// reply, the call fails with the generic failure.
// Returns: an OptModelSolve: status 0 (success) or the refusal code (codes: see the family's status
// table), certified, refused, integer_model, solver_status (the underlying solver's code),
// has_solution, objective_value, x (the solution in input variables), n_rows_lowered, feasible,
// has_bound and best_bound, has_incumbent and incumbent_objective, core_confirmed, core_minimal,
// core_size, core_rows (input rows of the core) and core_bound_vars (variables whose upper bounds
// are in it), nodes and effort (simplex iterations or LP solves).
OptModelSolve formulation_solve_flat(int64_t n_vars, int64_t n_rows, bool maximize, const Floats& objective,
                                     double objective_constant, const Floats& matrix, const Ints& senses,
                                     const Floats& rhs, const Ints& kinds, const Floats& lower, const Floats& upper,
                                     const Ints& flags, int64_t node_limit, int64_t max_iterations, double feas_tol,
                                     double opt_tol, double int_tol) {
  const FlatView f{n_vars, n_rows, objective, objective_constant, matrix, senses, rhs, kinds, lower, upper, flags};
  OptModelSolve s = solve_flat(f, maximize, node_limit, max_iterations, feas_tol, opt_tol, int_tol);
  // The solution is as long as the request's variable lists; its text must
  // still fit one reply (the other fields take well under 1 KB).
  if (float_list_text_bytes(s.x) + 1024 > guard::kMaxReplyBytes) fail("solution cannot fit a reply");
  return s;
}

// `optmodel.solve.formulation_solve_flat` with max_iterations 1000 and feas_tol, opt_tol and
// int_tol 1e-9.
// Returns: an OptModelSolve, as `optmodel.solve.formulation_solve_flat` answers it.
OptModelSolve formulation_solve_default(int64_t n_vars, int64_t n_rows, bool maximize, const Floats& objective,
                                        double objective_constant, const Floats& matrix, const Ints& senses,
                                        const Floats& rhs, const Ints& kinds, const Floats& lower,
                                        const Floats& upper, const Ints& flags, int64_t node_limit) {
  return formulation_solve_flat(n_vars, n_rows, maximize, objective, objective_constant, matrix, senses, rhs, kinds,
                                lower, upper, flags, node_limit, 1000, 1e-9, 1e-9, 1e-9);
}

}  // namespace

const Module& module() {
  static const Module m{"optmodel.solve",
                        {
                            fn("formulation_solve_flat", &formulation_solve_flat),
                            fn("formulation_solve_default", &formulation_solve_default),
                        }};
  return m;
}

}  // namespace solve

}  // namespace vorn::lib::optmodel
