// The solve pipeline of the optimisation-model workflow, shared by
// optmodel.solve and optmodel.judge: policy, lowering, route (no rows,
// continuous, integer), the shared simplex or branch and bound, slackness and
// certification against the input formulation; every other outcome is a
// refusal with its reason.
//
// Invariants: a solution is reported only after it was mapped back to the
// input variables, audited against the input formulation and its objective
// recomputed; one call's simplex work, over every LP it solves (branch and
// bound nodes and the infeasibility core included), is bounded by one work
// meter, and passing it fails the call.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "library/optmodel/formulation.h"

namespace vorn::lib::optmodel {

struct OptModelSolve {
  int64_t status = 0;
  bool certified = false;
  bool refused = false;
  bool integer_model = false;
  int64_t solver_status = 0;
  bool has_solution = false;
  double objective_value = 0.0;
  std::vector<double> x;
  int64_t n_rows_lowered = 0;
  bool feasible = false;
  bool has_bound = false;
  double best_bound = 0.0;
  bool has_incumbent = false;
  double incumbent_objective = 0.0;
  bool core_confirmed = false;
  bool core_minimal = false;
  int64_t core_size = 0;
  std::vector<int64_t> core_rows;
  std::vector<int64_t> core_bound_vars;
  int64_t nodes = 0;
  int64_t effort = 0;
};
VORN_RECORD(OptModelSolve, status, certified, refused, integer_model, solver_status, has_solution, objective_value,
            x, n_rows_lowered, feasible, has_bound, best_bound, has_incumbent, incumbent_objective, core_confirmed,
            core_minimal, core_size, core_rows, core_bound_vars, nodes, effort)

OptModelSolve solve_flat(const FlatView& f, bool maximize, int64_t node_limit, int64_t max_iterations,
                         double feas_tol, double opt_tol, double int_tol);

}  // namespace vorn::lib::optmodel
