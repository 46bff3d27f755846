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

// Library forms: lists arrive as vectors, and the agreement answers its
// verdict only.
bool all_finite_arg(const std::vector<double>& values, int64_t n) { return strat_all_finite(values, n); }
bool ints_in_range_arg(const std::vector<int64_t>& values, int64_t n, int64_t lo, int64_t hi) {
  return strat_ints_in_range(values, n, lo, hi);
}
int64_t distribution_status_arg(const std::vector<double>& p, int64_t n, double tolerance) {
  return strat_distribution_status(p, n, tolerance);
}
int64_t policy_block_status_arg(const std::vector<double>& block, int64_t policies, int64_t arity) {
  return strat_policy_block_status(block, policies, arity);
}
int64_t scenario_status_arg(const std::vector<double>& tape, int64_t horizon, int64_t factors) {
  return strat_scenario_status(tape, horizon, factors);
}
int64_t crn_fold_arg(const std::vector<double>& values, int64_t n) { return strat_crn_fold(values, n); }
bool agrees_arg(double x, double y, double tolerance, int64_t additions) {
  return numeric::scaled_agreement(additions, x, y, tolerance).verdict;
}

}  // namespace

std::string strat_status_name(int64_t code) { return name_of(kStatusNames, code, status::ok, "unknown_status"); }
bool strat_status_is_ok(int64_t code) { return code == status::ok; }
std::string strat_verdict_name(int64_t v) { return name_of(kVerdictNames, v, 0, "unknown_verdict"); }
bool strat_verdict_is_decided(int64_t v) { return in_range(v, 1, 3); }
std::string strat_exactness_name(int64_t e) { return name_of(kExactnessNames, e, 0, "unknown_exactness"); }
std::string strat_policy_kind_name(int64_t k) { return name_of(kPolicyKindNames, k, 0, "unknown_policy_kind"); }
std::string strat_factor_kind_name(int64_t k) { return name_of(kFactorKindNames, k, 0, "unknown_factor_kind"); }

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

bool strat_finite(double x) { return std::isfinite(x); }
double strat_absent() { return 0.0; }

double strat_scaled_tol_additions(double x, double tolerance, int64_t additions) {
  if (!std::isfinite(tolerance) || tolerance < 0.0 || !std::isfinite(x)) return -1.0;
  const double k = (static_cast<double>(additions > 0 ? additions : 0) + 256.0) * 0x1p-52;
  return rt::fma(std::fabs(x), k, tolerance);
}
double strat_scaled_tol(double x, double tolerance) { return strat_scaled_tol_additions(x, tolerance, 0); }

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

int64_t strat_level_status(double level) {
  return level > 0.0 && level < 1.0 ? status::ok : status::confidence_level_out_of_range;
}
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

bool strat_product_fits(int64_t a, int64_t b, int64_t cap) {
  if (a < 0 || b < 0 || cap < 0) return false;
  if (a == 0 || b == 0) return true;
  return cap / b >= a;
}
bool strat_product3_fits(int64_t a, int64_t b, int64_t c, int64_t cap) {
  if (a < 0 || b < 0 || c < 0 || cap < 0) return false;
  if (a == 0 || b == 0 || c == 0) return true;
  return cap / b >= a && cap / c >= a * b;
}
bool strat_product4_fits(int64_t a, int64_t b, int64_t c, int64_t d, int64_t cap) {
  if (a < 0 || b < 0 || c < 0 || d < 0 || cap < 0) return false;
  if (a == 0 || b == 0 || c == 0 || d == 0) return true;
  return cap / b >= a && cap / c >= a * b && cap / d >= a * b * c;
}

bool strat_dims_fit(int64_t rows, int64_t columns, int64_t length) {
  if (rows < 0 || columns < 0 || length < 0 || rows > kMaxBlockDim || columns > kMaxBlockDim) return false;
  if (rows == 0 || columns == 0) return length == 0;
  return length == rows * columns;
}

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

int64_t strat_policy_row_start(int64_t policy, int64_t arity) {
  if (arity < 1 || policy < 0) return -1;
  if (policy == 0) return 0;
  if (policy > kMaxPolicyOffset / arity) return -1;
  return policy * arity;
}

int64_t strat_scenario_cells(int64_t horizon, int64_t factors) {
  if (!in_range(factors, 1, kMaxFactors) || !in_range(horizon, 1, kMaxHorizon)) return -1;
  if (horizon > kMaxTapeCells / factors) return -1;
  return horizon * factors;
}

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

int64_t strat_shape_status(int64_t policies, int64_t scenarios, int64_t horizon, int64_t factors) {
  return shape_status(policies, scenarios, horizon, factors);
}

int64_t strat_work_charge(int64_t policies, int64_t scenarios, int64_t horizon, int64_t factors, int64_t draws) {
  if (draws <= 0 || !in_range(policies, 1, kMaxPolicies) || !in_range(scenarios, 2, kMaxScenarios) ||
      !in_range(horizon, 1, kMaxHorizon) || !in_range(factors, 1, kMaxFactors))
    return -1;
  if (horizon > kMaxTapeCells / factors) return -1;
  const Charges c = charges(policies, scenarios, horizon, factors, draws);
  return c.fits ? c.tape + c.evaluation : -1;
}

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

std::vector<int64_t> strat_ceilings() {
  return {kMaxPolicies,  kMaxScenarios, kMaxHorizon,   kMaxFactors, kMaxTapeCells, kMaxPolicyOffset, kMaxPairs,
          kMaxStates,    kMaxActions,   kMaxResamples, kMaxPlayers, kDrawUnits,    kWorkCeiling};
}

int64_t strat_stream_id(std::string_view name) {
  return static_cast<int64_t>(fnv::seeded_fnv1a64(name, 0) % 65527u) + kMinStream;
}
std::string strat_rng_version() { return std::string(kRngVersion); }
std::string strat_crn_contract() { return std::string(kCrnContract); }
int64_t strat_stream_scenario() { return strat_stream_id("strategy.scenario"); }
int64_t strat_stream_policy() { return strat_stream_id("strategy.policy"); }
int64_t strat_stream_tiebreak() { return strat_stream_id("strategy.tiebreak"); }

int64_t strat_stream_status(int64_t stream) {
  return in_range(stream, kMinStream, kMaxStream) ? status::ok : status::stream_id_reserved_or_out_of_range;
}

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
