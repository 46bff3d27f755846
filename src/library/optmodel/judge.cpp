// Module optmodel.judge: an objective value compared with a ground truth,
// relatively and after rounding both to whole numbers (half away from zero);
// the verdict functions first solve the formulation with the solve pipeline
// and compare only a certified value.
#include <cmath>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"
#include "library/optmodel/formulation.h"
#include "library/optmodel/contract.h"
#include "library/optmodel/solve.h"

namespace vorn::lib::optmodel::judge {

struct JudgeReport {
  int64_t status = 0;
  bool comparable = false;
  double claimed = 0.0;
  double ground_truth = 0.0;
  double abs_error = 0.0;
  double rel_error = 0.0;
  bool within_tolerance = false;
  double rounded_claimed = 0.0;
  double rounded_truth = 0.0;
  bool rounded_agree = false;
};
VORN_RECORD(JudgeReport, status, comparable, claimed, ground_truth, abs_error, rel_error, within_tolerance,
            rounded_claimed, rounded_truth, rounded_agree)

struct PlaneVerdict {
  int64_t status = 0;
  int64_t verdict = 1;
  int64_t rounded_verdict = 1;
  bool judged = false;
  bool refused = true;
  bool integer_model = false;
  int64_t solver_status = 0;
  bool compared = false;
  double objective_value = 0.0;
  double ground_truth = 0.0;
  double abs_error = 0.0;
  double rel_error = 0.0;
  bool within_tolerance = false;
  bool rounded_agree = false;
  bool feasible = false;
  int64_t core_size = 0;
  std::vector<int64_t> core_rows;
  std::vector<int64_t> core_bound_vars;
  int64_t nodes = 0;
  int64_t effort = 0;
  std::string status_name;
};
VORN_RECORD(PlaneVerdict, status, verdict, rounded_verdict, judged, refused, integer_model, solver_status, compared,
            objective_value, ground_truth, abs_error, rel_error, within_tolerance, rounded_agree, feasible,
            core_size, core_rows, core_bound_vars, nodes, effort, status_name)

namespace {

inline bool finite(double x) { return x - x == 0; }

using Floats = std::vector<double>;
using Ints = std::vector<int64_t>;

bool tolerances_valid(double rel_tol, double round_tol) {
  return finite(rel_tol) && finite(round_tol) && !(rel_tol < 0) && !(round_tol < 0);
}

// Compares a claimed objective value with a ground truth two ways: relatively, |claimed - truth| /
// max(1, |truth|) against rel_tol, and after rounding both half away from zero to whole numbers,
// |rounded claimed - rounded truth| / |rounded truth| against round_tol (a rounded truth of 0
// agrees only with a rounded claim of 0). A negative or non-finite tolerance answers 20; a
// non-finite claim or truth answers 207.
// Returns: a JudgeReport: status 0 (success) or the refusal code (codes: see the family's status
// table), comparable, claimed, ground_truth, abs_error, rel_error, within_tolerance,
// rounded_claimed, rounded_truth and rounded_agree (zeros and false on a refusal).
JudgeReport judge_objective(double claimed, double ground_truth, double rel_tol, double round_tol) {
  JudgeReport r;
  if (!tolerances_valid(rel_tol, round_tol)) {
    r.status = model_code::invalid_policy;
    return r;
  }
  if (!finite(claimed) || !finite(ground_truth)) {
    r.status = optm_code::ground_truth_not_comparable;
    return r;
  }
  r.status = model_code::ok;
  r.comparable = true;
  r.claimed = claimed;
  r.ground_truth = ground_truth;
  r.abs_error = std::fabs(claimed - ground_truth);
  r.rel_error = r.abs_error / rt::max(1.0, std::fabs(ground_truth));
  r.within_tolerance = rel_tol >= r.rel_error;
  const double rc = rt::round_half_away(claimed), rtruth = rt::round_half_away(ground_truth);
  r.rounded_claimed = rc;
  r.rounded_truth = rtruth;
  r.rounded_agree = rtruth != 0 ? round_tol >= std::fabs((rc - rtruth) / rtruth) : rc == 0;
  return r;
}

PlaneVerdict judge_refusal(int64_t status, int64_t solver_status, double ground_truth) {
  PlaneVerdict v;
  v.status = status;
  v.solver_status = solver_status;
  v.ground_truth = ground_truth;
  v.status_name = optm_status_name(status);
  return v;
}

// Solves a flat formulation with `optmodel.solve.formulation_solve_flat` (same arguments, then
// ground_truth, node_limit, max_iterations, feas_tol, opt_tol, int_tol) and judges only a certified
// optimum against the ground truth as `optmodel.judge.judge_objective` does with rel_tol and
// round_tol. A bad judge tolerance (20), a non-finite ground truth (207) or any refusal of the
// solve answers a refused verdict carrying the solve's reason.
// Returns: a PlaneVerdict: status 0 (success) or the refusal code (codes: see the family's status
// table), verdict and rounded_verdict (0 verified, 1 refused, 2 wrong, by the relative and the
// rounded test), judged, refused, integer_model, solver_status, compared, objective_value,
// ground_truth, abs_error, rel_error, within_tolerance, rounded_agree, feasible, core_size,
// core_rows and core_bound_vars (the infeasibility core, for an infeasible model), nodes, effort,
// and status_name ("optimal" when judged, else the refusal's name).
PlaneVerdict formulation_verdict_flat(int64_t n_vars, int64_t n_rows, bool maximize, const Floats& objective,
                                      double objective_constant, const Floats& matrix, const Ints& senses,
                                      const Floats& rhs, const Ints& kinds, const Floats& lower, const Floats& upper,
                                      const Ints& flags, double ground_truth, int64_t node_limit,
                                      int64_t max_iterations, double feas_tol, double opt_tol, double int_tol,
                                      double rel_tol, double round_tol) {
  if (!tolerances_valid(rel_tol, round_tol)) return judge_refusal(model_code::invalid_policy, model_code::invalid_policy, finite(ground_truth) ? ground_truth : 0.0);
  if (!finite(ground_truth)) return judge_refusal(optm_code::ground_truth_not_comparable, optm_code::ground_truth_not_comparable, 0.0);
  const FlatView f{n_vars, n_rows, objective, objective_constant, matrix, senses, rhs, kinds, lower, upper, flags};
  OptModelSolve s = solve_flat(f, maximize, node_limit, max_iterations, feas_tol, opt_tol, int_tol);
  if (!s.certified) {
    PlaneVerdict v = judge_refusal(s.status, s.solver_status, ground_truth);
    v.integer_model = s.integer_model;
    v.core_size = s.core_size;
    v.core_rows = std::move(s.core_rows);
    v.core_bound_vars = std::move(s.core_bound_vars);
    v.nodes = s.nodes;
    v.effort = s.effort;
    return v;
  }
  const JudgeReport j = judge_objective(s.objective_value, ground_truth, rel_tol, round_tol);
  if (!j.comparable) return judge_refusal(j.status, j.status, ground_truth);
  PlaneVerdict v;
  v.status = model_code::ok;
  v.verdict = j.within_tolerance ? 0 : 2;
  v.rounded_verdict = j.rounded_agree ? 0 : 2;
  v.judged = v.compared = true;
  v.refused = false;
  v.integer_model = s.integer_model;
  v.solver_status = s.solver_status;
  v.feasible = s.feasible;
  v.nodes = s.nodes;
  v.effort = s.effort;
  v.objective_value = s.objective_value;
  v.ground_truth = ground_truth;
  v.abs_error = j.abs_error;
  v.rel_error = j.rel_error;
  v.within_tolerance = j.within_tolerance;
  v.rounded_agree = j.rounded_agree;
  v.status_name = "optimal";
  return v;
}

// `optmodel.judge.formulation_verdict_flat` with max_iterations 1000, feas_tol, opt_tol and int_tol
// 1e-9, rel_tol 1e-4 and round_tol 0.05.
// Returns: a PlaneVerdict, as `optmodel.judge.formulation_verdict_flat` answers it.
PlaneVerdict formulation_verdict_default(int64_t n_vars, int64_t n_rows, bool maximize, const Floats& objective,
                                         double objective_constant, const Floats& matrix, const Ints& senses,
                                         const Floats& rhs, const Ints& kinds, const Floats& lower,
                                         const Floats& upper, const Ints& flags, double ground_truth,
                                         int64_t node_limit) {
  return formulation_verdict_flat(n_vars, n_rows, maximize, objective, objective_constant, matrix, senses, rhs, kinds,
                                  lower, upper, flags, ground_truth, node_limit, 1000, 1e-9, 1e-9, 1e-9, 1e-4, 0.05);
}

}  // namespace

const Module& module() {
  static const Module m{"optmodel.judge",
                        {
                            fn("judge_objective", &judge_objective),
                            fn("formulation_verdict_flat", &formulation_verdict_flat),
                            fn("formulation_verdict_default", &formulation_verdict_default),
                        }};
  return m;
}

}  // namespace vorn::lib::optmodel::judge
