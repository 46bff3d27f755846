// The status codes of the LP family, which the optimisation modules and the
// optimisation-model workflow pass on: model validation and evaluation,
// linearity, linear programs, certificates and mixed-integer programs. Each
// vocabulary is one list of consecutive codes, from which both its named
// constants (status::<vocabulary>::<name>) and its name table are built.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Model validation and evaluation (0..30).
#define VORN_LP_MODEL_STATUS(X) \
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
#define VORN_LP_LIN_STATUS(X) \
  X(nonlinear_product_of_variables, 40) \
  X(division_by_a_variable, 41) \
  X(nonlinear_operator_over_a_variable, 42)

// Linear programs (60..63; their names read 0 as "optimal").
#define VORN_LP_LP_STATUS(X) \
  X(infeasible, 60) \
  X(unbounded, 61) \
  X(iteration_limit, 62) \
  X(numerical_breakdown, 63)

// Certificates and explanations (80..86).
#define VORN_LP_EXPLAIN_STATUS(X) \
  X(objective_parts_do_not_sum_to_the_objective, 80) \
  X(feasible_so_there_is_no_infeasibility_core, 81) \
  X(complementary_slackness_violated, 82) \
  X(duality_gap_between_primal_and_dual_objective, 83) \
  X(core_not_confirmed_infeasible, 84) \
  X(variable_bounds_are_not_expressed_as_rows, 85) \
  X(discrete_variable_has_no_lp_certificate, 86)

// Mixed-integer programs (100..105).
#define VORN_LP_MILP_STATUS(X) \
  X(relaxation_unbounded, 100) \
  X(node_limit, 101) \
  X(depth_limit, 102) \
  X(relaxation_failed, 103) \
  X(integral_point_infeasible_when_snapped, 104) \
  X(declared_variable_box_extends_below_zero, 105)

namespace vorn::lib::lp::status {

namespace detail {
// True when the codes run on from first without a gap.
template <std::size_t N>
constexpr bool consecutive(const std::array<int64_t, N>& codes) {
  for (std::size_t i = 1; i < N; ++i)
    if (codes[i] != codes[0] + static_cast<int64_t>(i)) return false;
  return true;
}
}  // namespace detail

// The vocabulary builders stay defined: the families built on this one make
// their own vocabularies with them.
#define VORN_STATUS_CONSTANT(name, code) inline constexpr int64_t name = code;
#define VORN_STATUS_CODE(name, code) int64_t{code},
#define VORN_STATUS_NAME(name, code) std::string_view{#name},
#define VORN_STATUS_VOCABULARY(ns, LIST)                                                   \
  namespace ns {                                                                           \
  LIST(VORN_STATUS_CONSTANT)                                                               \
  inline constexpr std::array kCodes{LIST(VORN_STATUS_CODE)};                              \
  inline constexpr std::array kNames{LIST(VORN_STATUS_NAME)};                              \
  inline constexpr int64_t kFirst = kCodes[0];                                             \
  static_assert(::vorn::lib::lp::status::detail::consecutive(kCodes),                      \
                "a status vocabulary's codes run on without gaps");                        \
  }
// A vocabulary whose codes may leave gaps: name_of finds a name.
#define VORN_STATUS_CODES(ns, LIST)                                                        \
  namespace ns {                                                                           \
  LIST(VORN_STATUS_CONSTANT)                                                               \
  inline constexpr std::array kCodes{LIST(VORN_STATUS_CODE)};                              \
  inline constexpr std::array kNames{LIST(VORN_STATUS_NAME)};                              \
  }

// The name of code in a vocabulary's tables, or an empty view.
template <std::size_t N>
constexpr std::string_view name_of(const std::array<int64_t, N>& codes, const std::array<std::string_view, N>& names,
                                   int64_t code) {
  for (std::size_t i = 0; i < N; ++i)
    if (codes[i] == code) return names[i];
  return {};
}

VORN_STATUS_VOCABULARY(model, VORN_LP_MODEL_STATUS)
VORN_STATUS_VOCABULARY(lin, VORN_LP_LIN_STATUS)
VORN_STATUS_VOCABULARY(lp, VORN_LP_LP_STATUS)
VORN_STATUS_VOCABULARY(explain, VORN_LP_EXPLAIN_STATUS)
VORN_STATUS_VOCABULARY(milp, VORN_LP_MILP_STATUS)

}  // namespace vorn::lib::lp::status

namespace vorn::lib::lp {

// Short names for the vocabularies, for code that sets and tests statuses.
namespace model_code = status::model;
namespace lin_code = status::lin;
namespace lp_code = status::lp;
namespace explain_code = status::explain;
namespace milp_code = status::milp;

// Each name function tests its own codes and hands the rest on:
// explain and milp -> lp -> model; lin -> model; model -> "unknown_status_<code>".
std::string model_status_name(int64_t code);
std::string lin_status_name(int64_t code);
std::string lp_status_name(int64_t code);
std::string explain_status_name(int64_t code);
std::string milp_status_name(int64_t code);

}  // namespace vorn::lib::lp
