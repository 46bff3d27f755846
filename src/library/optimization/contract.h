// The status codes of the optimisation modules. Each vocabulary is one list
// of consecutive codes, from which both its named constants
// (status::<vocabulary>::<name>) and its name table are built.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

// Model validation and evaluation (0..30).
#define VORN_OPT_MODEL_STATUS(X) \
  X(ok, 0) \
  X(parallel_arrays_length_mismatch, 1) \
  X(dimension_too_large, 2) \
  X(empty_expression, 3) \
  X(root_out_of_range, 4) \
  X(expression_structure, 5) \
  X(unsupported_op, 6) \
  X(missing_third_child, 7) \
  X(variable_index_out_of_range, 8) \
  X(non_finite_literal, 9) \
  X(non_finite_bound, 10) \
  X(non_finite_rhs, 11) \
  X(lower_bound_above_upper_bound, 12) \
  X(unknown_variable_kind, 13) \
  X(unknown_variable_flag_bits, 14) \
  X(binary_variable_not_boxed_in_unit_interval, 15) \
  X(integer_variable_range_holds_no_integer, 16) \
  X(warm_start_outside_bounds, 17) \
  X(unknown_constraint_sense, 18) \
  X(constraint_pointer_array_invalid, 19) \
  X(invalid_policy, 20) \
  X(point_length_is_not_n_vars, 21) \
  X(non_finite_point, 22) \
  X(division_by_zero, 23) \
  X(argument_outside_domain, 24) \
  X(overflow, 25) \
  X(non_finite_value, 26) \
  X(evaluation_step_limit, 27) \
  X(dense_shape_invalid, 28) \
  X(non_finite_coefficient, 29) \
  X(frozen_evaluator_raised, 30)

// Linearity of a model (40..42).
#define VORN_OPT_LIN_STATUS(X) \
  X(nonlinear_product_of_variables, 40) \
  X(division_by_a_variable, 41) \
  X(nonlinear_operator_over_a_variable, 42)

// Linear programs (60..63; their names read 0 as "optimal").
#define VORN_OPT_LP_STATUS(X) \
  X(infeasible, 60) \
  X(unbounded, 61) \
  X(iteration_limit, 62) \
  X(numerical_breakdown, 63)

// Certificates and explanations (80..86).
#define VORN_OPT_EXPLAIN_STATUS(X) \
  X(objective_parts_do_not_sum_to_the_objective, 80) \
  X(feasible_so_there_is_no_infeasibility_core, 81) \
  X(complementary_slackness_violated, 82) \
  X(duality_gap_between_primal_and_dual_objective, 83) \
  X(core_not_confirmed_infeasible, 84) \
  X(variable_bounds_are_not_expressed_as_rows, 85) \
  X(discrete_variable_has_no_lp_certificate, 86)

// Mixed-integer programs (100..105).
#define VORN_OPT_MILP_STATUS(X) \
  X(relaxation_unbounded, 100) \
  X(node_limit, 101) \
  X(depth_limit, 102) \
  X(relaxation_failed, 103) \
  X(integral_point_infeasible_when_snapped, 104) \
  X(declared_variable_box_extends_below_zero, 105)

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

namespace detail {
// True when the codes run on from first without a gap.
template <std::size_t N>
constexpr bool consecutive(const std::array<int64_t, N>& codes) {
  for (std::size_t i = 1; i < N; ++i)
    if (codes[i] != codes[0] + static_cast<int64_t>(i)) return false;
  return true;
}
}  // namespace detail

#define VORN_OPT_STATUS_CONSTANT(name, code) inline constexpr int64_t name = code;
#define VORN_OPT_STATUS_CODE(name, code) int64_t{code},
#define VORN_OPT_STATUS_NAME(name, code) std::string_view{#name},
#define VORN_OPT_STATUS_VOCABULARY(ns, LIST)                                            \
  namespace ns {                                                                         \
  LIST(VORN_OPT_STATUS_CONSTANT)                                                         \
  inline constexpr std::array kCodes{LIST(VORN_OPT_STATUS_CODE)};                        \
  inline constexpr std::array kNames{LIST(VORN_OPT_STATUS_NAME)};                        \
  inline constexpr int64_t kFirst = kCodes[0];                                           \
  static_assert(detail::consecutive(kCodes), "a status vocabulary's codes run on without gaps"); \
  }
// A vocabulary whose codes may leave gaps: name_of finds a name.
#define VORN_OPT_STATUS_CODES(ns, LIST)                                  \
  namespace ns {                                                          \
  LIST(VORN_OPT_STATUS_CONSTANT)                                          \
  inline constexpr std::array kCodes{LIST(VORN_OPT_STATUS_CODE)};         \
  inline constexpr std::array kNames{LIST(VORN_OPT_STATUS_NAME)};         \
  }

// The name of code in a vocabulary's tables, or an empty view.
template <std::size_t N>
constexpr std::string_view name_of(const std::array<int64_t, N>& codes, const std::array<std::string_view, N>& names,
                                   int64_t code) {
  for (std::size_t i = 0; i < N; ++i)
    if (codes[i] == code) return names[i];
  return {};
}

VORN_OPT_STATUS_VOCABULARY(model, VORN_OPT_MODEL_STATUS)
VORN_OPT_STATUS_VOCABULARY(lin, VORN_OPT_LIN_STATUS)
VORN_OPT_STATUS_VOCABULARY(lp, VORN_OPT_LP_STATUS)
VORN_OPT_STATUS_VOCABULARY(explain, VORN_OPT_EXPLAIN_STATUS)
VORN_OPT_STATUS_VOCABULARY(milp, VORN_OPT_MILP_STATUS)
VORN_OPT_STATUS_VOCABULARY(sched, VORN_OPT_SCHED_STATUS)
VORN_OPT_STATUS_VOCABULARY(qp, VORN_OPT_QP_STATUS)
VORN_OPT_STATUS_VOCABULARY(mo, VORN_OPT_MO_STATUS)
VORN_OPT_STATUS_CODES(robust, VORN_OPT_ROBUST_STATUS)

#undef VORN_OPT_STATUS_CODES
#undef VORN_OPT_STATUS_VOCABULARY
#undef VORN_OPT_STATUS_NAME
#undef VORN_OPT_STATUS_CODE
#undef VORN_OPT_STATUS_CONSTANT

}  // namespace vorn::lib::optimization::status

namespace vorn::lib::optimization {
// Short names for the vocabularies, for code that sets and tests statuses.
namespace model_code = status::model;
namespace lin_code = status::lin;
namespace lp_code = status::lp;
namespace explain_code = status::explain;
namespace milp_code = status::milp;
namespace sched_code = status::sched;
namespace qp_code = status::qp;
namespace mo_code = status::mo;
namespace robust_code = status::robust;
}  // namespace vorn::lib::optimization
