// Module strategy.crn: decision policies scored on common random numbers.
// A scenario is a tape of horizon x factors values, each cell drawn at its
// own keyed address (seed, family; scenario, the scenario stream, step,
// factor), so every policy and every worker that names the same scenario
// sees the same numbers. A policy reads one step at a time and acts or not;
// the value of a step is the sum of its factors minus a cost, and the
// payoff is the discounted sum of the values of the steps it acted on.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/philox.h"
#include "core/philox_draws.h"
#include "engines/simulation/stats.h"
#include "library/discrete_event/replicate_ci.h"
#include "library/strategy/contract.h"
#include "library/strategy/core.h"
#include "numeric/descriptive.h"
#include "numeric/special.h"
#include "numeric/special_pinned.h"
#include "core/rtmath.h"

namespace vorn::lib::strategy::crn {

namespace contract = strategy::contract;
namespace st = contract::status;
namespace pk = contract::policy_kind;
namespace fk = contract::factor_kind;

struct CellDraw {
  int64_t status = st::ok;
  bool has_value = false;
  double value = 0.0;
  int64_t stream = 0;
  int64_t draws_per_cell = 0;
  int64_t cell_index = -1;
};
VORN_RECORD(CellDraw, status, has_value, value, stream, draws_per_cell, cell_index)

struct PolicyOutcome {
  int64_t status = st::ok;
  bool has_payoff = false;
  double payoff = 0.0;
  int64_t acts = 0;
  int64_t horizon = 0;
  int64_t policy_kind = 0;
  int64_t policy_index = 0;
  bool has_digest = false;
  int64_t digest = -1;
};
VORN_RECORD(PolicyOutcome, status, has_payoff, payoff, acts, horizon, policy_kind, policy_index, has_digest, digest)

struct PolicySetRun {
  int64_t status = st::ok;
  int64_t policies = 0;
  int64_t scenarios = 0;
  int64_t horizon = 0;
  int64_t factors = 0;
  int64_t factor_kind = 0;
  int64_t policy_kind = 0;
  int64_t arity = 0;
  int64_t draws_per_cell = 0;
  int64_t work_charge = -1;
  int64_t cells = 0;
  int64_t scenarios_evaluated = 0;
  int64_t failed_evaluations = 0;
  std::vector<double> payoffs;  // policy-major: policy q, scenario s at q x scenarios + s
  std::vector<bool> payoff_valid;
  std::vector<int64_t> acts;
  std::vector<bool> has_mean;
  std::vector<double> means;
  std::vector<bool> has_variance;
  std::vector<double> variances;
  int64_t first_digest = -1;
  int64_t last_digest = -1;
};
VORN_RECORD(PolicySetRun, status, policies, scenarios, horizon, factors, factor_kind, policy_kind, arity,
            draws_per_cell, work_charge, cells, scenarios_evaluated, failed_evaluations, payoffs, payoff_valid, acts,
            has_mean, means, has_variance, variances, first_digest, last_digest)

struct PolicyRun {
  int64_t status = st::ok;
  int64_t scenarios = 0;
  int64_t horizon = 0;
  int64_t factors = 0;
  int64_t policy_kind = 0;
  int64_t arity = 0;
  int64_t draws_per_cell = 0;
  int64_t work_charge = -1;
  int64_t scenarios_evaluated = 0;
  int64_t acts = 0;
  int64_t failed_evaluations = 0;
  std::vector<double> payoffs;
  std::vector<bool> payoff_valid;
  bool has_mean = false;
  double mean = 0.0;
  bool has_variance = false;
  double variance = 0.0;
  int64_t first_digest = -1;
  int64_t last_digest = -1;
};
VORN_RECORD(PolicyRun, status, scenarios, horizon, factors, policy_kind, arity, draws_per_cell, work_charge,
            scenarios_evaluated, acts, failed_evaluations, payoffs, payoff_valid, has_mean, mean, has_variance,
            variance, first_digest, last_digest)

struct PairingAudit {
  int64_t status = st::ok;
  int64_t scenarios = 0;
  int64_t pairs = 0;
  int64_t replications = 0;
  int64_t horizon = 0;
  int64_t factors = 0;
  int64_t policy_a = 0;
  int64_t policy_b = 0;
  double level = 0.0;
  int64_t work_charge = -1;
  int64_t evaluations = 0;
  int64_t paired_digest = -1;
  int64_t independent_digest = -1;
  bool digests_differ = false;
  bool has_paired = false;
  double paired_mean = 0.0;
  double paired_variance = 0.0;
  bool has_paired_interval = false;
  double paired_lower = 0.0;
  double paired_upper = 0.0;
  bool paired_excludes_zero = false;
  bool has_paired_p_value = false;
  double paired_p_value = 0.0;
  bool has_independent = false;
  double independent_mean = 0.0;
  double independent_variance = 0.0;
  bool has_independent_interval = false;
  double independent_lower = 0.0;
  double independent_upper = 0.0;
  bool independent_excludes_zero = false;
  bool has_independent_p_value = false;
  double independent_p_value = 0.0;
  bool has_variance_ratio = false;
  double variance_ratio = 0.0;
  bool pairing_reduced_variance = false;
  bool designs_disagree = false;
};
VORN_RECORD(PairingAudit, status, scenarios, pairs, replications, horizon, factors, policy_a, policy_b, level,
            work_charge, evaluations, paired_digest, independent_digest, digests_differ, has_paired, paired_mean,
            paired_variance, has_paired_interval, paired_lower, paired_upper, paired_excludes_zero,
            has_paired_p_value, paired_p_value, has_independent, independent_mean, independent_variance,
            has_independent_interval, independent_lower, independent_upper, independent_excludes_zero,
            has_independent_p_value, independent_p_value, has_variance_ratio, variance_ratio,
            pairing_reduced_variance, designs_disagree)

struct IndependenceAudit {
  int64_t status = st::ok;
  int64_t scenarios = 0;
  int64_t lag = 0;
  int64_t horizon = 0;
  int64_t factors = 0;
  int64_t cells = 0;
  int64_t pairs = 0;
  int64_t samples = 0;
  int64_t work_charge = -1;
  bool has_correlation = false;
  double correlation = 0.0;
  bool has_standard_error = false;
  double standard_error = 0.0;
  bool has_z = false;
  double z = 0.0;
  bool has_p_value = false;
  double p_value = 0.0;
  double z_threshold = 4.0;
  bool independent = false;
};
VORN_RECORD(IndependenceAudit, status, scenarios, lag, horizon, factors, cells, pairs, samples, work_charge,
            has_correlation, correlation, has_standard_error, standard_error, has_z, z, has_p_value, p_value,
            z_threshold, independent)

namespace {

bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// The charge fits this process's share of the ceiling (all of it, except in
// a fuzzing process, where guard::work_budget shrinks it).
bool affordable(int64_t charge) {
  return charge >= 0 && static_cast<uint64_t>(charge) <= guard::work_budget(contract::kWorkCeiling);
}

// The value of cell (step, factor) of a scenario; the factor parameters
// have passed the factor check.
double cell_value(int64_t seed, int64_t family, int64_t scenario, int64_t step, int64_t factor, int64_t kind,
                  double param) {
  const auto k0 = static_cast<uint64_t>(seed);
  const auto k1 = static_cast<uint64_t>(family);
  const auto c0 = static_cast<uint64_t>(scenario);
  const auto dim0 = static_cast<uint64_t>(step);
  const auto dim1 = static_cast<uint64_t>(factor);
  constexpr auto stream = static_cast<uint64_t>(contract::kStreamScenario);
  switch (kind) {
    case fk::exponential:
      return philox::rng_exponential(k0, k1, c0, dim0, dim1, stream, param, 0);
    case fk::standard_normal:
      return philox::rng_normal(k0, k1, c0, dim0, dim1, stream, 0);
    case fk::bernoulli:
      return philox::word_to_unit(philox::philox4x64_10_word(k0, k1, c0, dim0, dim1, stream, 0)) < param ? 1.0
                                                                                                         : 0.0;
    default:
      return philox::word_to_unit(philox::philox4x64_10_word(k0, k1, c0, dim0, dim1, stream, 0));
  }
}

// The tape, step-major; empty when a value is not finite.
std::vector<double> draw_tape(int64_t seed, int64_t family, int64_t scenario, int64_t horizon, int64_t factors,
                              int64_t kind, double param) {
  std::vector<double> tape;
  tape.reserve(static_cast<std::size_t>(horizon * factors));
  for (int64_t t = 0; t < horizon; ++t)
    for (int64_t j = 0; j < factors; ++j) {
      const double v = cell_value(seed, family, scenario, t, j, kind, param);
      if (!std::isfinite(v)) return {};
      tape.push_back(v);
    }
  return tape;
}

// Payoff of one policy row on a tape whose shape, row and address have been
// checked.
struct Payoff {
  int64_t status = st::ok;
  bool has_payoff = false;
  double payoff = 0.0;
  int64_t acts = 0;
};

Payoff payoff_on_tape(std::span<const double> tape, int64_t horizon, int64_t factors, double cost, double discount,
                      int64_t kind, std::span<const double> row, int64_t seed, int64_t family, int64_t scenario,
                      int64_t policy_index) {
  const auto f = static_cast<std::size_t>(factors);
  double payoff = 0.0;
  double weight = 1.0;
  int64_t acts = 0;
  for (int64_t t = 0; t < horizon; ++t) {
    const auto cells = tape.subspan(static_cast<std::size_t>(t) * f, f);
    double value = 0.0;
    for (double x : cells) value += x;
    bool act = false;
    if (kind == pk::constant_action) {
      act = row[0] == 1.0;
    } else if (kind == pk::weighted_threshold) {
      double score = 0.0;
      for (std::size_t j = 0; j < f; ++j) score = rt::fma(cells[j], row[j], score);
      act = score >= row[f];
    } else {
      const uint64_t w = philox::philox4x64_10_word(
          static_cast<uint64_t>(seed), static_cast<uint64_t>(family), static_cast<uint64_t>(scenario),
          static_cast<uint64_t>(t), static_cast<uint64_t>(policy_index),
          static_cast<uint64_t>(contract::kStreamPolicy), 0);
      act = row[1] > philox::word_to_unit(w);
    }
    if (act) {
      payoff = rt::fma(weight, value - cost, payoff);
      ++acts;
    }
    weight *= discount;
  }
  Payoff out;
  out.acts = acts;
  if (std::isfinite(payoff)) {
    out.has_payoff = true;
    out.payoff = payoff;
  } else {
    out.status = st::payoff_could_not_be_computed;
  }
  return out;
}

}  // namespace

// The common-random-number address contract the scenario tapes are drawn under (as
// `strategy.contract.strat_crn_contract`).
// Returns: "seed:key0,family:key1,scenario:counter0,step:dim0,factor:dim1,process:stream/v1".
std::string crn_contract_id() { return contract::strat_crn_contract(); }
// The generator the scenario tapes and policy draws come from (as
// `strategy.contract.strat_rng_version`).
// Returns: "philox4x64-10/v1".
std::string crn_generator_version() { return contract::strat_rng_version(); }
// The id of the decision environment: a step's value is the sum of its factors minus the cost, the
// policy decides to act or not, and the payoff is the discounted sum of the values of the steps
// acted on.
// Returns: "value:sum_factors-cost,act:policy,payoff:sum_t gamma^t act_t value_t/v1".
std::string crn_environment_id() { return "value:sum_factors-cost,act:policy,payoff:sum_t gamma^t act_t value_t/v1"; }
// The stream id of the scenario tapes (from the name "strategy.scenario").
// Returns: 14049.
int64_t crn_scenario_stream() { return contract::strat_stream_id("strategy.scenario"); }
// The stream id of the mixed policies' act-or-not draws (from the name "strategy.policy").
// Returns: 34822.
int64_t crn_policy_stream() { return contract::strat_stream_id("strategy.policy"); }

// The number of parameters per policy in this environment: 1 for a constant action (kind 0),
// factors + 1 for a weighted threshold (kind 1; factors 1 .. 256), 2 for a mixed distribution (kind
// 3, [p(no act), p(act)]). Tabular (2) and unknown kinds answer -1.
// Returns: the arity, or -1.
int64_t crn_policy_arity(int64_t policy_kind, int64_t factors) {
  switch (policy_kind) {
    case pk::constant_action:
      return 1;
    case pk::weighted_threshold:
      return in_range(factors, 1, contract::kMaxFactors) ? factors + 1 : -1;
    case pk::mixed_distribution_over_actions:
      return 2;
    default:
      return -1;
  }
}

// Checks a scenario factor law: kind 0 uniform on [0, 1), 1 exponential with rate factor_param (>
// 0), 2 standard normal, 3 Bernoulli with probability factor_param (in [0, 1]). A non-finite
// parameter answers 451, an unknown kind or a rate <= 0 471, a probability outside [0, 1] 468.
// Returns: a status Int, 450 (ok) when the law is usable, else the code above (codes: see the
// family's status table).
int64_t crn_factor_status(int64_t factor_kind, double factor_param) {
  if (!std::isfinite(factor_param)) return st::non_finite_input;
  if (!in_range(factor_kind, fk::uniform_01, fk::bernoulli))
    return st::strategy_cannot_be_evaluated_on_this_environment;
  if (factor_kind == fk::exponential && factor_param <= 0.0)
    return st::strategy_cannot_be_evaluated_on_this_environment;
  if (factor_kind == fk::bernoulli && (factor_param < 0.0 || factor_param > 1.0))
    return st::probabilities_are_not_a_distribution;
  return st::ok;
}

// Checks a policy kind and arity against this environment: factors outside 1 .. 256 459, a tabular
// policy 471 (this environment has no states), an unknown kind 463, an arity other than
// `strategy.crn.crn_policy_arity` 464.
// Returns: a status Int, 450 (ok), else the code above (codes: see the family's status table).
int64_t crn_policy_status(int64_t policy_kind, int64_t factors, int64_t arity) {
  if (!in_range(factors, 1, contract::kMaxFactors)) return st::factor_index_out_of_range;
  if (policy_kind == pk::tabular_state_to_action) return st::strategy_cannot_be_evaluated_on_this_environment;
  if (policy_kind != pk::constant_action && policy_kind != pk::weighted_threshold &&
      policy_kind != pk::mixed_distribution_over_actions)
    return st::unknown_policy_kind;
  if (arity != crn_policy_arity(policy_kind, factors)) return st::policy_arity_does_not_match_environment;
  return st::ok;
}

// Checks a whole evaluation request before running it, in order: the factor law
// (`strategy.crn.crn_factor_status`), the policy kind and arity (`strategy.crn.crn_policy_status`),
// the discount in [0, 1] (467), a finite cost (451), then the shape and work budget of
// `strategy.contract.strat_budget`.
// Returns: a status Int, 450 (ok) when the request can run, else the first failing code (codes: see
// the family's status table).
int64_t crn_request_status(int64_t policies, int64_t scenarios, int64_t horizon, int64_t factors, int64_t factor_kind,
                           double factor_param, int64_t policy_kind, int64_t arity, double cost, double discount) {
  if (const int64_t s = crn_factor_status(factor_kind, factor_param); s != st::ok) return s;
  if (const int64_t s = crn_policy_status(policy_kind, factors, arity); s != st::ok) return s;
  if (contract::strat_discount_status(discount) != st::ok) return st::discount_factor_out_of_range;
  if (!std::isfinite(cost)) return st::non_finite_input;
  return contract::strat_budget(policies, scenarios, horizon, factors, contract::strat_draws_per_cell(factor_kind))
      .status;
}

// 450 for a row a policy of that kind may act with: a constant action of
// exactly 0 or 1 (else 465), a mixed pair that is a distribution (451, 468).
int64_t crn_policy_row_status(int64_t policy_kind, const std::vector<double>& params, int64_t row_start) {
  const auto r = static_cast<std::size_t>(row_start);
  if (policy_kind == pk::constant_action)
    return params[r] == 0.0 || params[r] == 1.0 ? st::ok : st::action_index_outside_action_set;
  if (policy_kind == pk::mixed_distribution_over_actions)
    return contract::strat_distribution_status(std::span<const double>(params).subspan(r, 2), 2, 0.0);
  return st::ok;
}

namespace {

// Cells of the tape of a request, or -1 when the tape is refused.
int64_t tape_cells(int64_t seed, int64_t family, int64_t scenario, int64_t horizon, int64_t factors, int64_t kind,
                   double param) {
  if (crn_factor_status(kind, param) != st::ok) return -1;
  if (!in_range(horizon, 1, contract::kMaxHorizon) || !in_range(factors, 1, contract::kMaxFactors)) return -1;
  if (horizon > contract::kMaxTapeCells / factors) return -1;
  if (scenario > contract::kMaxScenarioCoord || seed < 0 || family < 0 || scenario < 0) return -1;
  if (!affordable(contract::kDrawUnits * horizon * factors)) return -1;
  return horizon * factors;
}

// Bytes of a Float64 list's text (25 per value, the longest, while that
// cannot reach a reply's limit; measured beyond).
uint64_t list_text_bytes(std::span<const double> values) {
  const uint64_t bound = guard::saturating_product(values.size(), 25) + 2;
  if (bound <= guard::kMaxReplyBytes) return bound;
  std::string text;
  uint64_t bytes = 2;
  for (double v : values) {
    text.clear();
    num::append_float64(text, v);
    bytes += text.size() + 1;
  }
  return bytes;
}

// The tape of scenario `scenario` as the tape generator answers it: empty
// when the request is refused or a value is not finite.
std::vector<double> scenario_tape(int64_t seed, int64_t family, int64_t scenario, int64_t horizon, int64_t factors,
                                  int64_t kind, double param) {
  if (tape_cells(seed, family, scenario, horizon, factors, kind, param) < 0) return {};
  return draw_tape(seed, family, scenario, horizon, factors, kind, param);
}

}  // namespace

// The value of one scenario cell (step, factor), drawn at its own Philox address (key seed, family;
// scenario; the scenario stream; step, factor) under the given factor law, so every caller naming
// the same cell gets the same number. Coordinates are 0-based; a negative one answers 458, step >=
// 65,536 457, factor >= 256 459, scenario above 4,095 482, factor >= factors 456, a step past the
// tape ceiling 454, a bad law its factor status.
// Returns: a CellDraw record: status (450 ok or the code above; codes: see the family's status
// table), has_value, value, stream (the scenario stream), draws_per_cell (1, or 2 for normal),
// cell_index (step * factors + factor, -1 when refused).
CellDraw crn_cell_draw(int64_t seed, int64_t family, int64_t scenario, int64_t step, int64_t factor, int64_t factors,
                       int64_t factor_kind, double factor_param) {
  CellDraw out;
  out.status = crn_factor_status(factor_kind, factor_param);
  if (out.status != st::ok) return out;
  out.stream = contract::kStreamScenario;
  out.draws_per_cell = contract::strat_draws_per_cell(factor_kind);
  auto refuse = [&out](int64_t status) {
    out.status = status;
    return out;
  };
  if (seed < 0 || family < 0 || scenario < 0 || step < 0 || factor < 0) return refuse(st::seed_or_coordinate_negative);
  if (step >= contract::kMaxHorizon) return refuse(st::horizon_out_of_range_or_unreachable);
  if (factor >= contract::kMaxFactors) return refuse(st::factor_index_out_of_range);
  if (scenario > contract::kMaxScenarioCoord) return refuse(st::scenario_index_out_of_range);
  if (!in_range(factors, 1, contract::kMaxFactors) || factor >= factors)
    return refuse(st::flat_block_is_not_that_shape);
  if (step > contract::kMaxTapeCells / factors) return refuse(st::dimension_above_ceiling);
  const double value = cell_value(seed, family, scenario, step, factor, factor_kind, factor_param);
  out.cell_index = factors * step + factor;
  if (std::isfinite(value)) {
    out.has_value = true;
    out.value = value;
  } else {
    out.status = st::non_finite_input;
  }
  return out;
}

// The whole tape of one scenario: horizon x factors cells drawn as `strategy.crn.crn_cell_draw`,
// flat step-major (cell (t, j) at t * factors + j). A bad law, shape, coordinate or a tape past the
// work budget answers []; a tape past the reply limits is refused (the generic failure).
// Returns: the horizon * factors values, step by step.
std::vector<double> crn_scenario_tape(int64_t seed, int64_t family, int64_t scenario, int64_t horizon,
                                      int64_t factors, int64_t factor_kind, double factor_param) {
  const int64_t cells = tape_cells(seed, family, scenario, horizon, factors, factor_kind, factor_param);
  if (cells < 0) return {};
  guard::check_result_floats(static_cast<uint64_t>(cells));
  std::vector<double> tape = draw_tape(seed, family, scenario, horizon, factors, factor_kind, factor_param);
  guard::check_result_at_least(list_text_bytes(tape) + 16, 1);  // {"result":[...]}
  return tape;
}

// The digest of one scenario tape (as `strategy.contract.strat_crn_fold` over
// `strategy.crn.crn_scenario_tape`), to check that two runs saw identical scenarios.
// Returns: the digest, or -1 when the tape is refused.
int64_t crn_scenario_digest(int64_t seed, int64_t family, int64_t scenario, int64_t horizon, int64_t factors,
                            int64_t factor_kind, double factor_param) {
  const std::vector<double> tape = scenario_tape(seed, family, scenario, horizon, factors, factor_kind, factor_param);
  if (tape.empty()) return -1;
  return contract::strat_crn_fold(tape, static_cast<int64_t>(tape.size()));
}

// Scores one policy of a flat policy block (policies x arity, row-major; policy_index 0-based) on a
// given tape of horizon x factors values (step-major): at each step the value is the sum of the
// factors minus the cost; a constant policy [a] acts when a = 1, a weighted threshold [w_1 .. w_F,
// theta] when sum w_j x_j >= theta, a mixed policy [p0, p1] when p1 exceeds a uniform drawn on the
// policy stream at (seed, family, scenario, step, policy index); the payoff sums gamma^t value_t
// over the steps acted on. Bad input answers a status: the policy, block, index, tape shape,
// discount, cost, row and coordinate checks in turn.
// Returns: a PolicyOutcome record: status (450 ok, 476 when the payoff is not finite, else the
// refusal code; codes: see the family's status table), has_payoff, payoff, acts (steps acted on),
// horizon, policy_kind, policy_index, has_digest, digest (of the tape, -1 when refused).
PolicyOutcome crn_evaluate_on_tape(const std::vector<double>& tape, int64_t horizon, int64_t factors,
                                   int64_t policy_kind, const std::vector<double>& params, int64_t policies,
                                   int64_t arity, int64_t policy_index, double cost, double discount, int64_t seed,
                                   int64_t family, int64_t scenario) {
  PolicyOutcome out;
  out.policy_kind = policy_kind;
  out.policy_index = policy_index;
  auto refuse = [&out](int64_t status) {
    out.status = status;
    return out;
  };
  if (const int64_t s = crn_policy_status(policy_kind, factors, arity); s != st::ok) return refuse(s);
  if (arity < 1) return refuse(st::policy_arity_does_not_match_environment);
  if (policies < 1) return refuse(st::too_few_strategies_to_compare);
  if (policies > contract::kMaxPolicies) return refuse(st::dimension_above_ceiling);
  if (arity > contract::kMaxBlockDim || params.size() != static_cast<uint64_t>(policies * arity))
    return refuse(st::flat_block_is_not_that_shape);
  if (!contract::strat_all_finite(params, policies * arity)) return refuse(st::non_finite_input);
  if (policy_index < 0 || policy_index >= policies) return refuse(st::too_few_strategies_to_compare);
  if (!in_range(horizon, 1, contract::kMaxHorizon)) return refuse(st::horizon_out_of_range_or_unreachable);
  if (!in_range(factors, 1, contract::kMaxFactors)) return refuse(st::factor_index_out_of_range);
  if (tape.size() != static_cast<uint64_t>(horizon * factors)) return refuse(st::flat_block_is_not_that_shape);
  if (!contract::strat_all_finite(tape, horizon * factors)) return refuse(st::non_finite_input);
  if (contract::strat_discount_status(discount) != st::ok) return refuse(st::discount_factor_out_of_range);
  if (!std::isfinite(cost)) return refuse(st::non_finite_input);
  if (policy_index > contract::kMaxPolicyOffset / arity) return refuse(st::flat_block_is_not_that_shape);
  const int64_t r = arity * policy_index;
  if (const int64_t s = crn_policy_row_status(policy_kind, params, r); s != st::ok) return refuse(s);
  const bool mixed = policy_kind == pk::mixed_distribution_over_actions;
  if (seed < 0 || family < 0 || scenario < 0) return refuse(st::seed_or_coordinate_negative);
  if (mixed && policy_index >= contract::kMaxFactors) return refuse(st::factor_index_out_of_range);
  if (scenario > contract::kMaxScenarioCoord) return refuse(st::scenario_index_out_of_range);

  const auto row =
      std::span<const double>(params).subspan(static_cast<std::size_t>(r), static_cast<std::size_t>(arity));
  const Payoff p =
      payoff_on_tape(tape, horizon, factors, cost, discount, policy_kind, row, seed, family, scenario, policy_index);
  out.status = p.status;
  out.has_payoff = p.has_payoff;
  out.payoff = p.payoff;
  out.acts = p.acts;
  out.horizon = horizon;
  out.digest = contract::strat_crn_fold(tape, horizon * factors);
  out.has_digest = out.digest >= 0;
  return out;
}

namespace {

// Mean and sample variance of the finite payoffs of one policy, with their
// presence flags.
struct Moments {
  bool has_mean = false;
  double mean = 0.0;
  bool has_variance = false;
  double variance = 0.0;
};

Moments moments(const std::vector<double>& values) {
  Moments out;
  const auto n = static_cast<int64_t>(values.size());
  if (n < 1) return out;
  const double mean = engines::sim::stats_mean(values, n);
  if (!std::isfinite(mean)) return out;
  out.has_mean = true;
  out.mean = mean;
  if (n < 2) return out;
  const double variance = engines::sim::stats_sample_variance(values, n, mean);
  if (std::isfinite(variance) && !(variance < 0.0)) {
    out.has_variance = true;
    out.variance = variance;
  }
  return out;
}

PolicySetRun set_refused(int64_t status) {
  PolicySetRun out;
  out.status = status;
  return out;
}

}  // namespace

// Evaluates every policy of a flat block (policies x arity, row-major) on the same `scenarios`
// common-random-number scenarios 0 .. scenarios - 1 (tapes as `strategy.crn.crn_scenario_tape`,
// payoffs as `strategy.crn.crn_evaluate_on_tape`), so their differences carry no scenario noise.
// The request is checked first (law, policy, discount, cost, shape and work budget, block, rows)
// and refused with its status.
// Returns: a PolicySetRun record: status (450 ok or the refusal code; codes: see the family's
// status table), policies, scenarios, horizon, factors, factor_kind, policy_kind, arity,
// draws_per_cell, work_charge, cells (per tape), scenarios_evaluated, failed_evaluations; payoffs
// and payoff_valid (policy-major, policy q and scenario s at q * scenarios + s); and per policy
// acts, has_mean, means, has_variance, variances (sample variance of its valid payoffs);
// first_digest and last_digest (of the first and last tape).
PolicySetRun crn_evaluate_policies(int64_t seed, int64_t family, int64_t scenarios, int64_t horizon, int64_t factors,
                                   int64_t factor_kind, double factor_param, double cost, int64_t policy_kind,
                                   const std::vector<double>& params, int64_t policies, int64_t arity,
                                   double discount) {
  if (const int64_t s = crn_factor_status(factor_kind, factor_param); s != st::ok) return set_refused(s);
  if (const int64_t s = crn_policy_status(policy_kind, factors, arity); s != st::ok) return set_refused(s);
  if (contract::strat_discount_status(discount) != st::ok) return set_refused(st::discount_factor_out_of_range);
  if (!std::isfinite(cost)) return set_refused(st::non_finite_input);
  const int64_t draws = contract::strat_draws_per_cell(factor_kind);
  const contract::WorkBudget budget = contract::strat_budget(policies, scenarios, horizon, factors, draws);
  if (budget.status != st::ok) return set_refused(budget.status);
  if (!affordable(budget.total_charge)) return set_refused(st::work_budget_exceeded);
  // policies 462 / 454, the length 456, finiteness 451
  if (const int64_t s = contract::strat_policy_block_status(params, policies, arity); s != st::ok)
    return set_refused(s);
  if (policies > contract::kMaxTapeCells / scenarios) return set_refused(st::dimension_above_ceiling);
  for (int64_t q = 0; q < policies; ++q) {
    if (q > contract::kMaxPolicyOffset / arity) return set_refused(st::flat_block_is_not_that_shape);
    if (const int64_t s = crn_policy_row_status(policy_kind, params, q * arity); s != st::ok) return set_refused(s);
  }
  if (policy_kind == pk::mixed_distribution_over_actions && policies > contract::kMaxFactors)
    return set_refused(st::dimension_above_ceiling);
  if (seed < 0 || family < 0) return set_refused(st::seed_or_coordinate_negative);
  if (scenarios - 1 > contract::kMaxScenarioCoord) return set_refused(st::scenario_index_out_of_range);

  PolicySetRun out;
  const auto P = static_cast<std::size_t>(policies);
  const auto S = static_cast<std::size_t>(scenarios);
  out.payoffs.assign(P * S, 0.0);
  out.payoff_valid.assign(P * S, false);
  out.acts.assign(P, 0);
  const int64_t cells = horizon * factors;
  for (int64_t s = 0; s < scenarios; ++s) {
    const std::vector<double> tape = scenario_tape(seed, family, s, horizon, factors, factor_kind, factor_param);
    if (tape.size() != static_cast<uint64_t>(cells)) return set_refused(st::scenario_index_out_of_range);
    const int64_t digest = contract::strat_crn_fold(tape, cells);
    if (s == 0) out.first_digest = digest;
    if (s == scenarios - 1) out.last_digest = digest;
    for (std::size_t q = 0; q < P; ++q) {
      const auto row = std::span<const double>(params).subspan(q * static_cast<std::size_t>(arity),
                                                               static_cast<std::size_t>(arity));
      const Payoff p = payoff_on_tape(tape, horizon, factors, cost, discount, policy_kind, row, seed, family, s,
                                      static_cast<int64_t>(q));
      out.acts[q] += p.acts;
      const std::size_t at = q * S + static_cast<std::size_t>(s);
      if (p.has_payoff) {
        out.payoffs[at] = p.payoff;
        out.payoff_valid[at] = true;
      } else {
        ++out.failed_evaluations;
      }
    }
    ++out.scenarios_evaluated;
  }
  for (std::size_t q = 0; q < P; ++q) {
    std::vector<double> valid;
    for (std::size_t s = 0; s < S; ++s)
      if (out.payoff_valid[q * S + s]) valid.push_back(out.payoffs[q * S + s]);
    const Moments m = moments(valid);
    out.has_mean.push_back(m.has_mean);
    out.means.push_back(m.mean);
    out.has_variance.push_back(m.has_variance);
    out.variances.push_back(m.variance);
  }
  // payoffs, their flags ("false," at most) and the short per-policy lists
  guard::check_result_at_least(list_text_bytes(out.payoffs) + 6 * P * S + 80 * P + 512, 1);
  out.policies = policies;
  out.scenarios = scenarios;
  out.horizon = horizon;
  out.factors = factors;
  out.factor_kind = factor_kind;
  out.policy_kind = policy_kind;
  out.arity = arity;
  out.draws_per_cell = draws;
  out.work_charge = budget.total_charge;
  out.cells = cells;
  return out;
}

// Evaluates one policy (a block of one row) on scenarios 0 .. scenarios - 1 as
// `strategy.crn.crn_evaluate_policies`.
// Returns: a PolicyRun record: status (450 ok or the refusal code; codes: see the family's status
// table), scenarios, horizon, factors, policy_kind, arity, draws_per_cell, work_charge,
// scenarios_evaluated, acts, failed_evaluations, payoffs and payoff_valid (one per scenario),
// has_mean, mean, has_variance, variance (sample), first_digest, last_digest.
PolicyRun crn_evaluate_policy(int64_t seed, int64_t family, int64_t scenarios, int64_t horizon, int64_t factors,
                              int64_t factor_kind, double factor_param, double cost, int64_t policy_kind,
                              const std::vector<double>& params, int64_t arity, double discount) {
  const PolicySetRun run = crn_evaluate_policies(seed, family, scenarios, horizon, factors, factor_kind, factor_param,
                                                 cost, policy_kind, params, 1, arity, discount);
  PolicyRun out;
  out.status = run.status;
  out.policy_kind = policy_kind;
  out.arity = arity;
  if (run.status != st::ok) return out;
  out.scenarios = run.scenarios;
  out.horizon = run.horizon;
  out.factors = run.factors;
  out.draws_per_cell = run.draws_per_cell;
  out.work_charge = run.work_charge;
  out.scenarios_evaluated = run.scenarios_evaluated;
  out.acts = run.acts[0];
  out.failed_evaluations = run.failed_evaluations;
  out.payoffs = run.payoffs;
  out.payoff_valid = run.payoff_valid;
  out.has_mean = run.has_mean[0];
  out.mean = run.means[0];
  out.has_variance = run.has_variance[0];
  out.variance = run.variances[0];
  out.first_digest = run.first_digest;
  out.last_digest = run.last_digest;
  return out;
}

namespace {

constexpr double kIndependenceThreshold = 4.0;

// Two-sided p-value of a one-sample t test of mean 0, or -1 when it does
// not exist.
double paired_p_value(int64_t n, double mean, double variance) {
  if (n < 2 || !std::isfinite(mean) || !std::isfinite(variance) || variance < 0.0) return -1.0;
  if (variance == 0.0) return mean == 0.0 ? 1.0 : 0.0;
  const double q = variance / static_cast<double>(n);
  if (q == 0.0) return -1.0;
  const double p = strategy::inference_t_sf_two_sided(mean / std::sqrt(q), static_cast<double>(n - 1));
  return p >= 0.0 && p <= 1.0 ? p : -1.0;
}

struct Analysis {
  bool has = false;
  double mean = 0.0;
  double variance = 0.0;
  bool has_interval = false;
  double lower = 0.0;
  double upper = 0.0;
  bool excludes_zero = false;
  bool has_p_value = false;
  double p_value = 0.0;
};

Analysis analyse(const std::vector<double>& d, double level) {
  Analysis out;
  const auto n = static_cast<int64_t>(d.size());
  const double mean = engines::sim::stats_mean(d, n);
  double variance = 0.0;
  out.has = std::isfinite(mean);
  if (out.has && n >= 2) {
    variance = engines::sim::stats_sample_variance(d, n, mean);
    out.has = std::isfinite(variance) && !(variance < 0.0);
  }
  if (out.has) {
    out.mean = mean;
    out.variance = variance;
  }
  const discrete_event::replicate::ReplicationCI ci = discrete_event::replicate::replicate_ci_flat(d, n, level);
  if (ci.has_interval) {
    out.has_interval = true;
    out.lower = ci.lower;
    out.upper = ci.upper;
    out.excludes_zero = ci.upper < 0.0 || ci.lower > 0.0;
  }
  const double p = paired_p_value(n, out.mean, out.variance);
  if (out.has && p >= 0.0) {
    out.has_p_value = true;
    out.p_value = p;
  }
  return out;
}

PairingAudit pairing_refused(int64_t status) {
  PairingAudit out;
  out.status = status;
  return out;
}

IndependenceAudit independence_refused(int64_t status) {
  IndependenceAudit out;
  out.status = status;
  return out;
}

}  // namespace

// Shows what common random numbers buy: policies a and b (0-based rows of the block) are compared
// on paired scenarios (both on scenario i) and on independent ones (b on scenario i + scenarios),
// and each set of differences b - a gets its mean, sample variance, a t confidence interval at
// `level` and a two-sided one-sample t test of zero. scenarios may be at most 2,048; the request
// checks (law, policy, discount, cost, budget, a != b, level, block, rows) refuse with their
// status, 477 when the paired tapes differ. The p-values are the t tails of
// `strategy.tournament.tourney_paired_diff_flat`'s test, relatively accurate down to 1e-300.
// Returns: a PairingAudit record: status (450 ok, 476 no finite pair, or the refusal code; codes:
// see the family's status table), scenarios, pairs, replications, horizon, factors, policy_a,
// policy_b, level, work_charge, evaluations, paired_digest and independent_digest (of scenario 0
// and scenarios), digests_differ; for the paired and independent designs has_..., mean, variance,
// has_..._interval, lower, upper, ..._excludes_zero, has_..._p_value, p_value; has_variance_ratio
// and variance_ratio (independent over paired variance), pairing_reduced_variance, designs_disagree
// (one interval excludes zero and the other not).
PairingAudit crn_pairing_audit(int64_t seed, int64_t family, int64_t scenarios, int64_t horizon, int64_t factors,
                               int64_t factor_kind, double factor_param, double cost, int64_t policy_kind,
                               const std::vector<double>& params, int64_t policies, int64_t arity, int64_t policy_a,
                               int64_t policy_b, double discount, double level) {
  if (const int64_t s = crn_factor_status(factor_kind, factor_param); s != st::ok) return pairing_refused(s);
  if (const int64_t s = crn_policy_status(policy_kind, factors, arity); s != st::ok) return pairing_refused(s);
  if (contract::strat_discount_status(discount) != st::ok) return pairing_refused(st::discount_factor_out_of_range);
  if (!std::isfinite(cost)) return pairing_refused(st::non_finite_input);
  const int64_t draws = contract::strat_draws_per_cell(factor_kind);
  if (const int64_t s = contract::strat_budget(policies, scenarios, horizon, factors, draws).status; s != st::ok)
    return pairing_refused(s);
  if (policies < 2 || policy_a < 0 || policy_b < 0 || policy_a >= policies || policy_b >= policies ||
      policy_a == policy_b)
    return pairing_refused(st::too_few_strategies_to_compare);
  if (contract::strat_level_status(level) != st::ok) return pairing_refused(st::confidence_level_out_of_range);
  if (const int64_t s = contract::strat_policy_block_status(params, policies, arity); s != st::ok)
    return pairing_refused(s);
  if (!in_range(horizon, 1, contract::kMaxHorizon) || !in_range(factors, 1, contract::kMaxFactors) ||
      horizon > contract::kMaxTapeCells / factors)
    return pairing_refused(st::flat_block_is_not_that_shape);
  if (scenarios > contract::kMaxScenarios / 2) return pairing_refused(st::scenario_index_out_of_range);
  const int64_t w3 = contract::strat_work_charge(3, scenarios, horizon, factors, draws);
  const int64_t w1 = contract::strat_work_charge(1, scenarios, horizon, factors, draws);
  if (w3 < 0 || w1 < 0 || w1 > (contract::kWorkCeiling - w3) / 2 || !affordable(w3 + 2 * w1))
    return pairing_refused(st::work_budget_exceeded);
  if (policy_a > contract::kMaxPolicyOffset / arity || policy_b > contract::kMaxPolicyOffset / arity)
    return pairing_refused(st::flat_block_is_not_that_shape);
  if (const int64_t s = crn_policy_row_status(policy_kind, params, arity * policy_a); s != st::ok)
    return pairing_refused(s);
  if (const int64_t s = crn_policy_row_status(policy_kind, params, arity * policy_b); s != st::ok)
    return pairing_refused(s);
  if (policy_kind == pk::mixed_distribution_over_actions && policies > contract::kMaxFactors)
    return pairing_refused(st::dimension_above_ceiling);

  const auto row = [&](int64_t q) {
    return std::span<const double>(params).subspan(static_cast<std::size_t>(arity * q),
                                                   static_cast<std::size_t>(arity));
  };
  const int64_t cells = horizon * factors;
  PairingAudit out;
  std::vector<double> paired, independent;
  for (int64_t i = 0; i < scenarios; ++i) {
    const std::vector<double> ta = scenario_tape(seed, family, i, horizon, factors, factor_kind, factor_param);
    const std::vector<double> tb = scenario_tape(seed, family, i, horizon, factors, factor_kind, factor_param);
    const std::vector<double> tc =
        scenario_tape(seed, family, i + scenarios, horizon, factors, factor_kind, factor_param);
    const auto expected = static_cast<uint64_t>(cells);
    if (ta.size() != expected || tb.size() != expected || tc.size() != expected)
      return pairing_refused(st::scenario_index_out_of_range);
    const int64_t da = contract::strat_crn_fold(ta, cells);
    const int64_t db = contract::strat_crn_fold(tb, cells);
    if (da < 0 || db < 0) return pairing_refused(st::flat_block_is_not_that_shape);
    if (da != db) return pairing_refused(st::strategies_did_not_see_identical_scenarios);
    if (i == 0) {
      out.paired_digest = da;
      out.independent_digest = contract::strat_crn_fold(tc, cells);
    }
    const Payoff oa = payoff_on_tape(ta, horizon, factors, cost, discount, policy_kind, row(policy_a), seed, family,
                                     i, policy_a);
    const Payoff ob = payoff_on_tape(tb, horizon, factors, cost, discount, policy_kind, row(policy_b), seed, family,
                                     i, policy_b);
    const Payoff oc = payoff_on_tape(tc, horizon, factors, cost, discount, policy_kind, row(policy_b), seed, family,
                                     i + scenarios, policy_b);
    if (oa.has_payoff && ob.has_payoff && oc.has_payoff) {
      const double dp = ob.payoff - oa.payoff;
      const double di = oc.payoff - oa.payoff;
      if (std::isfinite(dp) && std::isfinite(di)) {
        paired.push_back(dp);
        independent.push_back(di);
      }
    }
    out.evaluations += 3;
    ++out.replications;
  }
  out.scenarios = scenarios;
  out.horizon = horizon;
  out.factors = factors;
  out.policy_a = policy_a;
  out.policy_b = policy_b;
  out.level = level;
  out.work_charge = w3 + 2 * w1;
  out.digests_differ = out.paired_digest >= 0 && out.independent_digest >= 0 &&
                       out.paired_digest != out.independent_digest;
  if (paired.empty()) {
    out.status = st::payoff_could_not_be_computed;
    return out;
  }
  out.pairs = static_cast<int64_t>(paired.size());
  const Analysis p = analyse(paired, level);
  const Analysis q = analyse(independent, level);
  out.has_paired = p.has;
  out.paired_mean = p.mean;
  out.paired_variance = p.variance;
  out.has_paired_interval = p.has_interval;
  out.paired_lower = p.lower;
  out.paired_upper = p.upper;
  out.paired_excludes_zero = p.excludes_zero;
  out.has_paired_p_value = p.has_p_value;
  out.paired_p_value = p.p_value;
  out.has_independent = q.has;
  out.independent_mean = q.mean;
  out.independent_variance = q.variance;
  out.has_independent_interval = q.has_interval;
  out.independent_lower = q.lower;
  out.independent_upper = q.upper;
  out.independent_excludes_zero = q.excludes_zero;
  out.has_independent_p_value = q.has_p_value;
  out.independent_p_value = q.p_value;
  if (p.has && q.has && p.variance > 0.0) {
    const double ratio = q.variance / p.variance;
    if (std::isfinite(ratio)) {
      out.has_variance_ratio = true;
      out.variance_ratio = ratio;
    }
  }
  out.pairing_reduced_variance = p.has && q.has && p.variance < q.variance;
  out.designs_disagree = p.has_interval && q.has_interval && p.excludes_zero != q.excludes_zero;
  return out;
}

// Tests that scenario tapes are uncorrelated: pairs of scenarios (k (lag + 1), k (lag + 1) + lag)
// for k below scenarios / (lag + 1) are drawn and the Pearson correlation of all their cells is
// computed, with standard error 1 / sqrt(samples), z = r / se, a two-sided normal p-value
// erfc(|z| / sqrt 2) (within 2e-13 relative of the normal tail down to 1e-300, 1 at z = 0), and
// independence judged by |z| <= 4. lag outside 1 .. 4,095 answers 482; a bad law or budget its
// status; fewer than 2 pairs 461.
// Returns: an IndependenceAudit record: status (450 ok or the refusal code; codes: see the family's
// status table), scenarios, lag, horizon, factors, cells, pairs, samples (pairs * cells),
// work_charge (the audit's charge in work units, as `strategy.contract.strat_work_charge` gives it
// for 3 policies and the law's draws per cell), has_correlation, correlation, has_standard_error, standard_error, has_z, z,
// has_p_value, p_value, z_threshold (4.0), independent.
IndependenceAudit crn_independence_audit(int64_t seed, int64_t family, int64_t scenarios, int64_t horizon,
                                         int64_t factors, int64_t factor_kind, double factor_param, int64_t lag) {
  if (!in_range(lag, 1, contract::kMaxScenarioCoord)) return independence_refused(st::scenario_index_out_of_range);
  if (const int64_t s = crn_factor_status(factor_kind, factor_param); s != st::ok) return independence_refused(s);
  const contract::WorkBudget budget =
      contract::strat_budget(3, scenarios, horizon, factors, contract::strat_draws_per_cell(factor_kind));
  if (budget.status != st::ok) return independence_refused(budget.status);
  if (!affordable(budget.total_charge)) return independence_refused(st::work_budget_exceeded);
  if (!in_range(horizon, 1, contract::kMaxHorizon) || !in_range(factors, 1, contract::kMaxFactors) ||
      horizon > contract::kMaxTapeCells / factors)
    return independence_refused(st::flat_block_is_not_that_shape);
  const int64_t cells = horizon * factors;
  const int64_t pairs = scenarios / (lag + 1);
  if (pairs < 2) return independence_refused(st::too_few_replications_for_an_interval);
  if (pairs > contract::kMaxTapeCells / cells) return independence_refused(st::dimension_above_ceiling);

  std::vector<double> x, y;
  x.reserve(static_cast<std::size_t>(pairs * cells));
  y.reserve(static_cast<std::size_t>(pairs * cells));
  for (int64_t k = 0; k < pairs; ++k) {
    const int64_t first = k * (lag + 1);
    const std::vector<double> a = scenario_tape(seed, family, first, horizon, factors, factor_kind, factor_param);
    const std::vector<double> b = scenario_tape(seed, family, first + lag, horizon, factors, factor_kind, factor_param);
    if (a.size() != static_cast<uint64_t>(cells) || b.size() != static_cast<uint64_t>(cells))
      return independence_refused(st::scenario_index_out_of_range);
    x.insert(x.end(), a.begin(), a.end());
    y.insert(y.end(), b.begin(), b.end());
  }
  IndependenceAudit out;
  out.scenarios = scenarios;
  out.lag = lag;
  out.horizon = horizon;
  out.factors = factors;
  out.cells = cells;
  out.pairs = pairs;
  out.samples = pairs * cells;
  out.work_charge = budget.total_charge;
  const double r = numeric::pearson_r_fma(x, y);
  out.has_correlation = std::isfinite(r) && std::fabs(r) <= 1.0;
  if (out.has_correlation) out.correlation = r;
  const double se = 1.0 / std::sqrt(static_cast<double>(out.samples));
  out.has_standard_error = std::isfinite(se) && se > 0.0;
  if (out.has_standard_error) out.standard_error = se;
  if (out.has_correlation && out.has_standard_error) {
    const double z = r / se;
    if (std::isfinite(z)) {
      out.has_z = true;
      out.z = z;
      out.independent = std::fabs(z) <= kIndependenceThreshold;
      const double p = numeric::normal_sf_two_sided(z);
      if (!std::isnan(p)) {
        out.has_p_value = true;
        out.p_value = p;
      }
    }
  }
  return out;
}

const Module& module() {
  static const Module m{"strategy.crn",
                        {
                            fn("crn_contract_id", &crn_contract_id),
                            fn("crn_generator_version", &crn_generator_version),
                            fn("crn_environment_id", &crn_environment_id),
                            fn("crn_scenario_stream", &crn_scenario_stream),
                            fn("crn_policy_stream", &crn_policy_stream),
                            fn("crn_policy_arity", &crn_policy_arity),
                            fn("crn_factor_status", &crn_factor_status),
                            fn("crn_policy_status", &crn_policy_status),
                            fn("crn_request_status", &crn_request_status),
                            fn("crn_cell_draw", &crn_cell_draw),
                            fn("crn_scenario_tape", &crn_scenario_tape),
                            fn("crn_scenario_digest", &crn_scenario_digest),
                            fn("crn_evaluate_on_tape", &crn_evaluate_on_tape),
                            fn("crn_evaluate_policies", &crn_evaluate_policies),
                            fn("crn_evaluate_policy", &crn_evaluate_policy),
                            fn("crn_pairing_audit", &crn_pairing_audit),
                            fn("crn_independence_audit", &crn_independence_audit),
                        }};
  return m;
}

}  // namespace vorn::lib::strategy::crn
