// The status codes of the optimisation modules' own programs: scheduling,
// quadratic, multi-objective and robust programs. Each vocabulary is one list
// of codes, from which both its named constants (status::<vocabulary>::<name>)
// and its name table are built. The codes of models, linearity, linear and
// mixed-integer programs and certificates are the LP family's
// (library/lp/contract.h), which every optimisation module passes on.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "library/lp/contract.h"

// Scheduling (130..139).
#define VORN_OPT_SCHED_STATUS(X) \
  X(optimal_by_lower_bound, 130) \
  X(feasible_not_proven_optimal, 131) \
  X(limit_reached_feasible_not_proven_optimal, 132) \
  X(precedence_cycle_no_schedule_exists, 133) \
  X(demand_exceeds_capacity_no_schedule_exists, 134) \
  X(audited_schedule_violates_a_constraint, 135) \
  X(internal_schedule_failed_verification, 136) \
  X(invalid_duration_demand_capacity_index_or_parameter, 137) \
  X(nothing_to_schedule, 138) \
  X(work_budget_exceeded_no_verdict, 139)

// Quadratic programs (110..117).
#define VORN_OPT_QP_STATUS(X) \
  X(objective_matrix_not_symmetric, 110) \
  X(objective_matrix_not_positive_semidefinite, 111) \
  X(infeasible, 112) \
  X(unbounded_below, 113) \
  X(iteration_limit, 114) \
  X(numerical_breakdown, 115) \
  X(found_but_not_certified_optimal, 116) \
  X(feasibility_search_failed, 117)

// Multi-objective programs (140..150).
#define VORN_OPT_MO_STATUS(X) \
  X(reference_point_not_dominated_by_every_solution, 140) \
  X(answer_failed_verification_against_input, 141) \
  X(hypervolume_not_exact_above_two_objectives, 142) \
  X(search_parameter_out_of_range, 143) \
  X(heuristic_front_not_proven_optimal, 144) \
  X(work_limit, 145) \
  X(inner_lp_neither_optimal_nor_infeasible, 146) \
  X(empty_point_set, 147) \
  X(objective_count_out_of_range, 148) \
  X(locked_objective_row_infeasible_at_previous_optimum, 149) \
  X(hypervolume_estimate_clamped_into_its_exact_bounds, 150)

// Robust and scenario programs (150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 170).
#define VORN_OPT_ROBUST_STATUS(X) \
  X(scenario_shape_rejected, 150) \
  X(confidence_level_out_of_range, 151) \
  X(invalid_scenario_dispersion, 152) \
  X(scenario_lp_did_not_solve, 153) \
  X(found_but_only_a_bound_on_the_robust_value, 154) \
  X(no_point_feasible_in_every_scenario, 155) \
  X(robust_program_unbounded, 156) \
  X(equality_rhs_differs_across_scenarios, 157) \
  X(chance_level_not_met, 158) \
  X(solution_failed_scenario_verification, 159) \
  X(scenario_sweep_exceeds_work_budget, 170)

namespace vorn::lib::optimization::status {

using ::vorn::lib::lp::status::name_of;

VORN_STATUS_VOCABULARY(sched, VORN_OPT_SCHED_STATUS)
VORN_STATUS_VOCABULARY(qp, VORN_OPT_QP_STATUS)
VORN_STATUS_VOCABULARY(mo, VORN_OPT_MO_STATUS)
VORN_STATUS_CODES(robust, VORN_OPT_ROBUST_STATUS)

}  // namespace vorn::lib::optimization::status

namespace vorn::lib::optimization {
// Short names for the vocabularies, for code that sets and tests statuses.
namespace model_code = lp::status::model;
namespace lin_code = lp::status::lin;
namespace lp_code = lp::status::lp;
namespace explain_code = lp::status::explain;
namespace milp_code = lp::status::milp;
namespace sched_code = status::sched;
namespace qp_code = status::qp;
namespace mo_code = status::mo;
namespace robust_code = status::robust;
}  // namespace vorn::lib::optimization
