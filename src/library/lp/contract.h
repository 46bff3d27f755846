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
  X(ok, 0)                                  /* accepted: every check passed and the call has its answer */ \
  X(parallel_arrays_length_mismatch, 1)     /* arrays that go together differ in length (a variable's bounds, */ \
                                            /* kind, flags and warm start; a row's sense and right-hand side; the */ \
                                            /* costs against the columns) */ \
  X(dimension_too_large, 2)                 /* a count of variables, rows, terms or expression nodes is past 2^26 */ \
                                            /* (67,108,864), or past the module's own smaller cap */ \
  X(empty_expression, 3)                    /* an expression has no nodes */ \
  X(root_out_of_range, 4)                   /* the expression's root index is negative or not below its node */ \
                                            /* count */ \
  X(expression_structure, 5)                /* a node breaks the arena's shape: a child not placed before its */ \
                                            /* parent, a child its operator does not take, or a missing left or */ \
                                            /* right child */ \
  X(unsupported_op, 6)                      /* a node's opcode is unknown or one a model expression cannot */ \
                                            /* evaluate */ \
  X(missing_third_child, 7)                 /* a three-operand node (a conditional, clip) has no third child */ \
  X(variable_index_out_of_range, 8)         /* a variable node's index is outside 0 .. n_vars - 1 */ \
  X(non_finite_literal, 9)                  /* a literal node holds NaN or an infinity */ \
  X(non_finite_bound, 10)                   /* a variable's lower or upper bound is NaN or an infinity (an absent */ \
                                            /* bound is a flag, not an infinity) */ \
  X(non_finite_rhs, 11)                     /* a constraint's right-hand side is NaN or an infinity */ \
  X(lower_bound_above_upper_bound, 12)      /* a variable's lower bound is above its upper bound */ \
  X(unknown_variable_kind, 13)              /* a variable kind is none of 0 continuous, 1 integer, 2 binary */ \
  X(unknown_variable_flag_bits, 14)         /* a variable's flags are past 7: a bit other than has-lower, has- */ \
                                            /* upper and has-warm-start is set */ \
  X(binary_variable_not_boxed_in_unit_interval, 15) /* a binary variable lacks a lower or an upper bound, or a */ \
                                                    /* bound lies outside [0, 1] */ \
  X(integer_variable_range_holds_no_integer, 16) /* an integer variable's bounds enclose no integer */ \
  X(warm_start_outside_bounds, 17)          /* a given warm-start value lies outside its variable's bounds */ \
  X(unknown_constraint_sense, 18)           /* a constraint sense is none of 0 (<=), 1 (=), 2 (>=) */ \
  X(constraint_pointer_array_invalid, 19)   /* the rows' start offsets do not begin at 0, decrease somewhere, or */ \
                                            /* do not end at the term count */ \
  X(invalid_policy, 20)                     /* a solver setting is refused: an iteration or node cap below 1 (or */ \
                                            /* a node cap past its ceiling), a tolerance NaN, infinite or */ \
                                            /* negative (an optimality tolerance of 0 too), or a policy no solver */ \
                                            /* could honour */ \
  X(point_length_is_not_n_vars, 21)         /* the point's length is not the model's variable count */ \
  X(non_finite_point, 22)                   /* a coordinate of the point is NaN or an infinity */ \
  X(division_by_zero, 23)                   /* evaluation divides by zero: a zero divisor or modulus, or zero */ \
                                            /* raised to a negative power */ \
  X(argument_outside_domain, 24)            /* an operator's argument is outside its domain: log of a value <= 0, */ \
                                            /* sqrt or a power of a negative, asin or acos past 1, gamma of a */ \
                                            /* value <= 0, a factorial of a non-integer, clip with its low above */ \
                                            /* its high */ \
  X(overflow, 25)                           /* a result is past what the exact kernel computes: exp of more than */ \
                                            /* 709, factorial or comb past 170, fibonacci past 92, floor, ceil, */ \
                                            /* round or mod past 9e15 */ \
  X(non_finite_value, 26)                   /* a node's value, or the expression's, came out NaN or infinite */ \
  X(evaluation_step_limit, 27)              /* evaluation took more than 8 * nodes + 16 steps */ \
  X(dense_shape_invalid, 28)                /* the flat matrix's length is not rows * cols, or a count is */ \
                                            /* negative or past 2^26 */ \
  X(non_finite_coefficient, 29)             /* a matrix entry, cost, objective constant or coefficient is NaN or */ \
                                            /* an infinity */ \
  X(frozen_evaluator_raised, 30)            /* kept for the frozen evaluator refusing an expression; no call */ \
                                            /* answers it now */

// Linearity of a model (40..42).
#define VORN_LP_LIN_STATUS(X) \
  X(nonlinear_product_of_variables, 40)     /* a product multiplies two factors that both depend on a variable */ \
  X(division_by_a_variable, 41)             /* a division's divisor depends on a variable */ \
  X(nonlinear_operator_over_a_variable, 42) /* an operator other than +, -, * by a constant and / by a constant */ \
                                            /* (exp, log, a power, ...) is applied to a term that depends on a */ \
                                            /* variable */

// Linear programs (60..63; their names read 0 as "optimal").
#define VORN_LP_LP_STATUS(X) \
  X(infeasible, 60)                         /* phase one ended with an artificial above the feasibility */ \
                                            /* tolerance: no point meets every row and bound */ \
  X(unbounded, 61)                          /* an entering column has no blocking row: the objective falls */ \
                                            /* without limit over the feasible set */ \
  X(iteration_limit, 62)                    /* the simplex reached its iteration cap, or the call's work ceiling, */ \
                                            /* before an optimal basis */ \
  X(numerical_breakdown, 63)                /* a pivot failed its numerical checks (or phase one came out */ \
                                            /* unbounded): the basis cannot be trusted */

// Certificates and explanations (80..86).
#define VORN_LP_EXPLAIN_STATUS(X) \
  X(objective_parts_do_not_sum_to_the_objective, 80) /* the objective's parts, summed, differ from the reported */ \
                                                     /* objective beyond the tolerance */ \
  X(feasible_so_there_is_no_infeasibility_core, 81) /* the rows are feasible (the LP solves or is unbounded): */ \
                                                    /* there is no infeasible core to give */ \
  X(complementary_slackness_violated, 82)   /* a row's slack and its dual are both non-zero beyond the tolerance */ \
  X(duality_gap_between_primal_and_dual_objective, 83) /* the primal and dual objectives differ beyond the */ \
                                                       /* tolerance */ \
  X(core_not_confirmed_infeasible, 84)      /* the reduced set of rows, solved again, did not come out infeasible */ \
  X(variable_bounds_are_not_expressed_as_rows, 85) /* a variable has an upper bound or a lower bound other than */ \
                                                   /* 0: the certificate needs x >= 0 with every other bound */ \
                                                   /* written as a row */ \
  X(discrete_variable_has_no_lp_certificate, 86) /* a variable is integer or binary: an LP certificate covers */ \
                                                 /* continuous models only */

// Mixed-integer programs (100..105).
#define VORN_LP_MILP_STATUS(X) \
  X(relaxation_unbounded, 100)              /* a node's LP relaxation is unbounded */ \
  X(node_limit, 101)                        /* the search explored its node cap (or reached the call's work */ \
                                            /* ceiling) with nodes still open: the best incumbent so far is */ \
                                            /* reported */ \
  X(depth_limit, 102)                       /* a node lay deeper than 1,024 branchings or the open list held */ \
                                            /* 1,026 nodes: that node was dropped unexplored */ \
  X(relaxation_failed, 103)                 /* a node's LP relaxation ended in an iteration limit or numerical */ \
                                            /* breakdown, or the objective of an integral point could not be */ \
                                            /* formed */ \
  X(integral_point_infeasible_when_snapped, 104) /* an integral relaxation point, rounded to integers, breaks a */ \
                                                 /* row beyond the tolerance */ \
  X(declared_variable_box_extends_below_zero, 105) /* a variable has no declared lower bound or one below 0: */ \
                                                   /* branch and bound needs every variable boxed at or above 0 */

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
