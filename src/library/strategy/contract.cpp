// Module strategy.contract: the shared contract of the strategy modules
// (statuses and vocabularies, ceilings, shape checks, work charges,
// common-random-number addresses, stream ids, the tape digest and the
// tolerance rule). Every routine is also a library function, so a caller can
// check its inputs, name a code or price a request before evaluating.
#include "library/strategy/contract.h"

#include <array>
#include <bit>
#include <cmath>

#include "core/fnv.h"
#include "core/rtmath.h"

namespace vorn::lib::strategy::contract {

namespace {

constexpr std::array<std::string_view, 35> kStatusNames = {
    "ok",                                          // the call was answered in full
    "non_finite_input",                            // a value, a probability, a payoff or their sum is NaN or an
                                                   // infinity
    "empty_input",                                 // a count or list that needs at least one entry is 0 or below
    "count_exceeds_list_length",                   // the count given is more than the list holds
    "dimension_above_ceiling",                     // policies past 1,024, scenarios past 4,096, horizon * factors past
                                                   // 4,194,304, an iteration cap outside its range, resamples past
                                                   // 1,048,576, states * actions past their cap, or another count past
                                                   // its ceiling
    "work_budget_exceeded",                        // the draws, the tournament or the equilibrium search would cost
                                                   // more than 2^29 work units
    "flat_block_is_not_that_shape",                // a flat block's length is not rows * columns (policies * arity,
                                                   // horizon * factors), or a side is past 2^26
    "horizon_out_of_range_or_unreachable",         // the horizon is outside 1 .. 65,536, or a step index is
                                                   // 65,536 or more
    "seed_or_coordinate_negative",                 // the seed, family, scenario, step or factor is negative
    "factor_index_out_of_range",                   // the factor count is outside 1 .. 256, or a factor index is not
                                                   // below it
    "stream_id_reserved_or_out_of_range",          // the stream id is outside 8 .. 65,534 (0 .. 7 are reserved)
    "too_few_replications_for_an_interval",        // fewer than 2 scenarios (or replications): no interval can be
                                                   // formed
    "too_few_strategies_to_compare",               // the policy count is 0 or below
    "unknown_policy_kind",                         // a policy kind is none of 0 constant_action, 1 weighted_threshold,
                                                   // 2 tabular_state_to_action
    "policy_arity_does_not_match_environment",     // the policy's arity is 0 or below, or does not fit the kind and the
                                                   // environment's features
    "action_index_outside_action_set",             // an action index is negative or not below the action count, or the
                                                   // action count is past 1,024
    "state_index_outside_state_set",               // a state index is negative or not below the state count, or the
                                                   // state count is outside 1 .. 16,384
    "discount_factor_out_of_range",                // the discount factor is not in [0, 1]
    "probabilities_are_not_a_distribution",        // a probability is negative, or they do not sum to 1 within the
                                                   // tolerance
    "confidence_level_out_of_range",               // the confidence level is not strictly between 0 and 1
    "tolerance_negative_or_non_finite",            // a tolerance is negative, NaN or an infinity
    "strategy_cannot_be_evaluated_on_this_environment",  // the policy index is not one of the policies, or its row does
                                                         // not fit the block
    "estimate_does_not_exist",                     // the estimate has no finite value (an interval bound not finite, or
                                                   // the statistic refused the sample)
    "solver_hit_its_iteration_cap",                // value iteration or the equilibrium walk stopped at its iteration
                                                   // cap before meeting the tolerance: the answer is the last iterate
    "an_exact_answer_was_required_and_only_an_approximate_one_exists",  // an exact equilibrium was asked for, but only
                                                                        // 2 x 2 games have one here; larger games get a
                                                                        // regret-matching approximation
    "player_count_out_of_range",                   // the player count is outside 2 .. 8, or a player index is not one
                                                   // of them
    "payoff_could_not_be_computed",                // a payoff, or an expected payoff, came out NaN or infinite
    "strategies_did_not_see_identical_scenarios",  // the two strategies' scenario digests differ: they were not run on
                                                   // the same common random numbers
    "no_spread_to_test",                           // nothing to compare: a strategy against itself, or fewer than 2
                                                   // actions
    "unknown_decision_criterion",                  // kept for a decision criterion; no call answers it
    "unknown_comparison_statistic",                // kept for a comparison statistic; no call answers it
    "unknown_multiplicity_method",                 // the multiplicity correction is none of 0, 1, 2
    "scenario_index_out_of_range",                 // a scenario index is negative or past 4,095, or not one of the
                                                   // scenarios
    "objective_weights_invalid",                   // kept for objective weights; no call answers it
    "results_produced_under_different_crn_contracts",  // kept for comparing results of different random-number
                                                       // contracts; no call answers it
};
constexpr std::array<std::string_view, 4> kVerdictNames = {"undecided", "no_significant_difference", "a_better",
                                                           "b_better"};
constexpr std::array<std::string_view, 3> kExactnessNames = {"unknown", "exact_closed_form",
                                                             "approximate_with_residual"};
constexpr std::array<std::string_view, 4> kPolicyKindNames = {
    "constant_action", "weighted_threshold", "tabular_state_to_action", "mixed_distribution_over_actions"};
constexpr std::array<std::string_view, 4> kFactorKindNames = {"uniform_01", "exponential", "standard_normal",
                                                              "bernoulli"};

template <std::size_t N>
std::string name_of(const std::array<std::string_view, N>& table, int64_t code, int64_t first,
                    std::string_view unknown) {
  if (code < first || code - first >= static_cast<int64_t>(N)) return std::string(unknown);
  return std::string(table[static_cast<std::size_t>(code - first)]);
}

bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }
std::size_t count_of(int64_t n) { return static_cast<std::size_t>(n); }
bool exceeds(int64_t n, std::size_t length) { return n > 0 && static_cast<uint64_t>(n) > length; }

// Shape tests shared by the shape status and the budget.
int64_t shape_status(int64_t policies, int64_t scenarios, int64_t horizon, int64_t factors) {
  if (policies <= 0) return status::too_few_strategies_to_compare;
  if (policies > kMaxPolicies) return status::dimension_above_ceiling;
  if (scenarios < 2) return status::too_few_replications_for_an_interval;
  if (scenarios > kMaxScenarios) return status::dimension_above_ceiling;
  if (!in_range(horizon, 1, kMaxHorizon)) return status::horizon_out_of_range_or_unreachable;
  if (!in_range(factors, 1, kMaxFactors)) return status::factor_index_out_of_range;
  if (horizon > kMaxTapeCells / factors) return status::dimension_above_ceiling;
  return status::ok;
}

struct Charges {
  bool fits = false;
  int64_t tape = -1;
  int64_t evaluation = -1;
};

// Charge tests that follow a passed shape: every product is formed only
// after a division has shown that it stays within the ceiling.
Charges charges(int64_t policies, int64_t scenarios, int64_t horizon, int64_t factors, int64_t draws) {
  Charges c;
  if (policies * scenarios > kWorkCeiling / horizon) return c;
  if (policies * scenarios * horizon > kWorkCeiling / (factors + 1)) return c;
  if (scenarios * horizon > kWorkCeiling / factors) return c;
  const int64_t draw_cap = draws > kWorkCeiling ? 0 : kWorkCeiling / draws;
  if (scenarios * horizon * factors > draw_cap) return c;
  const int64_t t = scenarios * horizon * factors * draws;
  const int64_t e = policies * scenarios * horizon * (factors + 1);
  if (t > kMaxTapeDraws || e > kWorkCeiling - kDrawUnits * t) return c;
  c.fits = true;
  c.tape = kDrawUnits * t;
  c.evaluation = e;
  return c;
}

// Whether the first n values of a list are all finite; n <= 0 answers true and n past the list's
// length false.
// Returns: true when the list holds at least n values and the first n are finite.
//
// Library forms: lists arrive as vectors, and the agreement answers its
// verdict only.
bool all_finite_arg(const std::vector<double>& values, int64_t n) { return strat_all_finite(values, n); }
// Whether the first n Ints of a list all lie in [lo, hi] (inclusive); n <= 0 answers true and n
// past the list's length false.
// Returns: true when every one of the first n values is in range.
bool ints_in_range_arg(const std::vector<int64_t>& values, int64_t n, int64_t lo, int64_t hi) {
  return strat_ints_in_range(values, n, lo, hi);
}
// Checks that the first n values form a probability distribution: each finite and non-negative,
// summing to 1 within tolerance + |sum| (n + 256) 2^-52. Tests in order: n past the list 453, n <=
// 0 452, bad tolerance 470, a non-finite value 451, a negative value 468, a non-finite sum 451,
// then 468 when the sum is off.
// Returns: a status Int, 450 (ok) when it is a distribution, else the code above (codes: see the
// family's status table).
int64_t distribution_status_arg(const std::vector<double>& p, int64_t n, double tolerance) {
  return strat_distribution_status(p, n, tolerance);
}
// Checks a flat block of policies policies x arity parameters (row-major, one row per policy): in
// order arity <= 0 464, policies <= 0 462, policies above 1,024 454, arity above 2^26 or a length
// other than policies * arity 456, a non-finite value 451.
// Returns: a status Int, 450 (ok) when the block is usable, else the code above (codes: see the
// family's status table).
int64_t policy_block_status_arg(const std::vector<double>& block, int64_t policies, int64_t arity) {
  return strat_policy_block_status(block, policies, arity);
}
// Checks a scenario tape (horizon steps x factors values, flat step-major): in order a horizon
// outside 1 .. 65,536 457, factors outside 1 .. 256 459, a length other than horizon * factors 456,
// a non-finite value 451 (the cell ceiling is not tested here).
// Returns: a status Int, 450 (ok) when the tape is usable, else the code above (codes: see the
// family's status table).
int64_t scenario_status_arg(const std::vector<double>& tape, int64_t horizon, int64_t factors) {
  return strat_scenario_status(tape, horizon, factors);
}
// The digest of a scenario tape or result list: FNV-1a 64 over the big-endian bit patterns of the
// first n values, top two bits cleared (so -0.0 and 0.0 differ). n <= 0 answers the digest of
// nothing, 860922984064492325; n past the list answers -1.
// Returns: the digest, a non-negative Int below 2^62, or -1.
int64_t crn_fold_arg(const std::vector<double>& values, int64_t n) { return strat_crn_fold(values, n); }
// Whether two results agree under the strategy tolerance rule: |x - y| <= tolerance + |x|
// (max(additions, 0) + 256) 2^-52, with x, y, their difference and the allowance all finite. A
// negative or non-finite tolerance answers false.
// Returns: true when they agree.
bool agrees_arg(double x, double y, double tolerance, int64_t additions) {
  return numeric::scaled_agreement(additions, x, y, tolerance).verdict;
}

}  // namespace

// The name of a status code of the strategy modules: 450 ok, 451 non_finite_input, 452 empty_input,
// 453 count_exceeds_list_length, 454 dimension_above_ceiling, 455 work_budget_exceeded, 456
// flat_block_is_not_that_shape, ... through 484 results_produced_under_different_crn_contracts; any
// code outside 450 .. 484 reads "unknown_status".
// Returns: the code's name as a string (codes: see the family's status table).
std::string strat_status_name(int64_t code) { return name_of(kStatusNames, code, status::ok, "unknown_status"); }
// Whether a strategy status code is the success code 450 (ok).
// Returns: true exactly for 450.
bool strat_status_is_ok(int64_t code) { return code == status::ok; }
// The name of a comparison verdict: 0 undecided, 1 no_significant_difference, 2 a_better, 3
// b_better; any other value reads "unknown_verdict".
// Returns: the verdict's name as a string.
std::string strat_verdict_name(int64_t v) { return name_of(kVerdictNames, v, 0, "unknown_verdict"); }
// Whether a comparison verdict is decided, that is 1 (no significant difference), 2 (a better) or 3
// (b better).
// Returns: true for 1, 2 and 3.
bool strat_verdict_is_decided(int64_t v) { return in_range(v, 1, 3); }
// The name of an exactness code: 0 unknown, 1 exact_closed_form, 2 approximate_with_residual; any
// other value reads "unknown_exactness".
// Returns: the name as a string.
std::string strat_exactness_name(int64_t e) { return name_of(kExactnessNames, e, 0, "unknown_exactness"); }
// The name of a policy kind: 0 constant_action, 1 weighted_threshold, 2 tabular_state_to_action, 3
// mixed_distribution_over_actions; any other value reads "unknown_policy_kind".
// Returns: the name as a string.
std::string strat_policy_kind_name(int64_t k) { return name_of(kPolicyKindNames, k, 0, "unknown_policy_kind"); }
// The name of a scenario factor kind: 0 uniform_01, 1 exponential, 2 standard_normal, 3 bernoulli;
// any other value reads "unknown_factor_kind".
// Returns: the name as a string.
std::string strat_factor_kind_name(int64_t k) { return name_of(kFactorKindNames, k, 0, "unknown_factor_kind"); }

// The number of uniform draws one tape cell of a factor kind consumes: 1 for uniform (0),
// exponential (1) and Bernoulli (3), 2 for standard normal (2).
// Returns: 1 or 2, or -1 for an unknown kind.
int64_t strat_draws_per_cell(int64_t kind) {
  switch (kind) {
    case factor_kind::uniform_01:
    case factor_kind::exponential:
    case factor_kind::bernoulli:
      return 1;
    case factor_kind::standard_normal:
      return 2;
    default:
      return -1;
  }
}

// Whether a Float64 is finite (neither NaN nor infinite).
// Returns: true for a finite value.
bool strat_finite(double x) { return std::isfinite(x); }
// The value the strategy records carry for an estimate that does not exist.
// Returns: 0.0.
double strat_absent() { return 0.0; }

// The agreement allowance for a result x formed by a number of additions: tolerance + |x|
// (max(additions, 0) + 256) 2^-52 (one fused step). A negative or non-finite tolerance, or a
// non-finite x, answers -1.0.
// Returns: the allowance, or -1.0.
double strat_scaled_tol_additions(double x, double tolerance, int64_t additions) {
  if (!std::isfinite(tolerance) || tolerance < 0.0 || !std::isfinite(x)) return -1.0;
  const double k = (static_cast<double>(additions > 0 ? additions : 0) + 256.0) * 0x1p-52;
  return rt::fma(std::fabs(x), k, tolerance);
}
// The agreement allowance of the strategy modules for comparing a result x: tolerance + |x| * 256 *
// 2^-52 (one fused step), that is the caller's absolute tolerance plus 256 ulps of x. A negative or
// non-finite tolerance, or a non-finite x, answers -1.0.
// Returns: the allowance, or -1.0.
double strat_scaled_tol(double x, double tolerance) { return strat_scaled_tol_additions(x, tolerance, 0); }

// Checks a tolerance: finite and not below zero.
// Returns: a status Int, 450 (ok) or 470 tolerance_negative_or_non_finite (codes: see the family's
// status table).
int64_t strat_tolerance_status(double tolerance) {
  return std::isfinite(tolerance) && tolerance >= 0.0 ? status::ok : status::tolerance_negative_or_non_finite;
}

int64_t strat_distribution_status(std::span<const double> p, int64_t n, double tolerance) {
  if (exceeds(n, p.size())) return status::count_exceeds_list_length;
  if (n <= 0) return status::empty_input;
  if (strat_tolerance_status(tolerance) != status::ok) return status::tolerance_negative_or_non_finite;
  double sum = 0.0;
  for (std::size_t i = 0; i < count_of(n); ++i) {
    if (!std::isfinite(p[i])) return status::non_finite_input;
    if (p[i] < 0.0) return status::probabilities_are_not_a_distribution;
    sum += p[i];
  }
  if (!std::isfinite(sum)) return status::non_finite_input;
  const double t = rt::fma(std::fabs(sum), (static_cast<double>(n) + 256.0) * 0x1p-52, tolerance);
  const double off = sum - 1.0;
  if (std::isfinite(t) && t >= 0.0 && std::isfinite(off) && std::fabs(off) <= t) return status::ok;
  return status::probabilities_are_not_a_distribution;
}

// Checks a confidence level: strictly between 0 and 1.
// Returns: a status Int, 450 (ok) or 469 confidence_level_out_of_range (codes: see the family's
// status table).
int64_t strat_level_status(double level) {
  return level > 0.0 && level < 1.0 ? status::ok : status::confidence_level_out_of_range;
}
// Checks a discount factor: 0 <= discount <= 1.
// Returns: a status Int, 450 (ok) or 467 discount_factor_out_of_range (codes: see the family's
// status table).
int64_t strat_discount_status(double discount) {
  return discount >= 0.0 && discount <= 1.0 ? status::ok : status::discount_factor_out_of_range;
}

bool strat_ints_in_range(std::span<const int64_t> values, int64_t n, int64_t lo, int64_t hi) {
  if (exceeds(n, values.size())) return false;
  if (n <= 0) return true;
  for (std::size_t i = 0; i < count_of(n); ++i)
    if (!in_range(values[i], lo, hi)) return false;
  return true;
}

// Whether a * b <= cap, tested by division so nothing overflows; a negative argument answers false
// and a zero factor true.
// Returns: true when the product fits.
bool strat_product_fits(int64_t a, int64_t b, int64_t cap) {
  if (a < 0 || b < 0 || cap < 0) return false;
  if (a == 0 || b == 0) return true;
  return cap / b >= a;
}
// Whether a * b * c <= cap, tested by divisions so nothing overflows; a negative argument answers
// false and a zero factor true.
// Returns: true when the product fits.
bool strat_product3_fits(int64_t a, int64_t b, int64_t c, int64_t cap) {
  if (a < 0 || b < 0 || c < 0 || cap < 0) return false;
  if (a == 0 || b == 0 || c == 0) return true;
  return cap / b >= a && cap / c >= a * b;
}
// Whether a * b * c * d <= cap, tested by divisions so nothing overflows; a negative argument
// answers false and a zero factor true.
// Returns: true when the product fits.
bool strat_product4_fits(int64_t a, int64_t b, int64_t c, int64_t d, int64_t cap) {
  if (a < 0 || b < 0 || c < 0 || d < 0 || cap < 0) return false;
  if (a == 0 || b == 0 || c == 0 || d == 0) return true;
  return cap / b >= a && cap / c >= a * b && cap / d >= a * b * c;
}

// Whether a flat block of the given length is a rows x columns matrix: length = rows * columns with
// both sides at most 2^26 (a zero side needs length 0); negative values answer false.
// Returns: true when the shape fits.
bool strat_dims_fit(int64_t rows, int64_t columns, int64_t length) {
  if (rows < 0 || columns < 0 || length < 0 || rows > kMaxBlockDim || columns > kMaxBlockDim) return false;
  if (rows == 0 || columns == 0) return length == 0;
  return length == rows * columns;
}

// The number of parameters per policy of a policy kind: 1 for constant action (0), features + 1 for
// weighted threshold (1; features 1 .. 256), states for tabular (2; 1 .. 16,384), actions for a
// mixed distribution (3; 1 .. 1,024).
// Returns: the arity, or -1 for an unknown kind or a size out of range.
int64_t strat_policy_arity(int64_t kind, int64_t features, int64_t actions, int64_t states) {
  switch (kind) {
    case policy_kind::constant_action:
      return 1;
    case policy_kind::weighted_threshold:
      return in_range(features, 1, kMaxFeatures) ? features + 1 : -1;
    case policy_kind::tabular_state_to_action:
      return in_range(states, 1, kMaxStates) ? states : -1;
    case policy_kind::mixed_distribution_over_actions:
      return in_range(actions, 1, kMaxActions) ? actions : -1;
    default:
      return -1;
  }
}

int64_t strat_policy_block_status(std::span<const double> block, int64_t policies, int64_t arity) {
  if (arity <= 0) return status::policy_arity_does_not_match_environment;
  if (policies <= 0) return status::too_few_strategies_to_compare;
  if (policies > kMaxPolicies) return status::dimension_above_ceiling;
  if (arity > kMaxBlockDim) return status::flat_block_is_not_that_shape;
  if (static_cast<uint64_t>(policies * arity) != block.size()) return status::flat_block_is_not_that_shape;
  if (!strat_all_finite(block, policies * arity)) return status::non_finite_input;
  return status::ok;
}

// The offset of a policy's row in a flat policy block, policy * arity. arity < 1, a negative policy
// or an offset above 4,194,304 answers -1.
// Returns: the 0-based offset, or -1.
int64_t strat_policy_row_start(int64_t policy, int64_t arity) {
  if (arity < 1 || policy < 0) return -1;
  if (policy == 0) return 0;
  if (policy > kMaxPolicyOffset / arity) return -1;
  return policy * arity;
}

// The number of cells of a scenario tape, horizon * factors, with horizon in 1 .. 65,536, factors
// in 1 .. 256 and the product at most 4,194,304.
// Returns: the cell count, or -1 outside those ceilings.
int64_t strat_scenario_cells(int64_t horizon, int64_t factors) {
  if (!in_range(factors, 1, kMaxFactors) || !in_range(horizon, 1, kMaxHorizon)) return -1;
  if (horizon > kMaxTapeCells / factors) return -1;
  return horizon * factors;
}

// The index of cell (step, factor) in a scenario tape laid out step by step, step * factors +
// factor (0-based step and factor < factors), at most 4,194,304.
// Returns: the 0-based cell index, or -1 for an invalid coordinate.
int64_t strat_scenario_cell(int64_t step, int64_t factor, int64_t factors) {
  if (step < 0 || factors < 1 || factor < 0 || factor >= factors) return -1;
  if (step > 0 && step > kMaxTapeCells / factors) return -1;
  const int64_t cell = step * factors + factor;
  return cell > kMaxTapeCells ? -1 : cell;
}

int64_t strat_scenario_status(std::span<const double> tape, int64_t horizon, int64_t factors) {
  if (!in_range(horizon, 1, kMaxHorizon)) return status::horizon_out_of_range_or_unreachable;
  if (!in_range(factors, 1, kMaxFactors)) return status::factor_index_out_of_range;
  if (static_cast<uint64_t>(horizon * factors) != tape.size()) return status::flat_block_is_not_that_shape;
  if (!strat_all_finite(tape, horizon * factors)) return status::non_finite_input;
  return status::ok;
}

// Checks the shape of an evaluation, in order: policies <= 0 462, above 1,024 454; scenarios < 2
// 461, above 4,096 454; horizon outside 1 .. 65,536 457; factors outside 1 .. 256 459; horizon *
// factors above 4,194,304 454.
// Returns: a status Int, 450 (ok) when the shape is within the ceilings, else the code above
// (codes: see the family's status table).
int64_t strat_shape_status(int64_t policies, int64_t scenarios, int64_t horizon, int64_t factors) {
  return shape_status(policies, scenarios, horizon, factors);
}

// The work units an evaluation of P policies on S scenarios of horizon H with F factors and D draws
// per cell is charged: 64 S H F D for the tape plus P S H (F + 1) for the evaluation, within the
// ceilings of `strategy.contract.strat_shape_status`, at most 2^23 tape draws and 2^29 units in
// all.
// Returns: the charge, or -1 when out of range or above the budget.
int64_t strat_work_charge(int64_t policies, int64_t scenarios, int64_t horizon, int64_t factors, int64_t draws) {
  if (draws <= 0 || !in_range(policies, 1, kMaxPolicies) || !in_range(scenarios, 2, kMaxScenarios) ||
      !in_range(horizon, 1, kMaxHorizon) || !in_range(factors, 1, kMaxFactors))
    return -1;
  if (horizon > kMaxTapeCells / factors) return -1;
  const Charges c = charges(policies, scenarios, horizon, factors, draws);
  return c.fits ? c.tape + c.evaluation : -1;
}

// Prices an evaluation before running it: D draws per cell must be 1 or 2 (else 454), the shape
// must pass `strategy.contract.strat_shape_status`, and the charge of
// `strategy.contract.strat_work_charge` must stay within 2^29 units and 2^23 tape draws (else 455).
// Returns: a WorkBudget record: status (450 ok, 454, the shape code or 455; codes: see the family's
// status table), within_budget, policies, scenarios, horizon, factors, draws_per_cell (echoed, 0
// when the shape fails), tape_charge, evaluation_charge, total_charge (-1 unless within budget),
// ceiling (2^29).
WorkBudget strat_budget(int64_t policies, int64_t scenarios, int64_t horizon, int64_t factors, int64_t draws) {
  WorkBudget b;
  if (draws != 1 && draws != 2) {
    b.status = status::dimension_above_ceiling;
    return b;
  }
  b.status = shape_status(policies, scenarios, horizon, factors);
  if (b.status != status::ok) return b;
  b.policies = policies;
  b.scenarios = scenarios;
  b.horizon = horizon;
  b.factors = factors;
  b.draws_per_cell = draws;
  const Charges c = charges(policies, scenarios, horizon, factors, draws);
  if (!c.fits) {
    b.status = status::work_budget_exceeded;
    return b;
  }
  b.within_budget = true;
  b.tape_charge = c.tape;
  b.evaluation_charge = c.evaluation;
  b.total_charge = c.tape + c.evaluation;
  return b;
}

// The size ceilings of the strategy modules, in a fixed order.
// Returns: [max policies 1024, max scenarios 4096, max horizon 65536, max factors 256, max tape
// cells 4194304, max policy offset 4194304, max tournament pairs 1048576, max states 16384, max
// actions 1024, max resamples 1048576, max players 8, work units per tape draw 64, work ceiling
// 536870912].
std::vector<int64_t> strat_ceilings() {
  return {kMaxPolicies,  kMaxScenarios, kMaxHorizon,   kMaxFactors, kMaxTapeCells, kMaxPolicyOffset, kMaxPairs,
          kMaxStates,    kMaxActions,   kMaxResamples, kMaxPlayers, kDrawUnits,    kWorkCeiling};
}

int64_t strat_stream_id(std::string_view name) {
  return static_cast<int64_t>(fnv::seeded_fnv1a64(name, 0) % 65527u) + kMinStream;
}
// The generator behind every strategy draw (Philox 4x64 with 10 rounds, layout version 1), to be
// recorded with results.
// Returns: "philox4x64-10/v1".
std::string strat_rng_version() { return std::string(kRngVersion); }
// The common-random-number address contract: how seed, family, scenario, step, factor and stream
// map onto the Philox key and counter, so that results can be compared only when produced under the
// same contract.
// Returns: "seed:key0,family:key1,scenario:counter0,step:dim0,factor:dim1,process:stream/v1".
std::string strat_crn_contract() { return std::string(kCrnContract); }
// The stream id of the scenario tapes, derived from the name "strategy.scenario" (FNV-1a 64 mod
// 65,527 + 8).
// Returns: 14049.
int64_t strat_stream_scenario() { return strat_stream_id("strategy.scenario"); }
// The stream id of policy sampling, derived from the name "strategy.policy" (FNV-1a 64 mod 65,527 +
// 8).
// Returns: 34822.
int64_t strat_stream_policy() { return strat_stream_id("strategy.policy"); }
// The stream id of random tie-breaking, derived from the name "strategy.tiebreak" (FNV-1a 64 mod
// 65,527 + 8).
// Returns: 31800.
int64_t strat_stream_tiebreak() { return strat_stream_id("strategy.tiebreak"); }

// Checks a stream id: 8 .. 65,534 are usable (0 .. 7 and 65,535 are reserved).
// Returns: a status Int, 450 (ok) or 460 stream_id_reserved_or_out_of_range (codes: see the
// family's status table).
int64_t strat_stream_status(int64_t stream) {
  return in_range(stream, kMinStream, kMaxStream) ? status::ok : status::stream_id_reserved_or_out_of_range;
}

// Checks a common-random-number coordinate (seed, family, scenario, step, factor, stream, draw) in
// order: any of seed, family, scenario, step, factor or draw negative 458, step >= 65,536 457,
// factor >= 256 459, a reserved stream 460, scenario above 4,095 482, draw above 1 454.
// Returns: a status Int, 450 (ok) when the address is valid, else the code above (codes: see the
// family's status table).
int64_t strat_coord_status(int64_t seed, int64_t family, int64_t scenario, int64_t step, int64_t factor,
                           int64_t stream, int64_t draw) {
  if (seed < 0 || family < 0 || scenario < 0 || step < 0 || factor < 0 || draw < 0)
    return status::seed_or_coordinate_negative;
  if (step >= kMaxHorizon) return status::horizon_out_of_range_or_unreachable;
  if (factor >= kMaxFactors) return status::factor_index_out_of_range;
  if (strat_stream_status(stream) != status::ok) return status::stream_id_reserved_or_out_of_range;
  if (scenario > kMaxScenarioCoord) return status::scenario_index_out_of_range;
  if (draw > kMaxDraw) return status::dimension_above_ceiling;
  return status::ok;
}

// Validates a common-random-number coordinate as `strategy.contract.strat_coord_status` and echoes
// it: the draw lives at Philox key (seed, family), counter (scenario, step << 32 | factor << 16 |
// stream, draw >> 2, 0), lane draw & 3.
// Returns: a CrnAddress record: status (450 ok or the coordinate's code; codes: see the family's
// status table), valid, and seed, family, scenario, step, factor, stream, draw as given (all 0 when
// invalid).
CrnAddress strat_crn_address(int64_t seed, int64_t family, int64_t scenario, int64_t step, int64_t factor,
                             int64_t stream, int64_t draw) {
  CrnAddress a;
  a.status = strat_coord_status(seed, family, scenario, step, factor, stream, draw);
  if (a.status != status::ok) return a;
  a.valid = true;
  a.seed = seed;
  a.family = family;
  a.scenario = scenario;
  a.step = step;
  a.factor = factor;
  a.stream = stream;
  a.draw = draw;
  return a;
}

int64_t strat_crn_fold(std::span<const double> values, int64_t n) {
  if (exceeds(n, values.size())) return -1;
  if (n <= 0) return kEmptyFold;
  uint64_t h = fnv::kOffsetBasis;
  for (std::size_t i = 0; i < count_of(n); ++i) {
    const auto bits = std::bit_cast<uint64_t>(values[i]);
    for (int shift = 56; shift >= 0; shift -= 8) h = (h ^ ((bits >> shift) & 0xFFu)) * fnv::kPrime;
  }
  return static_cast<int64_t>(h & ((uint64_t{1} << 62) - 1));
}

const Module& module() {
  static const Module m{"strategy.contract",
                        {
                            fn("strat_status_name", &strat_status_name),
                            fn("strat_status_is_ok", &strat_status_is_ok),
                            fn("strat_verdict_name", &strat_verdict_name),
                            fn("strat_verdict_is_decided", &strat_verdict_is_decided),
                            fn("strat_exactness_name", &strat_exactness_name),
                            fn("strat_policy_kind_name", &strat_policy_kind_name),
                            fn("strat_factor_kind_name", &strat_factor_kind_name),
                            fn("strat_draws_per_cell", &strat_draws_per_cell),
                            fn("strat_finite", &strat_finite),
                            fn("strat_absent", &strat_absent),
                            fn("strat_scaled_tol", &strat_scaled_tol),
                            fn("strat_scaled_tol_additions", &strat_scaled_tol_additions),
                            fn("strat_agrees", &agrees_arg),
                            fn("strat_tolerance_status", &strat_tolerance_status),
                            fn("strat_level_status", &strat_level_status),
                            fn("strat_discount_status", &strat_discount_status),
                            fn("strat_all_finite", &all_finite_arg),
                            fn("strat_ints_in_range", &ints_in_range_arg),
                            fn("strat_distribution_status", &distribution_status_arg),
                            fn("strat_product_fits", &strat_product_fits),
                            fn("strat_product3_fits", &strat_product3_fits),
                            fn("strat_product4_fits", &strat_product4_fits),
                            fn("strat_dims_fit", &strat_dims_fit),
                            fn("strat_policy_arity", &strat_policy_arity),
                            fn("strat_policy_block_status", &policy_block_status_arg),
                            fn("strat_policy_row_start", &strat_policy_row_start),
                            fn("strat_scenario_cells", &strat_scenario_cells),
                            fn("strat_scenario_cell", &strat_scenario_cell),
                            fn("strat_scenario_status", &scenario_status_arg),
                            fn("strat_rng_version", &strat_rng_version),
                            fn("strat_crn_contract", &strat_crn_contract),
                            fn("strat_stream_scenario", &strat_stream_scenario),
                            fn("strat_stream_policy", &strat_stream_policy),
                            fn("strat_stream_tiebreak", &strat_stream_tiebreak),
                            fn("strat_stream_status", &strat_stream_status),
                            fn("strat_coord_status", &strat_coord_status),
                            fn("strat_crn_address", &strat_crn_address),
                            fn("strat_crn_fold", &crn_fold_arg),
                            fn("strat_shape_status", &strat_shape_status),
                            fn("strat_work_charge", &strat_work_charge),
                            fn("strat_budget", &strat_budget),
                            fn("strat_ceilings", &strat_ceilings),
                        }};
  return m;
}

}  // namespace vorn::lib::strategy::contract
