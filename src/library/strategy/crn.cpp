// Module strategy.crn: decision policies evaluated on common random numbers.
//
// - A scenario tape is horizon x factors cell values, step-major; cell (t, j)
//   of scenario s is drawn at (seed, family; s, "strategy.scenario", t, j),
//   draw 0 (the normal kind also draw 1). Tapes depend on nothing else, so
//   every policy, call and worker naming the same scenario sees the same tape.
// - The environment: the value of a step is the sum of its factors minus a
//   cost; a policy acts or not at each step; the payoff is the discounted sum
//   of the values of the acting steps, accumulated with one fma per step.
// - Every refusal is a status inside the answer, decided by a fixed order of
//   checks; sizes and work are bounded by the contract's ceilings before any
//   tape is drawn. A field whose flag is false holds 0.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/guard.h"
#include "core/numtext.h"
#include "core/opcodes.h"
#include "core/philox_draws.h"
#include "engines/simulation/stats.h"
#include "library/discrete_event/replicate_ci.h"
#include "library/optimization/helpers.h"
#include "library/strategy/contract.h"

namespace vorn::lib::strategy::crn {

namespace st = contract::status;
namespace fk = contract::factor_kind;
namespace pk = contract::policy_kind;
using List = std::vector<double>;

struct CellDraw {
  int64_t status = st::ok;
  bool ok = false;
  double value = 0;
  int64_t stream = 0;
  int64_t draws_per_cell = 0;
  int64_t cell_index = -1;
};
VORN_RECORD(CellDraw, status, ok, value, stream, draws_per_cell, cell_index)

struct PolicyOutcome {
  int64_t status = st::ok;
  bool ok = false;
  double payoff = 0;
  int64_t acted_steps = 0;
  int64_t horizon = 0;
  int64_t policy_kind = 0;
  int64_t policy_index = 0;
  bool has_tape_digest = false;
  int64_t tape_digest = -1;
};
VORN_RECORD(PolicyOutcome, status, ok, payoff, acted_steps, horizon, policy_kind, policy_index, has_tape_digest,
            tape_digest)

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
  int64_t tape_cells = 0;
  int64_t scenarios_evaluated = 0;
  int64_t failed_outcomes = 0;
  List payoffs;
  std::vector<bool> payoff_ok;
  std::vector<int64_t> acted_steps;
  std::vector<bool> has_mean;
  List means;
  std::vector<bool> has_variance;
  List variances;
  int64_t first_tape_digest = -1;
  int64_t last_tape_digest = -1;
};
VORN_RECORD(PolicySetRun, status, policies, scenarios, horizon, factors, factor_kind, policy_kind, arity,
            draws_per_cell, work_charge, tape_cells, scenarios_evaluated, failed_outcomes, payoffs, payoff_ok,
            acted_steps, has_mean, means, has_variance, variances, first_tape_digest, last_tape_digest)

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
  int64_t acted_steps = 0;
  int64_t failed_outcomes = 0;
  List payoffs;
  std::vector<bool> payoff_ok;
  bool has_mean = false;
  double mean = 0;
  bool has_variance = false;
  double variance = 0;
  int64_t first_tape_digest = -1;
  int64_t last_tape_digest = -1;
};
VORN_RECORD(PolicyRun, status, scenarios, horizon, factors, policy_kind, arity, draws_per_cell, work_charge,
            scenarios_evaluated, acted_steps, failed_outcomes, payoffs, payoff_ok, has_mean, mean, has_variance,
            variance, first_tape_digest, last_tape_digest)

struct PairingAudit {
  int64_t status = st::ok;
  int64_t scenarios = 0;
  int64_t pairs = 0;
  int64_t scenarios_evaluated = 0;
  int64_t horizon = 0;
  int64_t factors = 0;
  int64_t policy_a = 0;
  int64_t policy_b = 0;
  double confidence = 0;
  int64_t work_charge = -1;
  int64_t evaluations = 0;
  int64_t paired_tape_digest = -1;
  int64_t independent_tape_digest = -1;
  bool independent_tape_differs = false;
  bool has_paired_stats = false;
  double paired_mean = 0;
  double paired_variance = 0;
  bool has_paired_interval = false;
  double paired_lower = 0;
  double paired_upper = 0;
  bool paired_excludes_zero = false;
  bool has_paired_p_value = false;
  double paired_p_value = 0;
  bool has_unpaired_stats = false;
  double unpaired_mean = 0;
  double unpaired_variance = 0;
  bool has_unpaired_interval = false;
  double unpaired_lower = 0;
  double unpaired_upper = 0;
  bool unpaired_excludes_zero = false;
  bool has_unpaired_p_value = false;
  double unpaired_p_value = 0;
  bool has_variance_ratio = false;
  double variance_ratio = 0;
  bool pairing_reduced_variance = false;
  bool verdicts_disagree = false;
};
VORN_RECORD(PairingAudit, status, scenarios, pairs, scenarios_evaluated, horizon, factors, policy_a, policy_b,
            confidence, work_charge, evaluations, paired_tape_digest, independent_tape_digest,
            independent_tape_differs, has_paired_stats, paired_mean, paired_variance, has_paired_interval,
            paired_lower, paired_upper, paired_excludes_zero, has_paired_p_value, paired_p_value,
            has_unpaired_stats, unpaired_mean, unpaired_variance, has_unpaired_interval, unpaired_lower,
            unpaired_upper, unpaired_excludes_zero, has_unpaired_p_value, unpaired_p_value, has_variance_ratio,
            variance_ratio, pairing_reduced_variance, verdicts_disagree)

struct IndependenceAudit {
  int64_t status = st::ok;
  int64_t scenarios = 0;
  int64_t offset = 0;
  int64_t horizon = 0;
  int64_t factors = 0;
  int64_t tape_cells = 0;
  int64_t pairs = 0;
  int64_t values_compared = 0;
  int64_t work_charge = -1;
  bool has_correlation = false;
  double correlation = 0;
  bool has_standard_error = false;
  double standard_error = 0;
  bool has_z = false;
  double z = 0;
  bool has_p_value = false;
  double p_value = 0;
  double z_threshold = 4.0;
  bool independent = false;
};
VORN_RECORD(IndependenceAudit, status, scenarios, offset, horizon, factors, tape_cells, pairs, values_compared,
            work_charge, has_correlation, correlation, has_standard_error, standard_error, has_z, z, has_p_value,
            p_value, z_threshold, independent)

namespace {

constexpr int64_t kStreamScenario = contract::kStreamScenario;
constexpr int64_t kStreamPolicy = contract::kStreamPolicy;
constexpr int64_t kMaxCells = contract::kMaxTapeCells;
constexpr int64_t kMaxMixedPolicies = 256;  // the policy index is the factor coordinate of its draw
constexpr int64_t kMaxAuditScenarios = 2048;  // the independent scenarios S .. 2S - 1 stay below 4096
constexpr double kZThreshold = 4.0;

bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// The work ceiling a run may use in this process (smaller under fuzzing).
bool within_work(int64_t charge) {
  return charge >= 0 && static_cast<uint64_t>(charge) <= guard::work_budget(contract::kWorkCeiling);
}

// A reply holding these Float64 values plus `other_bytes` of other text must
// fit one frame; the exact text length is measured only when the coarse bound
// (25 bytes a value) does not settle it.
void check_reply(std::span<const double> values, uint64_t other_bytes) {
  const uint64_t cap = guard::kMaxReplyBytes;
  const uint64_t base = other_bytes + 4096;
  if (base > cap) fail("crn reply cannot fit one frame");
  if (guard::saturating_product(values.size(), 25) <= cap - base) return;
  uint64_t bytes = base;
  std::string buf;
  for (double v : values) {
    buf.clear();
    num::append_float64(buf, v);
    bytes += buf.size() + 1;
    if (bytes > cap) fail("crn reply cannot fit one frame");
  }
}

// The value of cell (step, factor) of a scenario; the caller has checked the
// factor kind, its parameter and the address.
double cell_value(int64_t seed, int64_t family, int64_t scenario, int64_t step, int64_t factor, int64_t kind,
                  double param) {
  const auto k0 = static_cast<uint64_t>(seed);
  const auto k1 = static_cast<uint64_t>(family);
  const auto c0 = static_cast<uint64_t>(scenario);
  const auto d0 = static_cast<uint64_t>(step);
  const auto d1 = static_cast<uint64_t>(factor);
  const auto stream = static_cast<uint64_t>(kStreamScenario);
  switch (kind) {
    case fk::uniform_01:
      return philox::word_to_unit_closed(philox::philox4x64_10_word(k0, k1, c0, d0, d1, stream, 0));
    case fk::exponential:
      return philox::rng_exponential(k0, k1, c0, d0, d1, stream, param, 0);
    case fk::standard_normal:
      return philox::rng_normal(k0, k1, c0, d0, d1, stream, 0);
    default:
      return philox::word_to_unit_closed(philox::philox4x64_10_word(k0, k1, c0, d0, d1, stream, 0)) < param ? 1.0
                                                                                                             : 0.0;
  }
}

// Tape of a scenario, or [] when the request or any drawn value is refused.
List build_tape(int64_t seed, int64_t family, int64_t scenario, int64_t horizon, int64_t factors, int64_t kind,
                double param);

struct Payoff {
  int64_t status = st::ok;
  bool ok = false;
  double payoff = 0;
  int64_t acted = 0;
};

// One policy on one validated tape; row r of params has passed its row check.
Payoff payoff_on_tape(std::span<const double> tape, int64_t horizon, int64_t factors, double cost, double discount,
                      int64_t kind, std::span<const double> params, int64_t r, int64_t seed, int64_t family,
                      int64_t scenario, int64_t policy_index) {
  Payoff out;
  double payoff = 0.0;
  double weight = 1.0;
  const auto F = static_cast<std::size_t>(factors);
  const auto row = static_cast<std::size_t>(r);
  for (int64_t t = 0; t < horizon; ++t) {
    const std::size_t base = static_cast<std::size_t>(t) * F;
    double sum = 0.0;
    for (std::size_t j = 0; j < F; ++j) sum += tape[base + j];
    bool act = false;
    if (kind == pk::constant_action) {
      act = params[row] == 1.0;
    } else if (kind == pk::weighted_threshold) {
      double score = 0.0;
      for (std::size_t j = 0; j < F; ++j) score = std::fma(tape[base + j], params[row + j], score);
      act = score >= params[row + F];
    } else {
      const uint64_t w =
          philox::philox4x64_10_word(static_cast<uint64_t>(seed), static_cast<uint64_t>(family),
                                     static_cast<uint64_t>(scenario), static_cast<uint64_t>(t),
                                     static_cast<uint64_t>(policy_index), static_cast<uint64_t>(kStreamPolicy), 0);
      act = params[row + 1] > philox::word_to_unit_closed(w);
    }
    if (act) {
      payoff = std::fma(weight, sum - cost, payoff);
      ++out.acted;
    }
    weight *= discount;
  }
  if (std::isfinite(payoff)) {
    out.ok = true;
    out.payoff = payoff;
  } else {
    out.status = st::payoff_could_not_be_computed;
  }
  return out;
}

// The requirement on one policy row: a constant action is 0 or 1, a mixed row
// a two-point distribution; the caller keeps the row inside the block.
int64_t row_status(int64_t kind, std::span<const double> params, int64_t r) {
  const auto row = static_cast<std::size_t>(r);
  if (kind == pk::constant_action)
    return params[row] == 0.0 || params[row] == 1.0 ? st::ok : st::action_index_outside_action_set;
  if (kind == pk::mixed_distribution_over_actions)
    return contract::strat_distribution_status(params.subspan(row, 2), 2, 0.0);
  return st::ok;
}

// Pearson correlation over the first min(|x|, |y|) pairs, the means taken
// over the whole lists; 0 for fewer than two pairs or no spread.
double pearson_correlation(std::span<const double> x, std::span<const double> y) {
  const std::size_t n = x.size() < y.size() ? x.size() : y.size();
  if (n < 2) return 0.0;
  const double mx = optimization::math_ext_mean(x);
  const double my = optimization::math_ext_mean(y);
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = x[i] - mx;
    const double dy = y[i] - my;
    sxx = std::fma(dx, dx, sxx);
    syy = std::fma(dy, dy, syy);
    sxy = std::fma(dx, dy, sxy);
  }
  const double d = sxx * syy;
  if (d == 0.0) return 0.0;
  return sxy / std::sqrt(d);
}

int64_t request_checks(int64_t fkind, double fparam, int64_t pkind, int64_t factors, int64_t n_params, double cost,
                       double discount);

}  // namespace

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

int64_t crn_factor_status(int64_t kind, double param) {
  if (!std::isfinite(param)) return st::non_finite_input;
  if (!in_range(kind, 0, 3)) return st::strategy_cannot_be_evaluated_on_this_environment;
  if (kind == fk::exponential && param <= 0.0) return st::strategy_cannot_be_evaluated_on_this_environment;
  if (kind == fk::bernoulli && (param < 0.0 || param > 1.0)) return st::probabilities_are_not_a_distribution;
  return st::ok;
}

int64_t crn_policy_status(int64_t kind, int64_t factors, int64_t n_params) {
  if (!in_range(factors, 1, contract::kMaxFactors)) return st::factor_index_out_of_range;
  if (kind == pk::tabular_state_to_action) return st::strategy_cannot_be_evaluated_on_this_environment;
  if (kind != pk::constant_action && kind != pk::weighted_threshold && kind != pk::mixed_distribution_over_actions)
    return st::unknown_policy_kind;
  if (n_params != crn_policy_arity(kind, factors)) return st::policy_arity_does_not_match_environment;
  return st::ok;
}

namespace {

int64_t request_checks(int64_t fkind, double fparam, int64_t pkind, int64_t factors, int64_t n_params, double cost,
                       double discount) {
  int64_t s = crn_factor_status(fkind, fparam);
  if (s != st::ok) return s;
  s = crn_policy_status(pkind, factors, n_params);
  if (s != st::ok) return s;
  if (contract::strat_discount_status(discount) != st::ok) return st::discount_factor_out_of_range;
  if (!std::isfinite(cost)) return st::non_finite_input;
  return st::ok;
}

List build_tape(int64_t seed, int64_t family, int64_t scenario, int64_t horizon, int64_t factors, int64_t kind,
                double param) {
  if (crn_factor_status(kind, param) != st::ok) return {};
  if (!in_range(horizon, 1, contract::kMaxHorizon) || !in_range(factors, 1, contract::kMaxFactors)) return {};
  if (horizon > kMaxCells / factors) return {};
  if (scenario > contract::kMaxScenarioCoord || seed < 0 || family < 0 || scenario < 0) return {};
  const auto cells = static_cast<uint64_t>(horizon * factors);
  guard::check_allocation(cells, sizeof(double));
  List tape;
  tape.reserve(cells);
  for (int64_t t = 0; t < horizon; ++t)
    for (int64_t j = 0; j < factors; ++j) {
      const double v = cell_value(seed, family, scenario, t, j, kind, param);
      if (!std::isfinite(v)) return {};
      tape.push_back(v);
    }
  return tape;
}

}  // namespace

std::string crn_contract_id() { return contract::strat_crn_contract(); }
std::string crn_generator_version() { return contract::strat_rng_version(); }
std::string crn_environment_id() {
  return "value:sum_factors-cost,act:policy,payoff:sum_t gamma^t act_t value_t/v1";
}
int64_t crn_scenario_stream() { return contract::strat_stream_scenario(); }
int64_t crn_policy_stream() { return contract::strat_stream_policy(); }

int64_t crn_request_status(int64_t policies, int64_t scenarios, int64_t horizon, int64_t factors, int64_t fkind,
                           double fparam, int64_t pkind, int64_t n_params, double cost, double discount) {
  const int64_t s = request_checks(fkind, fparam, pkind, factors, n_params, cost, discount);
  if (s != st::ok) return s;
  return contract::strat_budget(policies, scenarios, horizon, factors, contract::strat_draws_per_cell(fkind)).status;
}

CellDraw crn_cell_draw(int64_t seed, int64_t family, int64_t scenario, int64_t step, int64_t factor, int64_t factors,
                       int64_t kind, double param) {
  CellDraw d;
  d.status = crn_factor_status(kind, param);
  if (d.status != st::ok) return d;
  d.stream = kStreamScenario;
  d.draws_per_cell = contract::strat_draws_per_cell(kind);
  if (seed < 0 || family < 0 || scenario < 0 || step < 0 || factor < 0)
    d.status = st::seed_or_coordinate_negative;
  else if (step >= contract::kMaxHorizon)
    d.status = st::horizon_out_of_range_or_unreachable;
  else if (factor >= contract::kMaxFactors)
    d.status = st::factor_index_out_of_range;
  else if (scenario > contract::kMaxScenarioCoord)
    d.status = st::scenario_index_out_of_range;
  else if (!in_range(factors, 1, contract::kMaxFactors) || factor >= factors)
    d.status = st::flat_block_is_not_that_shape;
  else if (step > 0 && step > kMaxCells / factors)
    d.status = st::dimension_above_ceiling;
  if (d.status != st::ok) return d;
  d.cell_index = factors * step + factor;
  const double v = cell_value(seed, family, scenario, step, factor, kind, param);
  if (std::isfinite(v)) {
    d.ok = true;
    d.value = v;
  } else {
    d.status = st::non_finite_input;
  }
  return d;
}

List crn_scenario_tape(int64_t seed, int64_t family, int64_t scenario, int64_t horizon, int64_t factors,
                       int64_t kind, double param) {
  List tape = build_tape(seed, family, scenario, horizon, factors, kind, param);
  check_reply(tape, 0);
  return tape;
}

int64_t crn_scenario_digest(int64_t seed, int64_t family, int64_t scenario, int64_t horizon, int64_t factors,
                            int64_t kind, double param) {
  const List tape = build_tape(seed, family, scenario, horizon, factors, kind, param);
  if (tape.empty()) return -1;
  return contract::strat_crn_fold(tape, static_cast<int64_t>(tape.size()));
}

PolicyOutcome crn_evaluate_on_tape(const List& tape, int64_t horizon, int64_t factors, int64_t kind,
                                   const List& params, int64_t policies, int64_t arity, int64_t p, double cost,
                                   double discount, int64_t seed, int64_t family, int64_t scenario) {
  PolicyOutcome o;
  o.policy_kind = kind;
  o.policy_index = p;
  auto refuse = [&o](int64_t status) {
    o.status = status;
    return o;
  };
  int64_t s = crn_policy_status(kind, factors, arity);
  if (s != st::ok) return refuse(s);
  s = contract::strat_policy_block_status(params, policies, arity);
  if (s != st::ok) return refuse(s);
  if (p < 0 || p >= policies) return refuse(st::too_few_strategies_to_compare);
  if (!in_range(horizon, 1, contract::kMaxHorizon)) return refuse(st::horizon_out_of_range_or_unreachable);
  if (!in_range(factors, 1, contract::kMaxFactors)) return refuse(st::factor_index_out_of_range);
  if (static_cast<uint64_t>(horizon * factors) != tape.size()) return refuse(st::flat_block_is_not_that_shape);
  if (!contract::strat_all_finite(tape, horizon * factors)) return refuse(st::non_finite_input);
  if (contract::strat_discount_status(discount) != st::ok) return refuse(st::discount_factor_out_of_range);
  if (!std::isfinite(cost)) return refuse(st::non_finite_input);
  if (p > kMaxCells / arity) return refuse(st::flat_block_is_not_that_shape);
  const int64_t r = arity * p;
  s = row_status(kind, params, r);
  if (s != st::ok) return refuse(s);
  const bool mixed = kind == pk::mixed_distribution_over_actions;
  if (seed < 0 || family < 0 || scenario < 0) return refuse(st::seed_or_coordinate_negative);
  if (mixed && p >= kMaxMixedPolicies) return refuse(st::factor_index_out_of_range);
  if (scenario > contract::kMaxScenarioCoord) return refuse(st::scenario_index_out_of_range);
  const Payoff pay = payoff_on_tape(tape, horizon, factors, cost, discount, kind, params, r, seed, family, scenario, p);
  o.status = pay.status;
  o.ok = pay.ok;
  o.payoff = pay.payoff;
  o.acted_steps = pay.acted;
  o.horizon = horizon;
  o.tape_digest = contract::strat_crn_fold(tape, horizon * factors);
  o.has_tape_digest = o.tape_digest >= 0;
  return o;
}

namespace {

// The checks shared by the two run functions, in their order; on success
// `charge` holds the budget's total.
int64_t run_checks(int64_t seed, int64_t family, int64_t S, int64_t H, int64_t F, int64_t fkind, double fparam,
                   double cost, int64_t pkind, const List& params, int64_t P, int64_t arity, double discount,
                   int64_t& charge) {
  int64_t s = request_checks(fkind, fparam, pkind, F, arity, cost, discount);
  if (s != st::ok) return s;
  const contract::WorkBudget b = contract::strat_budget(P, S, H, F, contract::strat_draws_per_cell(fkind));
  if (b.status != st::ok) return b.status;
  if (!within_work(b.total_charge)) return st::work_budget_exceeded;
  s = contract::strat_policy_block_status(params, P, arity);
  if (s != st::ok) return s;
  if (P > kMaxCells / S) return st::dimension_above_ceiling;
  for (int64_t p = 0; p < P; ++p) {
    if (p > kMaxCells / arity) return st::flat_block_is_not_that_shape;
    s = row_status(pkind, params, arity * p);
    if (s != st::ok) return s;
  }
  if (pkind == pk::mixed_distribution_over_actions && P > kMaxMixedPolicies) return st::dimension_above_ceiling;
  if (seed < 0 || family < 0) return st::seed_or_coordinate_negative;
  if (S - 1 > contract::kMaxScenarioCoord) return st::scenario_index_out_of_range;
  charge = b.total_charge;
  return st::ok;
}

PolicySetRun set_run_failure(int64_t status) {
  PolicySetRun r;
  r.status = status;
  return r;
}

}  // namespace

PolicySetRun crn_evaluate_policies(int64_t seed, int64_t family, int64_t S, int64_t H, int64_t F, int64_t fkind,
                                   double fparam, double cost, int64_t pkind, const List& params, int64_t P,
                                   int64_t arity, double discount) {
  int64_t charge = -1;
  const int64_t s = run_checks(seed, family, S, H, F, fkind, fparam, cost, pkind, params, P, arity, discount, charge);
  if (s != st::ok) return set_run_failure(s);
  const auto PS = static_cast<std::size_t>(P * S);
  // Per entry at least "0.0," and "true," and per policy a few short fields.
  guard::check_result(PS, 9);
  PolicySetRun run;
  run.policies = P;
  run.scenarios = S;
  run.horizon = H;
  run.factors = F;
  run.factor_kind = fkind;
  run.policy_kind = pkind;
  run.arity = arity;
  run.draws_per_cell = contract::strat_draws_per_cell(fkind);
  run.work_charge = charge;
  run.tape_cells = H * F;
  run.payoffs.assign(PS, 0.0);
  run.payoff_ok.assign(PS, false);
  run.acted_steps.assign(static_cast<std::size_t>(P), 0);
  for (int64_t sc = 0; sc < S; ++sc) {
    const List tape = build_tape(seed, family, sc, H, F, fkind, fparam);
    if (static_cast<int64_t>(tape.size()) != H * F) return set_run_failure(st::scenario_index_out_of_range);
    const int64_t digest = contract::strat_crn_fold(tape, H * F);
    if (sc == 0) run.first_tape_digest = digest;
    if (sc == S - 1) run.last_tape_digest = digest;
    for (int64_t p = 0; p < P; ++p) {
      const Payoff pay = payoff_on_tape(tape, H, F, cost, discount, pkind, params, arity * p, seed, family, sc, p);
      run.acted_steps[static_cast<std::size_t>(p)] += pay.acted;
      const auto at = static_cast<std::size_t>(p * S + sc);
      if (pay.ok) {
        run.payoffs[at] = pay.payoff;
        run.payoff_ok[at] = true;
      } else {
        ++run.failed_outcomes;
      }
    }
    ++run.scenarios_evaluated;
  }
  List valid;
  valid.reserve(static_cast<std::size_t>(S));
  for (int64_t p = 0; p < P; ++p) {
    valid.clear();
    for (int64_t sc = 0; sc < S; ++sc) {
      const auto at = static_cast<std::size_t>(p * S + sc);
      if (run.payoff_ok[at]) valid.push_back(run.payoffs[at]);
    }
    const auto n = static_cast<int64_t>(valid.size());
    bool has_mean = false, has_var = false;
    double mean = 0.0, var = 0.0;
    if (n >= 1) {
      const double m = engines::sim::stats_mean(valid, n);
      if (std::isfinite(m)) {
        has_mean = true;
        mean = m;
        if (n >= 2) {
          const double v = engines::sim::stats_sample_variance(valid, n, m);
          if (std::isfinite(v) && v >= 0.0) {
            has_var = true;
            var = v;
          }
        }
      }
    }
    run.has_mean.push_back(has_mean);
    run.means.push_back(mean);
    run.has_variance.push_back(has_var);
    run.variances.push_back(var);
  }
  run.status = st::ok;
  check_reply(run.payoffs, PS * 6 + static_cast<uint64_t>(P) * 80);
  return run;
}

PolicyRun crn_evaluate_policy(int64_t seed, int64_t family, int64_t S, int64_t H, int64_t F, int64_t fkind,
                              double fparam, double cost, int64_t pkind, const List& params, int64_t arity,
                              double discount) {
  PolicySetRun set =
      crn_evaluate_policies(seed, family, S, H, F, fkind, fparam, cost, pkind, params, 1, arity, discount);
  PolicyRun r;
  r.status = set.status;
  r.policy_kind = pkind;
  r.arity = arity;
  if (set.status != st::ok) return r;
  r.scenarios = set.scenarios;
  r.horizon = set.horizon;
  r.factors = set.factors;
  r.draws_per_cell = set.draws_per_cell;
  r.work_charge = set.work_charge;
  r.scenarios_evaluated = set.scenarios_evaluated;
  r.acted_steps = set.acted_steps.at(0);
  r.failed_outcomes = set.failed_outcomes;
  r.payoffs = std::move(set.payoffs);
  r.payoff_ok = std::move(set.payoff_ok);
  r.has_mean = set.has_mean.at(0);
  r.mean = set.means.at(0);
  r.has_variance = set.has_variance.at(0);
  r.variance = set.variances.at(0);
  r.first_tape_digest = set.first_tape_digest;
  r.last_tape_digest = set.last_tape_digest;
  return r;
}

namespace {

struct Analysis {
  bool has_stats = false;
  double mean = 0;
  double variance = 0;
  bool has_interval = false;
  double lower = 0;
  double upper = 0;
  bool excludes_zero = false;
  bool has_p = false;
  double p = 0;
};

// Two-sided one-sample t-test of mean 0 from (n, mean, variance); -1 when it
// has no p-value.
double t_test_p(int64_t n, double mean, double var) {
  if (n < 2 || !std::isfinite(mean) || !std::isfinite(var) || var < 0.0) return -1.0;
  if (var == 0.0) return mean == 0.0 ? 1.0 : 0.0;
  const double q = var / static_cast<double>(n);
  if (q == 0.0) return -1.0;
  const double p = strategy_core::inference_t_sf_two_sided(mean / std::sqrt(q), static_cast<double>(n - 1));
  return p >= 0.0 && p <= 1.0 ? p : -1.0;
}

Analysis analyse(const List& d, double level) {
  Analysis a;
  const auto n = static_cast<int64_t>(d.size());
  const double m = engines::sim::stats_mean(d, n);
  if (std::isfinite(m)) {
    if (n >= 2) {
      const double v = engines::sim::stats_sample_variance(d, n, m);
      if (std::isfinite(v) && v >= 0.0) {
        a.has_stats = true;
        a.mean = m;
        a.variance = v;
      }
    } else {
      a.has_stats = true;
      a.mean = m;
    }
  }
  const discrete_event::replicate::ReplicationCI ci = discrete_event::replicate::replicate_ci_flat(d, n, level);
  if (ci.has_interval) {
    a.has_interval = true;
    a.lower = ci.lower;
    a.upper = ci.upper;
    a.excludes_zero = a.upper < 0.0 || a.lower > 0.0;
  }
  const double p = t_test_p(n, a.mean, a.variance);
  if (a.has_stats && p >= 0.0) {
    a.has_p = true;
    a.p = p;
  }
  return a;
}

PairingAudit pairing_failure(int64_t status) {
  PairingAudit r;
  r.status = status;
  return r;
}

}  // namespace

PairingAudit crn_pairing_audit(int64_t seed, int64_t family, int64_t S, int64_t H, int64_t F, int64_t fkind,
                               double fparam, double cost, int64_t pkind, const List& params, int64_t P,
                               int64_t arity, int64_t a, int64_t b, double discount, double confidence) {
  int64_t s = request_checks(fkind, fparam, pkind, F, arity, cost, discount);
  if (s != st::ok) return pairing_failure(s);
  const int64_t D = contract::strat_draws_per_cell(fkind);
  s = contract::strat_budget(P, S, H, F, D).status;
  if (s != st::ok) return pairing_failure(s);
  if (P < 2 || a < 0 || b < 0 || a >= P || b >= P || a == b) return pairing_failure(st::too_few_strategies_to_compare);
  if (contract::strat_level_status(confidence) != st::ok) return pairing_failure(st::confidence_level_out_of_range);
  s = contract::strat_policy_block_status(params, P, arity);
  if (s != st::ok) return pairing_failure(s);
  if (!in_range(H, 1, contract::kMaxHorizon) || !in_range(F, 1, contract::kMaxFactors) || H > kMaxCells / F)
    return pairing_failure(st::flat_block_is_not_that_shape);
  if (S > kMaxAuditScenarios) return pairing_failure(st::scenario_index_out_of_range);
  const int64_t w3 = contract::strat_work_charge(3, S, H, F, D);
  const int64_t w1 = contract::strat_work_charge(1, S, H, F, D);
  if (w3 < 0 || w1 < 0 || w3 > contract::kWorkCeiling - 2 * w1 || !within_work(w3 + 2 * w1))
    return pairing_failure(st::work_budget_exceeded);
  if (a > kMaxCells / arity || b > kMaxCells / arity) return pairing_failure(st::flat_block_is_not_that_shape);
  s = row_status(pkind, params, arity * a);
  if (s == st::ok) s = row_status(pkind, params, arity * b);
  if (s != st::ok) return pairing_failure(s);
  if (pkind == pk::mixed_distribution_over_actions && P > kMaxMixedPolicies)
    return pairing_failure(st::dimension_above_ceiling);

  PairingAudit r;
  r.scenarios = S;
  r.horizon = H;
  r.factors = F;
  r.policy_a = a;
  r.policy_b = b;
  r.confidence = confidence;
  List paired, unpaired;
  paired.reserve(static_cast<std::size_t>(S));
  unpaired.reserve(static_cast<std::size_t>(S));
  const int64_t cells = H * F;
  for (int64_t sc = 0; sc < S; ++sc) {
    const List ta = build_tape(seed, family, sc, H, F, fkind, fparam);
    const List tb = build_tape(seed, family, sc, H, F, fkind, fparam);
    const List tc = build_tape(seed, family, sc + S, H, F, fkind, fparam);
    if (static_cast<int64_t>(ta.size()) != cells || static_cast<int64_t>(tb.size()) != cells ||
        static_cast<int64_t>(tc.size()) != cells)
      return pairing_failure(st::scenario_index_out_of_range);
    const int64_t da = contract::strat_crn_fold(ta, cells);
    const int64_t db = contract::strat_crn_fold(tb, cells);
    if (da < 0 || db < 0) return pairing_failure(st::flat_block_is_not_that_shape);
    if (da != db) return pairing_failure(st::strategies_did_not_see_identical_scenarios);
    if (sc == 0) {
      r.paired_tape_digest = da;
      r.independent_tape_digest = contract::strat_crn_fold(tc, cells);
    }
    const Payoff oa = payoff_on_tape(ta, H, F, cost, discount, pkind, params, arity * a, seed, family, sc, a);
    const Payoff ob = payoff_on_tape(tb, H, F, cost, discount, pkind, params, arity * b, seed, family, sc, b);
    const Payoff oc = payoff_on_tape(tc, H, F, cost, discount, pkind, params, arity * b, seed, family, sc + S, b);
    if (oa.ok && ob.ok && oc.ok) {
      const double dp = ob.payoff - oa.payoff;
      const double du = oc.payoff - oa.payoff;
      if (std::isfinite(dp) && std::isfinite(du)) {
        paired.push_back(dp);
        unpaired.push_back(du);
      }
    }
    r.evaluations += 3;
    ++r.scenarios_evaluated;
  }
  r.work_charge = w3 + 2 * w1;
  r.independent_tape_differs = r.paired_tape_digest >= 0 && r.independent_tape_digest >= 0 &&
                               r.paired_tape_digest != r.independent_tape_digest;
  r.pairs = static_cast<int64_t>(paired.size());
  if (r.pairs == 0) {
    r.status = st::payoff_could_not_be_computed;
    return r;
  }
  const Analysis pa = analyse(paired, confidence);
  const Analysis ua = analyse(unpaired, confidence);
  r.has_paired_stats = pa.has_stats;
  r.paired_mean = pa.mean;
  r.paired_variance = pa.variance;
  r.has_paired_interval = pa.has_interval;
  r.paired_lower = pa.lower;
  r.paired_upper = pa.upper;
  r.paired_excludes_zero = pa.excludes_zero;
  r.has_paired_p_value = pa.has_p;
  r.paired_p_value = pa.p;
  r.has_unpaired_stats = ua.has_stats;
  r.unpaired_mean = ua.mean;
  r.unpaired_variance = ua.variance;
  r.has_unpaired_interval = ua.has_interval;
  r.unpaired_lower = ua.lower;
  r.unpaired_upper = ua.upper;
  r.unpaired_excludes_zero = ua.excludes_zero;
  r.has_unpaired_p_value = ua.has_p;
  r.unpaired_p_value = ua.p;
  if (pa.has_stats && ua.has_stats && pa.variance > 0.0) {
    const double ratio = ua.variance / pa.variance;
    if (std::isfinite(ratio)) {
      r.has_variance_ratio = true;
      r.variance_ratio = ratio;
    }
  }
  r.pairing_reduced_variance = pa.has_stats && ua.has_stats && pa.variance < ua.variance;
  r.verdicts_disagree = pa.has_interval && ua.has_interval && pa.excludes_zero != ua.excludes_zero;
  r.status = st::ok;
  return r;
}

IndependenceAudit crn_independence_audit(int64_t seed, int64_t family, int64_t S, int64_t H, int64_t F, int64_t fkind,
                                         double fparam, int64_t k) {
  IndependenceAudit r;
  auto refuse = [](int64_t status) {
    IndependenceAudit f;
    f.status = status;
    return f;
  };
  if (!in_range(k, 1, contract::kMaxScenarioCoord)) return refuse(st::scenario_index_out_of_range);
  int64_t s = crn_factor_status(fkind, fparam);
  if (s != st::ok) return refuse(s);
  const contract::WorkBudget b = contract::strat_budget(3, S, H, F, contract::strat_draws_per_cell(fkind));
  if (b.status != st::ok) return refuse(b.status);
  if (!within_work(b.total_charge)) return refuse(st::work_budget_exceeded);
  if (!in_range(F, 1, contract::kMaxFactors) || !in_range(H, 1, contract::kMaxHorizon) || H > kMaxCells / F)
    return refuse(st::flat_block_is_not_that_shape);
  const int64_t cells = H * F;
  const int64_t pairs = S / (k + 1);
  if (pairs < 2) return refuse(st::too_few_replications_for_an_interval);
  if (pairs > kMaxCells / cells) return refuse(st::dimension_above_ceiling);
  const auto total = static_cast<std::size_t>(pairs * cells);
  guard::check_allocation(total, sizeof(double));
  List x, y;
  x.reserve(total);
  y.reserve(total);
  for (int64_t j = 0; j < pairs; ++j) {
    const List tx = build_tape(seed, family, j * (k + 1), H, F, fkind, fparam);
    const List ty = build_tape(seed, family, j * (k + 1) + k, H, F, fkind, fparam);
    if (static_cast<int64_t>(tx.size()) != cells || static_cast<int64_t>(ty.size()) != cells)
      return refuse(st::scenario_index_out_of_range);
    x.insert(x.end(), tx.begin(), tx.end());
    y.insert(y.end(), ty.begin(), ty.end());
  }
  r.scenarios = S;
  r.offset = k;
  r.horizon = H;
  r.factors = F;
  r.tape_cells = cells;
  r.pairs = pairs;
  r.values_compared = pairs * cells;
  r.work_charge = b.total_charge;
  const double corr = pearson_correlation(x, y);
  if (std::isfinite(corr) && std::fabs(corr) <= 1.0) {
    r.has_correlation = true;
    r.correlation = corr;
  }
  const double se = 1.0 / std::sqrt(static_cast<double>(r.values_compared));
  if (std::isfinite(se) && se > 0.0) {
    r.has_standard_error = true;
    r.standard_error = se;
  }
  if (r.has_correlation && r.has_standard_error) {
    const double z = r.correlation / r.standard_error;
    if (std::isfinite(z)) {
      r.has_z = true;
      r.z = z;
      r.independent = std::fabs(z) <= kZThreshold;
      const double erf = opcodes::erf_approx(std::fabs(z) / std::sqrt(2.0));
      double p = std::fma(-(1.0 + erf), 0.5, 1.0) * 2.0;
      if (p > 1.0) p = 1.0;
      if (p < 0.0) p = 0.0;
      if (!std::isnan(p)) {
        r.has_p_value = true;
        r.p_value = p;
      }
    }
  }
  r.status = st::ok;
  return r;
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
