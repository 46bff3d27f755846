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
  X(optimal_by_lower_bound, 130)            /* the schedule's makespan equals a proven lower bound: it is optimal */ \
  X(feasible_not_proven_optimal, 131)       /* the schedule passed its audit, but its makespan is above the best */ \
                                            /* lower bound found */ \
  X(limit_reached_feasible_not_proven_optimal, 132) /* the search stopped at its iteration or pass cap or the */ \
                                                    /* work budget: the best audited schedule is reported, not */ \
                                                    /* proven optimal */ \
  X(precedence_cycle_no_schedule_exists, 133) /* the precedence arcs (or a job's machine order) form a cycle: no */ \
                                              /* schedule exists */ \
  X(demand_exceeds_capacity_no_schedule_exists, 134) /* an activity demands more of a resource than its capacity: */ \
                                                     /* no schedule exists */ \
  X(audited_schedule_violates_a_constraint, 135) /* the schedule given for audit overlaps two operations on a */ \
                                                 /* machine, breaks a precedence, or exceeds a capacity */ \
  X(internal_schedule_failed_verification, 136) /* the schedule built failed its own audit (or a resource of */ \
                                                /* capacity 0 is needed); nothing is reported */ \
  X(invalid_duration_demand_capacity_index_or_parameter, 137) /* a duration, demand or capacity is negative or */ \
                                                              /* not finite, their sum overflows, a machine or */ \
                                                              /* activity index is out of range, or a search */ \
                                                              /* parameter is refused */ \
  X(nothing_to_schedule, 138)               /* there are no jobs, operations, machines or activities (a count is */ \
                                            /* 0 or below), or the resource count is negative */ \
  X(work_budget_exceeded_no_verdict, 139)   /* the work the instance needs, or the audit, is past the call's work */ \
                                            /* budget: no schedule and no verdict */

// Quadratic programs (110..117).
#define VORN_OPT_QP_STATUS(X) \
  X(objective_matrix_not_symmetric, 110)    /* Q differs from its transpose beyond (n + 1) * 2^-42 relative, for */ \
                                            /* some pair */ \
  X(objective_matrix_not_positive_semidefinite, 111) /* the LDL^T factorisation of (Q + Q^T)/2 meets a negative */ \
                                                     /* pivot: the objective is not convex */ \
  X(infeasible, 112)                        /* phase one proved that no point meets the rows and the bounds (or, */ \
                                            /* with no variables, a row rejects 0) */ \
  X(unbounded_below, 113)                   /* along a feasible ray of zero curvature the objective falls */ \
                                            /* without limit */ \
  X(iteration_limit, 114)                   /* the active-set search hit its iteration cap: the point is feasible */ \
                                            /* and its objective an upper bound, with the gap reported */ \
  X(numerical_breakdown, 115)               /* a step or pivot failed its numerical checks, phase one returned a */ \
                                            /* non-finite point, the final iterate breaks the rows, or the */ \
                                            /* linearisation bound could not be formed */ \
  X(found_but_not_certified_optimal, 116)   /* a feasible point was found but the KKT check and the independent */ \
                                            /* linearisation bound do not both certify it */ \
  X(feasibility_search_failed, 117)         /* phase one neither found a feasible point nor proved there is none */ \
                                            /* (its LP stopped at a limit or broke down) */

// Multi-objective programs (140..150).
#define VORN_OPT_MO_STATUS(X) \
  X(reference_point_not_dominated_by_every_solution, 140) /* a point is worse than the reference point in some */ \
                                                          /* objective: the hypervolume is measured from a */ \
                                                          /* reference every point must dominate */ \
  X(answer_failed_verification_against_input, 141) /* the answer, checked against the input, does not hold: a */ \
                                                   /* point out of its bounds, a rank or selection that does not */ \
                                                   /* follow from the values, a front that is not one front */ \
  X(hypervolume_not_exact_above_two_objectives, 142) /* more than two objectives: the hypervolume is a sampled */ \
                                                     /* estimate with an error bound, not exact */ \
  X(search_parameter_out_of_range, 143)     /* a search setting is refused: a count or sample number negative or */ \
                                            /* past 4,194,304, population size, generations, tournament or */ \
                                            /* probabilities outside their ranges, a negative slack or an */ \
                                            /* iteration cap below 1 */ \
  X(heuristic_front_not_proven_optimal, 144) /* the evolutionary search's front is verified non-dominated among */ \
                                             /* its own points, not proven Pareto-optimal */ \
  X(work_limit, 145)                        /* the points times objectives or the generations past the call's */ \
                                            /* work budget (2^27 cells), or the ceiling was reached mid-search */ \
  X(inner_lp_neither_optimal_nor_infeasible, 146) /* an inner LP of the lexicographic or epsilon-constraint solve */ \
                                                  /* stopped at a limit or broke down */ \
  X(empty_point_set, 147)                   /* no points were given */ \
  X(objective_count_out_of_range, 148)      /* the objective count is below 1 or past 64 */ \
  X(locked_objective_row_infeasible_at_previous_optimum, 149) /* fixing an earlier objective at its optimum left */ \
                                                              /* the next stage infeasible (within the relative */ \
                                                              /* slack) */ \
  X(hypervolume_estimate_clamped_into_its_exact_bounds, 150) /* the sampled hypervolume fell outside its exact */ \
                                                             /* lower and upper bounds and was moved into them */

// Robust and scenario programs (150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 170).
#define VORN_OPT_ROBUST_STATUS(X) \
  X(scenario_shape_rejected, 150)           /* the scenario count is below 1 or past 2^23, scenarios times rows */ \
                                            /* past 2^24 values, or a scenario array's length is not scenarios * */ \
                                            /* rows */ \
  X(confidence_level_out_of_range, 151)     /* the confidence (or chance) level is not in (0, 1] */ \
  X(invalid_scenario_dispersion, 152)       /* a dispersion value is negative or not finite */ \
  X(scenario_lp_did_not_solve, 153)         /* a scenario's LP ended other than optimal (infeasible, unbounded or */ \
                                            /* at a limit): the first failure is reported */ \
  X(found_but_only_a_bound_on_the_robust_value, 154) /* every scenario solved: the worst, best and mean */ \
                                                     /* objectives bound the robust value, which is not itself */ \
                                                     /* solved for */ \
  X(no_point_feasible_in_every_scenario, 155) /* the robust counterpart (each row at its worst scenario) is */ \
                                              /* infeasible */ \
  X(robust_program_unbounded, 156)          /* the robust counterpart is unbounded */ \
  X(equality_rhs_differs_across_scenarios, 157) /* an equality row's right-hand side differs between scenarios: */ \
                                                /* no point can meet them all */ \
  X(chance_level_not_met, 158)              /* a row, or all rows jointly, is met in fewer scenarios than the */ \
                                            /* confidence level asks */ \
  X(solution_failed_scenario_verification, 159) /* the solution, checked against each scenario, breaks a row */ \
                                                /* beyond the tolerance */ \
  X(scenario_sweep_exceeds_work_budget, 170) /* scenarios times (rows + 1) is past the call's work budget */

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
