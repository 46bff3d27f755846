// Module strategy.policy: decision policies held as flat parameter blocks.
// It validates a block, derives a greedy tabular policy from a Q table, reads
// the actions of a tabular policy, answers the action of one policy (mixed
// policies by their mode, or sampled at a keyed address on the policy
// stream), scores a linear policy and evaluates a tabular policy on a
// deterministic finite environment.
//
// Ties: an argmax keeps the lowest index among equal maxima, a threshold acts
// when the score equals it; candidates within tolerance of the decisive value
// are counted and reported, never broken at random.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/philox.h"
#include "library/reinforcement.h"
#include "library/strategy/contract.h"
#include "core/rtmath.h"

namespace vorn::lib::strategy::policy {

namespace contract = strategy::contract;
namespace st = contract::status;
namespace kind = contract::policy_kind;

struct PolicyAudit {
  int64_t status = st::ok;
  bool valid = false;
  int64_t policy_kind = 0;
  int64_t arity = -1;
  int64_t policies = 0;
  int64_t param_count = 0;
  int64_t features = 0;
  int64_t actions = 0;
  int64_t states = 0;
  int64_t entries_checked = 0;
  bool rows_are_distributions = false;
  double max_row_deviation = 0.0;
};
VORN_RECORD(PolicyAudit, status, valid, policy_kind, arity, policies, param_count, features, actions, states,
            entries_checked, rows_are_distributions, max_row_deviation)

struct PolicyTable {
  int64_t status = st::ok;
  int64_t policy_count = 0;
  int64_t states = 0;
  int64_t actions = 0;
  bool valid = false;
  std::vector<int64_t> state_actions;
};
VORN_RECORD(PolicyTable, status, policy_count, states, actions, valid, state_actions)

struct PolicyAction {
  int64_t status = st::ok;
  int64_t policy_kind = 0;
  int64_t policy_index = -1;
  int64_t state = -1;
  bool has_action = false;
  int64_t action = -1;
  bool has_score = false;
  double score = 0.0;
  bool near_tie = false;
  int64_t tied_actions = 0;
};
VORN_RECORD(PolicyAction, status, policy_kind, policy_index, state, has_action, action, has_score, score, near_tie,
            tied_actions)

struct LinearScore {
  int64_t status = st::ok;
  int64_t actions = 0;
  int64_t features = 0;
  bool has_action = false;
  int64_t action = -1;
  bool near_tie = false;
  int64_t tied_actions = 0;
  bool has_score = false;
  double score = 0.0;
  std::vector<double> scores;
};
VORN_RECORD(LinearScore, status, actions, features, has_action, action, near_tie, tied_actions, has_score, score,
            scores)

struct PolicyValues {
  int64_t status = st::ok;
  int64_t exactness = contract::exactness::unknown;
  int64_t states = 0;
  int64_t actions = 0;
  double discount = 0.0;
  double tolerance = 0.0;
  bool converged = false;
  bool has_residual = false;
  double residual = 0.0;
  bool has_values = false;
  std::vector<double> values;
  int64_t work_charge = -1;
};
VORN_RECORD(PolicyValues, status, exactness, states, actions, discount, tolerance, converged, has_residual, residual,
            has_values, values, work_charge)

namespace {

constexpr int64_t kMaxQPairs = 1048576;       // state-action pairs of a Q table or environment
constexpr int64_t kEvalUnitsPerState = 320000;  // 32 units per state for each of 10,000 sweeps
constexpr double kNearProbability = 0x1p-44;

bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Finite, integral, 0 <= v <= actions - 1.
bool valid_action(double v, int64_t actions) {
  if (!std::isfinite(v) || v < 0.0 || v > static_cast<double>(actions - 1)) return false;
  return static_cast<double>(static_cast<int64_t>(v)) == v;
}

// Lowest index among equal maxima of row[0 .. n-1].
std::size_t argmax(std::span<const double> row) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < row.size(); ++i)
    if (row[i] > row[best]) best = i;
  return best;
}

// Entries p of a probability row with |p - value| <= fma(|p|, 2^-44, tolerance).
int64_t near_probabilities(std::span<const double> row, double value, double tolerance) {
  int64_t count = 0;
  for (double p : row)
    if (std::fabs(p - value) <= rt::fma(std::fabs(p), kNearProbability, tolerance)) ++count;
  return count;
}

std::span<const double> row_of(const std::vector<double>& block, int64_t start, int64_t length) {
  return std::span<const double>(block).subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
}

PolicyAction action_refused(int64_t status, int64_t policy_kind) {
  PolicyAction out;
  out.status = status;
  out.policy_kind = policy_kind;
  return out;
}

PolicyTable table_refused(int64_t status) {
  PolicyTable out;
  out.status = status;
  return out;
}

LinearScore linear_refused(int64_t status) {
  LinearScore out;
  out.status = status;
  return out;
}

PolicyValues values_refused(int64_t status) {
  PolicyValues out;
  out.status = status;
  return out;
}

}  // namespace

// The tie rule of every policy: an argmax keeps the lowest index among equal maxima, and a
// threshold policy acts when the score equals the threshold; near ties are counted and reported,
// never broken at random.
// Returns: "argmax:lowest_index;threshold:closed_at_threshold/v1".
std::string policy_tie_rule() { return "argmax:lowest_index;threshold:closed_at_threshold/v1"; }

// Validates a flat block of policies policies x arity parameters (row-major, arity from the kind as
// `strategy.contract.strat_policy_arity`): constant and tabular entries must be integral actions in
// 0 .. actions - 1 (a weighted threshold needs at least 2 actions), mixed rows distributions within
// tolerance. Checks in order: kind 463, actions 465, tolerance 470, arity 464, a negative states
// 466, the block status (462, 454, 456, 451), offsets 454, then the entries (465 or the row's
// distribution status).
// Returns: a PolicyAudit record: status (450 ok or the first failing code; codes: see the family's
// status table), valid, policy_kind, arity (-1 when unknown), policies, param_count, features,
// actions, states (echoed), entries_checked (action entries checked), rows_are_distributions (mixed
// rows checked), max_row_deviation (largest |row sum - 1|).
PolicyAudit policy_validate_flat(const std::vector<double>& params, int64_t policies, int64_t policy_kind,
                                 int64_t features, int64_t actions, int64_t states, double tolerance) {
  PolicyAudit out;
  out.policy_kind = policy_kind;
  out.features = features;
  out.actions = actions;
  out.states = states;
  auto refuse = [&out](int64_t status) {
    out.status = status;
    return out;
  };
  if (!in_range(policy_kind, kind::constant_action, kind::mixed_distribution_over_actions))
    return refuse(st::unknown_policy_kind);
  if (!in_range(actions, 1, contract::kMaxActions) || (policy_kind == kind::weighted_threshold && actions < 2))
    return refuse(st::action_index_outside_action_set);
  if (contract::strat_tolerance_status(tolerance) != st::ok) return refuse(st::tolerance_negative_or_non_finite);
  const int64_t arity = contract::strat_policy_arity(policy_kind, features, actions, states);
  if (arity < 1) return refuse(st::policy_arity_does_not_match_environment);
  // A kind that reads no state still describes an environment of states states.
  if (states < 0) return refuse(st::state_index_outside_state_set);
  out.arity = arity;
  // policies 462 / 454, the length 456, finiteness 451
  const int64_t block = contract::strat_policy_block_status(params, policies, arity);
  if (block != st::ok) return refuse(block);
  if (policies > contract::kMaxPolicyOffset / arity) return refuse(st::dimension_above_ceiling);

  int64_t entries = 0;
  double deviation = 0.0;
  if (policy_kind == kind::constant_action || policy_kind == kind::tabular_state_to_action) {
    for (double v : params)
      if (!valid_action(v, actions)) return refuse(st::action_index_outside_action_set);
    entries = static_cast<int64_t>(params.size());
  } else if (policy_kind == kind::mixed_distribution_over_actions) {
    for (int64_t p = 0; p < policies; ++p) {
      const auto row = row_of(params, p * arity, arity);
      const int64_t row_status = contract::strat_distribution_status(row, arity, tolerance);
      if (row_status != st::ok) return refuse(row_status);
      double sum = 0.0;
      for (double v : row) sum += v;
      deviation = std::fmax(deviation, std::fabs(sum - 1.0));
    }
    out.rows_are_distributions = true;
    out.max_row_deviation = deviation;
  }
  out.status = st::ok;
  out.valid = true;
  out.policies = policies;
  out.param_count = static_cast<int64_t>(params.size());
  out.entries_checked = entries;
  return out;
}

// The greedy tabular policy of a Q table: q is states x actions values (flat row-major), each state
// takes the action of largest Q (lowest index on ties). states outside 1 .. 16,384 answer 466,
// actions outside 1 .. 1,024 465, more than 2^20 pairs 454, a wrong length 456, a non-finite value
// 451.
// Returns: a PolicyTable record: status (450 ok or the code above; codes: see the family's status
// table), policy_count (1), states, actions, valid, state_actions (one action per state).
PolicyTable policy_from_q_flat(const std::vector<double>& q, int64_t states, int64_t actions) {
  if (!in_range(states, 1, contract::kMaxStates)) return table_refused(st::state_index_outside_state_set);
  if (!in_range(actions, 1, contract::kMaxActions)) return table_refused(st::action_index_outside_action_set);
  if (states > kMaxQPairs / actions) return table_refused(st::dimension_above_ceiling);
  if (q.size() != static_cast<uint64_t>(states * actions)) return table_refused(st::flat_block_is_not_that_shape);
  if (!contract::strat_all_finite(q, states * actions)) return table_refused(st::non_finite_input);
  PolicyTable out;
  out.policy_count = 1;
  out.states = states;
  out.actions = actions;
  out.valid = true;
  out.state_actions.reserve(static_cast<std::size_t>(states));
  for (int64_t s = 0; s < states; ++s)
    out.state_actions.push_back(static_cast<int64_t>(argmax(row_of(q, s * actions, actions))));
  return out;
}

// Reads the state-to-action table of one tabular policy from a flat block (policies x states
// entries, row-major, each an integral action in 0 .. actions - 1). An invalid block answers its
// status, a policy_index outside 0 .. policies - 1 471.
// Returns: a PolicyTable record: status (450 ok or the refusal code; codes: see the family's status
// table), policy_count (1), states, actions, valid, state_actions (one action per state, in state
// order).
PolicyTable policy_tabular_actions(const std::vector<double>& params, int64_t policies, int64_t policy_index,
                                   int64_t actions, int64_t states) {
  const PolicyAudit audit =
      policy_validate_flat(params, policies, kind::tabular_state_to_action, 1, actions, states, 0.0);
  if (audit.status != st::ok) return table_refused(audit.status);
  if (policy_index < 0 || policy_index >= policies)
    return table_refused(st::strategy_cannot_be_evaluated_on_this_environment);
  const int64_t start = contract::strat_policy_row_start(policy_index, states);
  if (start < 0) return table_refused(st::strategy_cannot_be_evaluated_on_this_environment);
  PolicyTable out;
  out.state_actions.reserve(static_cast<std::size_t>(states));
  for (double v : row_of(params, start, states)) {
    if (!valid_action(v, actions)) return table_refused(st::action_index_outside_action_set);
    out.state_actions.push_back(static_cast<int64_t>(v));
  }
  out.policy_count = 1;
  out.states = states;
  out.actions = actions;
  out.valid = true;
  return out;
}

// The action one policy of a validated block takes (policy_index 0-based): a constant policy its
// action, a tabular policy the action for `state` (0-based), a weighted threshold 1 when sum w_j
// x_j >= theta else 0 (near_tie when within the tolerance rule), a mixed policy its mode (the most
// probable action, lowest index on ties; not sampled). Bad input answers a status: too few feature
// values 453, non-finite features 451, the block checks of `strategy.policy.policy_validate_flat`
// (a negative states 466 whatever the kind), a bad index 471, a bad state 466.
// Returns: a PolicyAction record: status (450 ok or the code above; codes: see the family's status
// table), policy_kind, policy_index, state, has_action, action (-1 when refused), has_score, score
// (the threshold score or the mode's probability), near_tie, tied_actions (candidates within
// tolerance of the decisive value).
PolicyAction policy_action_flat(const std::vector<double>& params, int64_t policies, int64_t policy_index,
                                int64_t policy_kind, const std::vector<double>& feature_values, int64_t features,
                                int64_t state, int64_t actions, int64_t states, double tolerance) {
  if (features > 0 && static_cast<uint64_t>(features) > feature_values.size())
    return action_refused(st::count_exceeds_list_length, policy_kind);
  if (!contract::strat_all_finite(feature_values, features)) return action_refused(st::non_finite_input, policy_kind);
  const PolicyAudit audit =
      policy_validate_flat(params, policies, policy_kind, features, actions, states, tolerance);
  if (audit.status != st::ok) return action_refused(audit.status, policy_kind);
  const int64_t arity = audit.arity;
  if (policy_index < 0 || policy_index >= policies)
    return action_refused(st::strategy_cannot_be_evaluated_on_this_environment, policy_kind);
  const int64_t r = contract::strat_policy_row_start(policy_index, arity);
  if (r < 0) return action_refused(st::strategy_cannot_be_evaluated_on_this_environment, policy_kind);
  const auto row = row_of(params, r, arity);

  PolicyAction out;
  out.policy_kind = policy_kind;
  out.policy_index = policy_index;
  out.state = state;
  out.has_action = true;
  switch (policy_kind) {
    case kind::constant_action:
    case kind::tabular_state_to_action: {
      int64_t at = 0;
      if (policy_kind == kind::tabular_state_to_action) {
        if (state < 0 || state >= states) return action_refused(st::state_index_outside_state_set, policy_kind);
        at = state;
      }
      const double v = row[static_cast<std::size_t>(at)];
      if (!valid_action(v, actions)) return action_refused(st::action_index_outside_action_set, policy_kind);
      out.action = static_cast<int64_t>(v);
      out.tied_actions = 1;
      break;
    }
    case kind::weighted_threshold: {
      double score = 0.0;
      for (std::size_t j = 0; j < static_cast<std::size_t>(features); ++j)
        score = rt::fma(row[j], feature_values[j], score);
      if (!std::isfinite(score)) return action_refused(st::non_finite_input, policy_kind);
      const double threshold = row[static_cast<std::size_t>(features)];
      out.action = score >= threshold ? 1 : 0;
      out.near_tie = numeric::scaled_agreement(features, score, threshold, tolerance).verdict;
      out.tied_actions = out.near_tie ? 2 : 1;
      out.has_score = true;
      out.score = score;
      break;
    }
    default: {  // the mode of a mixed policy
      const std::size_t best = argmax(row);
      out.action = static_cast<int64_t>(best);
      out.score = row[best];
      out.has_score = true;
      out.tied_actions = near_probabilities(row, row[best], tolerance);
      out.near_tie = out.tied_actions > 1;
      break;
    }
  }
  return out;
}

// The greedy action of a linear policy: weights holds one row of `features` weights per action
// (flat row-major), each action scores sum w_aj x_j and the highest wins (lowest index on ties);
// actions within |s_best - s| <= tolerance + |s| (features + 256) 2^-52 count as tied. Bad input
// answers a status (465 actions, 464 features outside 1 .. 256, 470, 456, 451, 453).
// Returns: a LinearScore record: status (450 ok or the code above; codes: see the family's status
// table), actions, features, has_action, action, near_tie, tied_actions, has_score, score (the
// winner's), scores (one per action).
LinearScore policy_linear_action(const std::vector<double>& weights, int64_t actions, int64_t features,
                                 const std::vector<double>& feature_values, double tolerance) {
  if (!in_range(actions, 1, contract::kMaxActions)) return linear_refused(st::action_index_outside_action_set);
  if (!in_range(features, 1, contract::kMaxFeatures))
    return linear_refused(st::policy_arity_does_not_match_environment);
  if (contract::strat_tolerance_status(tolerance) != st::ok)
    return linear_refused(st::tolerance_negative_or_non_finite);
  if (weights.size() != static_cast<uint64_t>(actions * features))
    return linear_refused(st::flat_block_is_not_that_shape);
  if (!contract::strat_all_finite(weights, actions * features)) return linear_refused(st::non_finite_input);
  if (static_cast<uint64_t>(features) > feature_values.size())
    return linear_refused(st::count_exceeds_list_length);
  if (!contract::strat_all_finite(feature_values, features)) return linear_refused(st::non_finite_input);

  const auto n = static_cast<std::size_t>(features);
  std::vector<double> scores(static_cast<std::size_t>(actions));
  for (std::size_t a = 0; a < scores.size(); ++a) {
    double s = 0.0;
    for (std::size_t j = 0; j < n; ++j) s = rt::fma(weights[a * n + j], feature_values[j], s);
    if (!std::isfinite(s)) return linear_refused(st::non_finite_input);
    scores[a] = s;
  }
  const std::size_t best = argmax(scores);
  const double scale = static_cast<double>(features + 256) * 0x1p-52;
  int64_t tied = 0;
  for (double s : scores)
    if (std::fabs(s - scores[best]) <= rt::fma(scale, std::fabs(s), tolerance)) ++tied;

  LinearScore out;
  out.actions = actions;
  out.features = features;
  out.has_action = true;
  out.action = static_cast<int64_t>(best);
  out.near_tie = tied > 1;
  out.tied_actions = tied;
  out.has_score = true;
  out.score = scores[best];
  out.scores = std::move(scores);
  return out;
}

// Samples the action of one mixed policy (rows of `actions` probabilities, flat row-major) at a
// keyed common-random-number address: one Philox uniform at (seed, family, scenario, step, factor =
// policy_index) on the policy stream, the first action whose running total passes it. The same
// address always gives the same action. Bad input answers a status (the block checks, 471 bad
// index, the address checks of `strategy.contract.strat_coord_status`).
// Returns: a PolicyAction record: status (450 ok or the refusal code; codes: see the family's
// status table), policy_kind (3), policy_index, state (the step), has_action, action, has_score,
// score (the chosen action's probability), near_tie, tied_actions.
PolicyAction policy_sample_mixed(const std::vector<double>& params, int64_t policies, int64_t policy_index,
                                 int64_t actions, int64_t seed, int64_t family, int64_t scenario, int64_t step,
                                 double tolerance) {
  constexpr int64_t mixed = kind::mixed_distribution_over_actions;
  const PolicyAudit audit = policy_validate_flat(params, policies, mixed, 1, actions, 0, tolerance);
  if (audit.status != st::ok) return action_refused(audit.status, mixed);
  if (policy_index < 0 || policy_index >= policies)
    return action_refused(st::strategy_cannot_be_evaluated_on_this_environment, mixed);
  const int64_t r = contract::strat_policy_row_start(policy_index, actions);
  if (r < 0) return action_refused(st::strategy_cannot_be_evaluated_on_this_environment, mixed);
  const int64_t address =
      contract::strat_coord_status(seed, family, scenario, step, policy_index, contract::kStreamPolicy, 0);
  if (address != st::ok) return action_refused(address, mixed);

  const uint64_t w = philox::philox4x64_10_word(static_cast<uint64_t>(seed), static_cast<uint64_t>(family),
                                                static_cast<uint64_t>(scenario), static_cast<uint64_t>(step),
                                                static_cast<uint64_t>(policy_index),
                                                static_cast<uint64_t>(contract::kStreamPolicy), 0);
  const double u = philox::word_to_unit(w);
  const auto row = row_of(params, r, actions);
  // First action whose running total passes u. When rounding keeps the total
  // at or below u the last action that can happen is taken; a row without
  // one (accepted only through a tolerance of at least 1) has no action.
  std::size_t chosen = row.size();
  std::size_t last_possible = row.size();
  double running = 0.0;
  for (std::size_t a = 0; a < row.size(); ++a) {
    running += row[a];
    if (row[a] > 0.0) last_possible = a;
    if (running > u) {
      chosen = a;
      break;
    }
  }
  if (chosen == row.size()) chosen = last_possible;
  if (chosen == row.size()) return action_refused(st::probabilities_are_not_a_distribution, mixed);

  PolicyAction out;
  out.policy_kind = mixed;
  out.policy_index = policy_index;
  out.state = step;
  out.has_action = true;
  out.action = static_cast<int64_t>(chosen);
  out.has_score = true;
  out.score = row[chosen];
  out.tied_actions = near_probabilities(row, row[chosen], tolerance);
  out.near_tie = out.tied_actions > 1;
  return out;
}

// Evaluates a deterministic tabular policy (policy[s] the 0-based action in state s) on a
// deterministic finite environment: rewards and next_states are states x actions tables (flat
// row-major, next states 0-based). The values come from iterative policy evaluation (as
// `reinforcement.policy_evaluation`, up to 10,000 sweeps with threshold tolerance) and are accepted
// when the Bellman residual max |r + gamma V(s') - V(s)| passes the tolerance rule. Bad input
// answers a status (466, 465, 454, 453, 456, 467 discount outside [0, 1], 470, 451, 455 budget).
// Returns: a PolicyValues record: status (450 converged, 473 not converged, or the refusal code;
// codes: see the family's status table), exactness (2 approximate), states, actions, discount,
// tolerance, converged, has_residual, residual, has_values, values (one per state, empty unless
// converged), work_charge.
PolicyValues policy_evaluate_tabular(const std::vector<int64_t>& policy, int64_t states, int64_t actions,
                                     const std::vector<double>& rewards, const std::vector<int64_t>& next_states,
                                     double discount, double tolerance) {
  if (!in_range(states, 1, contract::kMaxStates)) return values_refused(st::state_index_outside_state_set);
  if (!in_range(actions, 1, contract::kMaxActions)) return values_refused(st::action_index_outside_action_set);
  if (states > kMaxQPairs / actions) return values_refused(st::dimension_above_ceiling);
  if (static_cast<uint64_t>(states) > policy.size()) return values_refused(st::count_exceeds_list_length);
  const int64_t pairs = states * actions;
  if (rewards.size() != static_cast<uint64_t>(pairs)) return values_refused(st::flat_block_is_not_that_shape);
  if (next_states.size() != static_cast<uint64_t>(pairs)) return values_refused(st::flat_block_is_not_that_shape);
  if (contract::strat_discount_status(discount) != st::ok) return values_refused(st::discount_factor_out_of_range);
  if (contract::strat_tolerance_status(tolerance) != st::ok)
    return values_refused(st::tolerance_negative_or_non_finite);
  if (!contract::strat_all_finite(rewards, pairs)) return values_refused(st::non_finite_input);
  if (!contract::strat_ints_in_range(policy, states, 0, actions - 1))
    return values_refused(st::action_index_outside_action_set);
  if (!contract::strat_ints_in_range(next_states, pairs, 0, states - 1))
    return values_refused(st::state_index_outside_state_set);
  if (states > (contract::kWorkCeiling - pairs) / kEvalUnitsPerState)
    return values_refused(st::work_budget_exceeded);
  const int64_t charge = pairs + kEvalUnitsPerState * states;

  const auto n = static_cast<std::size_t>(states);
  const auto width = static_cast<std::size_t>(actions);
  std::vector<std::vector<double>> reward_rows(n);
  std::vector<std::vector<int64_t>> next_rows(n);
  for (std::size_t s = 0; s < n; ++s) {
    reward_rows[s].assign(rewards.begin() + static_cast<std::ptrdiff_t>(s * width),
                          rewards.begin() + static_cast<std::ptrdiff_t>((s + 1) * width));
    next_rows[s].assign(next_states.begin() + static_cast<std::ptrdiff_t>(s * width),
                        next_states.begin() + static_cast<std::ptrdiff_t>((s + 1) * width));
  }
  const std::vector<int64_t> pi(policy.begin(), policy.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<double> v =
      reinforcement::policy_evaluation(pi, states, reward_rows, next_rows, discount, tolerance);
  if (v.size() != n) return values_refused(st::flat_block_is_not_that_shape);
  if (!contract::strat_all_finite(v, states)) return values_refused(st::non_finite_input);

  double residual = 0.0;
  for (std::size_t s = 0; s < n; ++s) {
    const std::size_t at = s * width + static_cast<std::size_t>(pi[s]);
    const double d = rt::fma(v[static_cast<std::size_t>(next_states[at])], discount, rewards[at]) - v[s];
    if (!std::isfinite(d)) return values_refused(st::non_finite_input);
    residual = std::fmax(residual, std::fabs(d));
  }

  PolicyValues out;
  out.converged = numeric::scaled_agreement(states, residual, 0.0, tolerance).verdict;
  out.status = out.converged ? st::ok : st::solver_hit_its_iteration_cap;
  out.exactness = contract::exactness::approximate_with_residual;
  out.states = states;
  out.actions = actions;
  out.discount = discount;
  out.tolerance = tolerance;
  out.has_residual = true;
  out.residual = residual;
  out.has_values = out.converged;
  if (out.converged) out.values = std::move(v);
  out.work_charge = charge;
  return out;
}

const Module& module() {
  static const Module m{"strategy.policy",
                        {
                            fn("policy_tie_rule", &policy_tie_rule),
                            fn("policy_validate_flat", &policy_validate_flat),
                            fn("policy_action_flat", &policy_action_flat),
                            fn("policy_tabular_actions", &policy_tabular_actions),
                            fn("policy_linear_action", &policy_linear_action),
                            fn("policy_sample_mixed", &policy_sample_mixed),
                            fn("policy_from_q_flat", &policy_from_q_flat),
                            fn("policy_evaluate_tabular", &policy_evaluate_tabular),
                        }};
  return m;
}

}  // namespace vorn::lib::strategy::policy
