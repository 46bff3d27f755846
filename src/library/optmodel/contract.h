// The workflow family's own status codes (200..207), on top of the LP
// family's codes (library/lp/contract.h) it passes on. One list gives the
// named constants (optm_code::<name>) and the name table.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "library/lp/contract.h"

#define VORN_OPTM_STATUS(X)                               \
  X(free_variable_unsupported_declare_a_lower_bound, 200) /* a variable has no lower bound: the workflow solves */ \
                                                          /* over x >= lower only, so each variable needs one */ \
  X(discrete_variable_lower_bound_not_integral, 201) /* an integer or binary variable's lower bound is not an */ \
                                                     /* integer */ \
  X(refused_infeasible, 202)                /* the solver found the model infeasible: no answer is given, the */ \
                                            /* refusal carries an infeasible core of the rows */ \
  X(refused_unbounded, 203)                 /* the model, or its relaxation, is unbounded: no answer is given */ \
  X(refused_search_limit, 204)              /* the simplex hit its iteration cap, or branch and bound its node or */ \
                                            /* depth limit, before a proven answer */ \
  X(refused_uncertified, 205)               /* the solver stopped without a result it can certify (breakdown, a */ \
                                            /* failed relaxation, a certificate that does not hold) */ \
  X(refused_self_check_failed, 206)         /* the answer failed the workflow's own check against the model (a */ \
                                            /* row or bound broken, the objective not reproduced, the duals */ \
                                            /* failing complementary slackness) */ \
  X(ground_truth_not_comparable, 207)       /* the claimed objective or the ground truth is NaN or an infinity */

namespace vorn::lib::optmodel::optm_code {

#define VORN_OPTM_CONSTANT(name, code) inline constexpr int64_t name = code;
#define VORN_OPTM_NAME(name, code) std::string_view{#name},
VORN_OPTM_STATUS(VORN_OPTM_CONSTANT)
inline constexpr int64_t kFirst = free_variable_unsupported_declare_a_lower_bound;
inline constexpr std::array kNames{VORN_OPTM_STATUS(VORN_OPTM_NAME)};
static_assert(ground_truth_not_comparable - kFirst + 1 == static_cast<int64_t>(kNames.size()),
              "the workflow codes run on without gaps");
#undef VORN_OPTM_NAME
#undef VORN_OPTM_CONSTANT

}  // namespace vorn::lib::optmodel::optm_code

namespace vorn::lib::optmodel {
namespace model_code = lp::status::model;
namespace lp_code = lp::status::lp;
namespace milp_code = lp::status::milp;
}  // namespace vorn::lib::optmodel
