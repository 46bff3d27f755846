// Module strategy.equilibrium: finite normal-form games with N players of A
// actions each, given as one flat player-major payoff array (the payoff of
// player p at profile i at p * P + i, P = A^N, player 0 the most significant
// digit of the profile index).
//
// - Every solver validates the game, its tolerance and its sizes, then
//   prices its work against the strategy work ceiling before it allocates;
//   every outcome is a status inside a complete record, refusals included.
// - Sums run in a fixed order (profiles, players, actions ascending) with one
//   fma per term where a term is a product, so answers repeat bit for bit.
// - Ties go to the lowest index. A player passes the tolerance test when its
//   own payoff is at least its best deviation, or when the two agree within
//   tolerance + |best| (k + 256) 2^-52 (k terms summed into a value).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "library/game_theory.h"
#include "library/strategy/contract.h"
#include "core/rtmath.h"

namespace vorn::lib::strategy::equilibrium {

namespace st = contract::status;
using List = std::vector<double>;
using IntList = std::vector<int64_t>;

inline constexpr int64_t kMaxProfiles = 4194304;  // profiles and payoff cells
inline constexpr int64_t kMaxIterations = 524288;
inline constexpr int64_t kMaxListed = 256;
inline constexpr double kDegenerate = 1e-12;

namespace method {
inline constexpr int64_t exhaustive_pure_enumeration = 0;
inline constexpr int64_t frozen_nash_2x2_closed_form = 1;
inline constexpr int64_t regret_matching_time_average = 2;
inline constexpr int64_t fictitious_play_empirical_average = 3;
inline constexpr int64_t sequential_best_response = 4;
inline constexpr int64_t tensor_dominance_scan = 5;
}  // namespace method

struct BestResponsePath {
  int64_t status = st::ok;
  int64_t exactness = 0;
  int64_t method = method::sequential_best_response;
  bool converged = false;
  int64_t sweeps = 0;
  int64_t switches = 0;
  int64_t start_profile = 0;
  int64_t final_profile = -1;
  bool has_exploitability = false;
  double exploitability = 0;
};
VORN_RECORD(BestResponsePath, status, exactness, method, converged, sweeps, switches, start_profile, final_profile,
            has_exploitability, exploitability)

struct Exploitability {
  int64_t status = st::ok;
  int64_t players = 0;
  int64_t actions = 0;
  bool has_exploitability = false;
  double exploitability = 0;
  int64_t worst_player = -1;
  bool within_tolerance = false;
  bool has_value = false;
  double value = 0;
  List gains;
  List payoffs;
};
VORN_RECORD(Exploitability, status, players, actions, has_exploitability, exploitability, worst_player,
            within_tolerance, has_value, value, gains, payoffs)

struct MixedEquilibrium {
  int64_t status = st::ok;
  int64_t exactness = 0;
  int64_t method = method::regret_matching_time_average;
  int64_t players = 0;
  int64_t actions = 0;
  int64_t iterations = 0;
  bool within_tolerance = false;
  bool has_exploitability = false;
  double exploitability = 0;
  bool has_value = false;
  double value = 0;
  double tolerance = 0;
  bool degenerate = false;
  List strategies;
};
VORN_RECORD(MixedEquilibrium, status, exactness, method, players, actions, iterations, within_tolerance,
            has_exploitability, exploitability, has_value, value, tolerance, degenerate, strategies)

struct PureNashReport {
  int64_t status = st::ok;
  int64_t exactness = 0;
  int64_t method = method::exhaustive_pure_enumeration;
  int64_t players = 0;
  int64_t actions = 0;
  int64_t profiles = 0;
  int64_t equilibrium_count = 0;
  bool has_equilibrium = false;
  int64_t first_equilibrium = -1;
  bool has_least_regret = false;
  double least_regret = 0;
  int64_t least_regret_profile = -1;
  bool truncated = false;
  IntList equilibria;
};
VORN_RECORD(PureNashReport, status, exactness, method, players, actions, profiles, equilibrium_count,
            has_equilibrium, first_equilibrium, has_least_regret, least_regret, least_regret_profile, truncated,
            equilibria)

struct ZeroSumBounds {
  int64_t status = st::ok;
  int64_t rows = 0;
  int64_t columns = 0;
  bool has_lower = false;
  double lower = 0;
  bool has_upper = false;
  double upper = 0;
  bool has_gap = false;
  double gap = 0;
  bool saddle_point = false;
  bool has_zero_sum_defect = false;
  double zero_sum_defect = 0;
};
VORN_RECORD(ZeroSumBounds, status, rows, columns, has_lower, lower, has_upper, upper, has_gap, gap, saddle_point,
            has_zero_sum_defect, zero_sum_defect)

struct DominanceReport {
  int64_t status = st::ok;
  int64_t method = method::tensor_dominance_scan;
  int64_t player = 0;
  int64_t actions = 0;
  int64_t dominated_count = 0;
  std::vector<bool> dominated;
};
VORN_RECORD(DominanceReport, status, method, player, actions, dominated_count, dominated)

// ---- layout, shapes and charges ----------------------------------------------

// The number of pure profiles P = A^N of a game of N players with A actions each, with 2 <= N <= 8,
// 2 <= A <= 1,024 and P at most 4,194,304.
// Returns: P, or -1 outside those limits.
int64_t eq_profile_count(int64_t players, int64_t actions) {
  if (players < 2 || players > contract::kMaxPlayers || actions < 2 || actions > contract::kMaxActions) return -1;
  int64_t r = 1;
  for (int64_t p = 0; p < players; ++p) {
    if (r > kMaxProfiles / actions) return -1;
    r *= actions;
  }
  return r;
}

// The length N * P of a game's flat payoff array (one payoff per player and profile), at most
// 4,194,304.
// Returns: N * A^N, or -1 outside the limits.
int64_t eq_payoff_cells(int64_t players, int64_t actions) {
  const int64_t count = eq_profile_count(players, actions);
  if (count == -1 || players > kMaxProfiles / count) return -1;
  return players * count;
}

// The stride of a player's action digit in a profile index, A^(N - 1 - player) (player 0 is the
// most significant digit). An invalid player or game size answers -1.
// Returns: the stride, or -1.
int64_t eq_profile_stride(int64_t player, int64_t players, int64_t actions) {
  if (player < 0 || player >= players || eq_profile_count(players, actions) == -1) return -1;
  int64_t s = 1;
  for (int64_t p = player + 1; p < players; ++p) s *= actions;
  return s;
}

// The action player `player` takes in pure profile `profile` (0-based), the profile's base-A digit
// at that player's stride. An invalid profile, player or size answers -1.
// Returns: the 0-based action, or -1.
int64_t eq_profile_action(int64_t profile, int64_t player, int64_t players, int64_t actions) {
  const int64_t count = eq_profile_count(players, actions);
  if (count == -1 || profile < 0 || profile >= count || player < 0 || player >= players) return -1;
  return profile / eq_profile_stride(player, players, actions) % actions;
}

// The index of the pure profile whose first N entries give each player's 0-based action, player 0
// the most significant base-A digit. An invalid size, too short a list or an action out of range
// answers -1.
// Returns: the 0-based profile index, or -1.
int64_t eq_profile_index(const IntList& profile_actions, int64_t players, int64_t actions) {
  if (eq_profile_count(players, actions) == -1) return -1;
  if (!contract::strat_ints_in_range(profile_actions, players, 0, actions - 1)) return -1;
  int64_t index = 0;
  for (std::size_t p = 0; p < static_cast<std::size_t>(players); ++p) index = index * actions + profile_actions[p];
  return index;
}

// Checks the shape of a normal-form game: players outside 2 .. 8 answers 475, fewer than 2 actions
// 478, more than 1,024 actions 465.
// Returns: a status Int, 450 (ok), else the code above (codes: see the family's status table).
int64_t eq_game_shape_status(int64_t players, int64_t actions) {
  if (players < 2 || players > contract::kMaxPlayers) return st::player_count_out_of_range;
  if (actions < 2) return st::no_spread_to_test;
  if (actions > contract::kMaxActions) return st::action_index_outside_action_set;
  return st::ok;
}

// Checks a game given as one flat player-major payoff array (player p's payoff at profile i at p *
// P + i): the shape as `strategy.equilibrium.eq_game_shape_status`, more than 4,194,304 cells 454,
// a length other than N * A^N 456, a non-finite payoff 451.
// Returns: a status Int, 450 (ok) when the game is usable, else the code above (codes: see the
// family's status table).
int64_t eq_game_status(const List& payoffs, int64_t players, int64_t actions) {
  const int64_t shape = eq_game_shape_status(players, actions);
  if (shape != st::ok) return shape;
  const int64_t cells = eq_payoff_cells(players, actions);
  if (cells == -1) return st::dimension_above_ceiling;
  if (static_cast<uint64_t>(cells) != payoffs.size()) return st::flat_block_is_not_that_shape;
  if (!contract::strat_all_finite(payoffs, cells)) return st::non_finite_input;
  return st::ok;
}

// The sizes are bounded by the profile ceiling (N P <= 2^22, A <= 1024) and the
// iteration limit, so every charge is exact in 64 bits before the comparison.
int64_t within_ceiling(int64_t charge) { return charge <= contract::kWorkCeiling ? charge : -1; }

// The work units of an exhaustive scan of a game's profiles, 4 N P (A + 1), within the 2^29
// ceiling.
// Returns: the charge, or -1 when the size is invalid or above the ceiling.
int64_t eq_enumeration_charge(int64_t players, int64_t actions) {
  const int64_t count = eq_profile_count(players, actions);
  if (count == -1) return -1;
  return within_ceiling(4 * players * count * (actions + 1));
}

// The work units of a learning run (regret matching or fictitious play) of `iterations` iterations,
// 48 iterations N (P + A), with iterations in 1 .. 524,288 and the result within the 2^29 ceiling.
// Returns: the charge, or -1.
int64_t eq_iteration_charge(int64_t players, int64_t actions, int64_t iterations) {
  const int64_t count = eq_profile_count(players, actions);
  if (count == -1 || iterations < 1 || iterations > kMaxIterations) return -1;
  return within_ceiling(48 * iterations * players * (count + actions));
}

// The work units of a best-response walk of up to `sweeps` sweeps, 4 sweeps N A, with sweeps in 1
// .. 524,288 and within the 2^29 ceiling.
// Returns: the charge, or -1.
int64_t eq_best_response_charge(int64_t players, int64_t actions, int64_t sweeps) {
  if (eq_profile_count(players, actions) == -1 || sweeps < 1 || sweeps > kMaxIterations) return -1;
  return within_ceiling(4 * sweeps * players * actions);
}

// The name of an equilibrium method code: 0 exhaustive_pure_enumeration, 1
// frozen_nash_2x2_closed_form, 2 regret_matching_time_average, 3 fictitious_play_empirical_average,
// 4 sequential_best_response, 5 tensor_dominance_scan; any other code reads "unknown_method".
// Returns: the method's name as a string.
std::string eq_method_name(int64_t code) {
  static const char* const kNames[] = {"exhaustive_pure_enumeration",  "frozen_nash_2x2_closed_form",
                                       "regret_matching_time_average", "fictitious_play_empirical_average",
                                       "sequential_best_response",     "tensor_dominance_scan"};
  if (code < 0 || code > 5) return "unknown_method";
  return kNames[code];
}

// The tie-breaking rule of every equilibrium solver: among equal values the lowest action (or
// profile) index wins.
// Returns: "lowest_action_index/v1".
std::string eq_tiebreak_rule() { return "lowest_action_index/v1"; }

namespace {

std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }
bool valid_tolerance(double tol) { return contract::strat_tolerance_status(tol) == st::ok; }

// A validated game's dimensions with the strides of its players.
struct Game {
  int64_t n = 0;
  int64_t a = 0;
  int64_t profiles = 0;
  IntList stride;
};

Game game_of(int64_t players, int64_t actions) {
  Game g{players, actions, eq_profile_count(players, actions), IntList(at(players), 0)};
  for (int64_t p = 0; p < players; ++p) g.stride[at(p)] = eq_profile_stride(p, players, actions);
  return g;
}

// The caller's reusable tables for mixed_action_values.
struct ActionValueScratch {
  List out;
  IntList digits;
  List prefix;
  List suffix;
  explicit ActionValueScratch(const Game& g)
      : out(at(g.n * g.a)), digits(at(g.n)), prefix(at(g.n + 1)), suffix(at(g.n + 1)) {}
};

// out[p A + k]: player p's expected payoff for pure action k against the
// others' mixed strategies in sigma, profile by profile in index order.
void mixed_action_values(const List& payoffs, const Game& g, const List& sigma, ActionValueScratch& s) {
  const int64_t n = g.n;
  const int64_t a = g.a;
  std::fill(s.out.begin(), s.out.end(), 0.0);
  for (int64_t i = 0; i < g.profiles; ++i) {
    int64_t rest = i;
    for (int64_t p = n - 1; p >= 0; --p) {
      s.digits[at(p)] = rest % a;
      rest /= a;
    }
    s.prefix[0] = 1.0;
    for (int64_t p = 0; p < n; ++p) s.prefix[at(p + 1)] = s.prefix[at(p)] * sigma[at(p * a + s.digits[at(p)])];
    s.suffix[at(n)] = 1.0;
    for (int64_t p = n - 1; p >= 0; --p) s.suffix[at(p)] = s.suffix[at(p + 1)] * sigma[at(p * a + s.digits[at(p)])];
    for (int64_t p = 0; p < n; ++p) {
      const double w = s.prefix[at(p)] * s.suffix[at(p + 1)];
      double& cell = s.out[at(p * a + s.digits[at(p)])];
      cell = rt::fma(w, payoffs[at(p * g.profiles + i)], cell);
    }
  }
}

Exploitability refused_gains(int64_t status, int64_t players, int64_t actions) {
  Exploitability r;
  r.status = status;
  r.players = players;
  r.actions = actions;
  return r;
}

// Gains bookkeeping shared by the pure and the mixed evaluation.
struct GainTally {
  Exploitability rec;
  bool all_pass = true;

  GainTally(int64_t players, int64_t actions) {
    rec.players = players;
    rec.actions = actions;
  }
  // Records one player; false when its gap is not finite.
  bool add(int64_t player, double best, double own, double tolerance, int64_t additions) {
    const double gap = best - own;
    if (!std::isfinite(gap)) return false;
    const double gain = gap > 0.0 ? gap : 0.0;
    rec.gains.push_back(gain);
    rec.payoffs.push_back(own);
    if (!(own >= best) && !numeric::scaled_agreement(additions, best, own, tolerance).verdict) all_pass = false;
    if (rec.worst_player == -1 || gain > rec.exploitability) {
      rec.worst_player = player;
      rec.exploitability = gain;
    }
    return true;
  }
  Exploitability finish() {
    rec.status = st::ok;
    rec.has_exploitability = true;
    rec.within_tolerance = all_pass;
    rec.has_value = true;
    rec.value = rec.payoffs.front();
    return std::move(rec);
  }
};

Exploitability mixed_profile_gains(const List& payoffs, const Game& g, double tolerance, int64_t additions,
                                   const List& sigma, ActionValueScratch& s) {
  mixed_action_values(payoffs, g, sigma, s);
  GainTally tally(g.n, g.a);
  for (int64_t p = 0; p < g.n; ++p) {
    double best = s.out[at(p * g.a)];
    double own = 0.0;
    for (int64_t k = 0; k < g.a; ++k) {
      const double v = s.out[at(p * g.a + k)];
      if (!std::isfinite(v)) return refused_gains(st::payoff_could_not_be_computed, g.n, g.a);
      if (v > best) best = v;
      own = rt::fma(v, sigma[at(p * g.a + k)], own);
    }
    if (!std::isfinite(own) || !tally.add(p, best, own, tolerance, additions))
      return refused_gains(st::payoff_could_not_be_computed, g.n, g.a);
  }
  return tally.finish();
}

// Player p's payoff at profile i and the best one it reaches alone.
struct Deviation {
  double own;
  double best;
};
Deviation best_deviation(const List& payoffs, const Game& g, int64_t p, int64_t i, int64_t action) {
  const int64_t base = p * g.profiles + i;
  Deviation d{payoffs[at(base)], payoffs[at(base)]};
  for (int64_t k = 0; k < g.a; ++k) {
    const double x = payoffs[at(base + (k - action) * g.stride[at(p)])];
    if (x > d.best) d.best = x;
  }
  return d;
}

// Rows of `rows` x `columns` entries of a flat block from `offset`.
std::vector<List> block_rows(const List& flat, int64_t offset, int64_t rows, int64_t columns) {
  std::vector<List> m;
  if (rows < 1) return m;
  m.resize(at(rows));
  for (int64_t r = 0; r < rows && columns >= 1; ++r) {
    const auto begin = flat.begin() + offset + r * columns;
    m[at(r)].assign(begin, begin + columns);
  }
  return m;
}

MixedEquilibrium refused_mixed(int64_t status, int64_t method_code, int64_t players, int64_t actions,
                               double tolerance) {
  MixedEquilibrium r;
  r.status = status;
  r.method = method_code;
  r.players = players;
  r.actions = actions;
  r.tolerance = tolerance;
  return r;
}

// Normalises the accumulated weights per player (uniform for a zero row) and
// evaluates the profile once.
MixedEquilibrium time_average_report(const List& payoffs, const Game& g, double tolerance, const List& weights,
                                     int64_t iterations, int64_t method_code, ActionValueScratch& s) {
  List sigma(at(g.n * g.a));
  for (int64_t p = 0; p < g.n; ++p) {
    double sum = 0.0;
    for (int64_t k = 0; k < g.a; ++k) sum += weights[at(p * g.a + k)];
    for (int64_t k = 0; k < g.a; ++k)
      sigma[at(p * g.a + k)] = sum > 0.0 ? weights[at(p * g.a + k)] / sum : 1.0 / static_cast<double>(g.a);
  }
  const Exploitability check = mixed_profile_gains(payoffs, g, tolerance, g.profiles, sigma, s);
  if (check.status != st::ok) return refused_mixed(check.status, method_code, g.n, g.a, tolerance);
  MixedEquilibrium r = refused_mixed(st::ok, method_code, g.n, g.a, tolerance);
  r.exactness = contract::exactness::approximate_with_residual;
  r.iterations = iterations;
  r.within_tolerance = check.within_tolerance;
  r.has_exploitability = true;
  r.exploitability = check.exploitability;
  r.has_value = true;
  r.value = check.value;
  r.strategies = std::move(sigma);
  return r;
}

int64_t learning_refusal(const List& payoffs, int64_t players, int64_t actions, int64_t iterations,
                         double tolerance) {
  const int64_t game = eq_game_status(payoffs, players, actions);
  if (game != st::ok) return game;
  if (!valid_tolerance(tolerance)) return st::tolerance_negative_or_non_finite;
  if (iterations < 1 || iterations > kMaxIterations) return st::dimension_above_ceiling;
  if (eq_iteration_charge(players, actions, iterations) == -1) return st::work_budget_exceeded;
  return st::ok;
}

}  // namespace

// ---- gains, pure equilibria and the 2 x 2 closed form ------------------------

// The deviation gains at one pure profile of a game (flat player-major payoffs; profile_actions the
// 0-based action of each player): for each player its payoff and the gain max(0, best unilateral
// deviation - own). A player passes when own >= best or they agree within tolerance + |best| 256
// 2^-52. Bad input answers a status with empty lists (game status, 470 tolerance, 453 short
// profile, 465 action out of range).
// Returns: an Exploitability record: status (450 ok or the code above; codes: see the family's
// status table), players, actions, has_exploitability, exploitability (the largest gain),
// worst_player (first with it), within_tolerance (every player passes), has_value, value (player
// 0's payoff), gains and payoffs (one per player).
Exploitability eq_pure_gains_flat(const List& payoffs, int64_t players, int64_t actions,
                                  const IntList& profile_actions, double tolerance) {
  const int64_t game = eq_game_status(payoffs, players, actions);
  if (game != st::ok) return refused_gains(game, players, actions);
  if (!valid_tolerance(tolerance)) return refused_gains(st::tolerance_negative_or_non_finite, players, actions);
  if (profile_actions.size() < at(players)) return refused_gains(st::count_exceeds_list_length, players, actions);
  if (!contract::strat_ints_in_range(profile_actions, players, 0, actions - 1))
    return refused_gains(st::action_index_outside_action_set, players, actions);
  const Game g = game_of(players, actions);
  const int64_t i = eq_profile_index(profile_actions, players, actions);
  GainTally tally(players, actions);
  for (int64_t p = 0; p < players; ++p) {
    const Deviation d = best_deviation(payoffs, g, p, i, profile_actions[at(p)]);
    if (!tally.add(p, d.best, d.own, tolerance, 0))
      return refused_gains(st::payoff_could_not_be_computed, players, actions);
  }
  return tally.finish();
}

// Enumerates every pure profile of a game (flat player-major payoffs) and reports the pure Nash
// equilibria: profiles where no player gains by deviating alone (within the tolerance rule),
// listing at most 256 in index order, and the profile of least worst-case regret. Bad input or a
// scan above the work ceiling answers a status with empty fields.
// Returns: a PureNashReport record: status (450 ok, game or tolerance code, 455 budget, 476; codes:
// see the family's status table), exactness (1 exact), method (0), players, actions, profiles,
// equilibrium_count, has_equilibrium, first_equilibrium (-1 when none), has_least_regret,
// least_regret, least_regret_profile, truncated (more than 256 found), equilibria (profile indexes,
// ascending).
PureNashReport eq_pure_nash_flat(const List& payoffs, int64_t players, int64_t actions, double tolerance) {
  PureNashReport r;
  r.players = players;
  r.actions = actions;
  int64_t status = eq_game_status(payoffs, players, actions);
  if (status == st::ok && !valid_tolerance(tolerance)) status = st::tolerance_negative_or_non_finite;
  if (status == st::ok && eq_enumeration_charge(players, actions) == -1) status = st::work_budget_exceeded;
  if (status != st::ok) {
    r.status = status;
    return r;
  }
  const Game g = game_of(players, actions);
  IntList digit(at(players));
  double least = 0.0;
  int64_t least_profile = -1;
  int64_t count = 0;
  IntList listed;
  for (int64_t i = 0; i < g.profiles; ++i) {
    int64_t rest = i;
    for (int64_t p = players - 1; p >= 0; --p) {
      digit[at(p)] = rest % actions;
      rest /= actions;
    }
    double worst_gap = 0.0;
    bool pass = true;
    for (int64_t p = 0; p < players; ++p) {
      const Deviation d = best_deviation(payoffs, g, p, i, digit[at(p)]);
      const double gap = d.best - d.own;
      if (!std::isfinite(gap)) {
        PureNashReport failed;
        failed.status = st::payoff_could_not_be_computed;
        failed.players = players;
        failed.actions = actions;
        return failed;
      }
      if (gap > worst_gap) worst_gap = gap;
      if (d.own < d.best && !numeric::scaled_agreement(0, d.best, d.own, tolerance).verdict) pass = false;
    }
    if (i == 0 || worst_gap < least) {
      least = worst_gap;
      least_profile = i;
    }
    if (pass) {
      ++count;
      if (static_cast<int64_t>(listed.size()) < kMaxListed) listed.push_back(i);
    }
  }
  r.exactness = contract::exactness::exact_closed_form;
  r.profiles = g.profiles;
  r.equilibrium_count = count;
  r.has_equilibrium = count > 0;
  r.first_equilibrium = listed.empty() ? -1 : listed.front();
  r.has_least_regret = true;
  r.least_regret = least;
  r.least_regret_profile = least_profile;
  r.truncated = count > static_cast<int64_t>(listed.size());
  r.equilibria = std::move(listed);
  return r;
}

// The mixed Nash equilibrium of a 2 x 2 bimatrix game in closed form: row and column are the two
// players' payoff matrices (2 x 2, flat row-major, [a11, a12, a21, a22]); each player mixes so as
// to make the other indifferent, probabilities clamped to [0, 1], and 0.5 when a denominator is at
// most 1e-12 (a degenerate game). Wrong lengths answer 456, non-finite payoffs 451, a bad tolerance
// 470.
// Returns: a MixedEquilibrium record: status (450 ok or the code above; codes: see the family's
// status table), exactness (1 when the profile passes the tolerance test, else 2), method (1),
// players 2, actions 2, iterations 1, within_tolerance, has_exploitability, exploitability,
// has_value, value (the row player's expected payoff), tolerance, degenerate, strategies ([p, 1 -
// p, q, 1 - q]: row player then column player).
MixedEquilibrium eq_nash_2x2_flat(const List& row, const List& column, double tolerance) {
  const auto refuse = [&](int64_t status) {
    return refused_mixed(status, method::frozen_nash_2x2_closed_form, 2, 2, tolerance);
  };
  if (!valid_tolerance(tolerance)) return refuse(st::tolerance_negative_or_non_finite);
  if (row.size() != 4 || column.size() != 4) return refuse(st::flat_block_is_not_that_shape);
  if (!contract::strat_all_finite(row, 4) || !contract::strat_all_finite(column, 4))
    return refuse(st::non_finite_input);
  const double d_row = ((row[0] - row[1]) - row[2]) + row[3];
  const double d_col = ((column[0] - column[1]) - column[2]) + column[3];
  double q = std::fabs(d_row) > kDegenerate ? (row[3] - row[1]) / d_row : 0.5;
  double p = std::fabs(d_col) > kDegenerate ? (column[3] - column[2]) / d_col : 0.5;
  if (q < 0.0) q = 0.0;
  if (q > 1.0) q = 1.0;
  if (p < 0.0) p = 0.0;
  if (p > 1.0) p = 1.0;
  const bool degenerate = std::fabs(d_row) <= kDegenerate || std::fabs(d_col) <= kDegenerate;
  if (!std::isfinite(p) || !std::isfinite(q)) return refuse(st::payoff_could_not_be_computed);
  const double value = game_theory::expected_payoff(block_rows(row, 0, 2, 2), {p, 1.0 - p}, {q, 1.0 - q});
  if (!std::isfinite(value)) return refuse(st::payoff_could_not_be_computed);
  const List game{row[0], row[1], row[2], row[3], column[0], column[1], column[2], column[3]};
  const Game g = game_of(2, 2);
  ActionValueScratch scratch(g);
  List sigma{p, 1.0 - p, q, 1.0 - q};
  const Exploitability check = mixed_profile_gains(game, g, tolerance, 4, sigma, scratch);
  if (check.status != st::ok) return refuse(check.status);
  MixedEquilibrium r = refuse(st::ok);
  r.exactness = check.within_tolerance ? contract::exactness::exact_closed_form
                                       : contract::exactness::approximate_with_residual;
  r.iterations = 1;
  r.within_tolerance = check.within_tolerance;
  r.has_exploitability = true;
  r.exploitability = check.exploitability;
  r.has_value = true;
  r.value = value;
  r.degenerate = degenerate;
  r.strategies = std::move(sigma);
  return r;
}

// ---- learning dynamics -------------------------------------------------------

// Approximates a (coarse correlated, and for two-player zero-sum games Nash) equilibrium by regret
// matching: every player plays in proportion to its positive cumulative regrets (uniform when
// none), all players updating simultaneously for `iterations` rounds (1 .. 524,288); the answer is
// the time-average strategy, then evaluated as `strategy.equilibrium.eq_exploitability_flat`.
// Deterministic; bad input or a run above the work ceiling answers a status.
// Returns: a MixedEquilibrium record: status (450 ok or the refusal code; codes: see the family's
// status table), exactness (2 approximate), method (2), players, actions, iterations,
// within_tolerance, has_exploitability, exploitability, has_value, value (player 0's payoff),
// tolerance, degenerate (false), strategies (flat player-major time averages).
MixedEquilibrium eq_regret_matching_flat(const List& payoffs, int64_t players, int64_t actions, int64_t iterations,
                                         double tolerance) {
  const int64_t refusal = learning_refusal(payoffs, players, actions, iterations, tolerance);
  if (refusal != st::ok)
    return refused_mixed(refusal, method::regret_matching_time_average, players, actions, tolerance);
  const Game g = game_of(players, actions);
  const std::size_t cells = at(players * actions);
  const double uniform = 1.0 / static_cast<double>(actions);
  List regret(cells, 0.0), sigma(cells), sum(cells, 0.0);
  ActionValueScratch s(g);
  for (int64_t t = 0; t < iterations; ++t) {
    for (int64_t p = 0; p < players; ++p) {
      double h = 0.0;
      for (int64_t k = 0; k < actions; ++k)
        if (regret[at(p * actions + k)] > 0.0) h += regret[at(p * actions + k)];
      for (int64_t k = 0; k < actions; ++k) {
        const double r = regret[at(p * actions + k)];
        sigma[at(p * actions + k)] = h > 0.0 ? (r > 0.0 ? r / h : 0.0) : uniform;
      }
    }
    for (std::size_t j = 0; j < cells; ++j) sum[j] = sigma[j] + sum[j];
    mixed_action_values(payoffs, g, sigma, s);
    for (int64_t p = 0; p < players; ++p) {
      double u = 0.0;
      for (int64_t k = 0; k < actions; ++k) u = rt::fma(sigma[at(p * actions + k)], s.out[at(p * actions + k)], u);
      for (int64_t k = 0; k < actions; ++k) {
        const std::size_t j = at(p * actions + k);
        regret[j] = (s.out[j] - u) + regret[j];
      }
    }
  }
  return time_average_report(payoffs, g, tolerance, sum, iterations, method::regret_matching_time_average, s);
}

// Approximates an equilibrium by simultaneous fictitious play: from uniform beliefs, each round
// every player best-responds (lowest index on ties) to the others' empirical action frequencies,
// for `iterations` rounds (1 .. 524,288); the answer is the empirical frequency profile, evaluated
// as `strategy.equilibrium.eq_exploitability_flat`. Deterministic; bad input or a run above the
// work ceiling answers a status.
// Returns: a MixedEquilibrium record: status (450 ok or the refusal code; codes: see the family's
// status table), exactness (2), method (3), players, actions, iterations, within_tolerance,
// has_exploitability, exploitability, has_value, value, tolerance, degenerate (false), strategies
// (flat player-major frequencies).
MixedEquilibrium eq_fictitious_play_flat(const List& payoffs, int64_t players, int64_t actions, int64_t iterations,
                                         double tolerance) {
  const int64_t refusal = learning_refusal(payoffs, players, actions, iterations, tolerance);
  if (refusal != st::ok)
    return refused_mixed(refusal, method::fictitious_play_empirical_average, players, actions, tolerance);
  const Game g = game_of(players, actions);
  const std::size_t cells = at(players * actions);
  List counts(cells, 0.0), beliefs(cells, 1.0 / static_cast<double>(actions));
  ActionValueScratch s(g);
  for (int64_t t = 0; t < iterations; ++t) {
    mixed_action_values(payoffs, g, beliefs, s);
    for (int64_t p = 0; p < players; ++p) {
      int64_t best = 0;
      double bar = s.out[at(p * actions)];
      for (int64_t k = 1; k < actions; ++k) {
        if (s.out[at(p * actions + k)] > bar) {
          best = k;
          bar = s.out[at(p * actions + k)];
        }
      }
      counts[at(p * actions + best)] += 1.0;
    }
    for (int64_t p = 0; p < players; ++p) {
      double sum = 0.0;
      for (int64_t k = 0; k < actions; ++k) sum += counts[at(p * actions + k)];
      for (int64_t k = 0; k < actions; ++k) beliefs[at(p * actions + k)] = counts[at(p * actions + k)] / sum;
    }
  }
  return time_average_report(payoffs, g, tolerance, counts, iterations, method::fictitious_play_empirical_average,
                             s);
}

// ---- best responses, dominance and exploitability ---------------------------

// How far a mixed profile is from equilibrium: strategies holds each player's distribution over its
// A actions (flat, player-major, each row a distribution within tolerance); for each player its
// expected payoff and the gain of its best pure deviation. Bad input answers a status with empty
// lists (game status, 470, 456 wrong length, the distribution status of a row).
// Returns: an Exploitability record: status (450 ok or the refusal code; codes: see the family's
// status table), players, actions, has_exploitability, exploitability (largest gain, 0 at an
// equilibrium), worst_player, within_tolerance, has_value, value (player 0's expected payoff),
// gains and payoffs (one per player).
Exploitability eq_exploitability_flat(const List& payoffs, int64_t players, int64_t actions, const List& strategies,
                                      double tolerance) {
  const int64_t game = eq_game_status(payoffs, players, actions);
  if (game != st::ok) return refused_gains(game, players, actions);
  if (!valid_tolerance(tolerance)) return refused_gains(st::tolerance_negative_or_non_finite, players, actions);
  if (strategies.size() != at(players * actions))
    return refused_gains(st::flat_block_is_not_that_shape, players, actions);
  for (int64_t p = 0; p < players; ++p) {
    const std::span<const double> row(strategies.data() + p * actions, at(actions));
    const int64_t status = contract::strat_distribution_status(row, actions, tolerance);
    if (status != st::ok) return refused_gains(status, players, actions);
  }
  const Game g = game_of(players, actions);
  ActionValueScratch s(g);
  return mixed_profile_gains(payoffs, g, tolerance, g.profiles, strategies, s);
}

// Walks from a pure start profile by sequential best responses: each sweep lets players 0 .. N - 1
// in turn switch to a strictly better action (lowest index among the best), until a sweep changes
// nothing (a pure Nash equilibrium) or max_sweeps (1 .. 524,288) pass, answering 473 then. Bad
// input answers a status.
// Returns: a BestResponsePath record: status (450 converged, 473 sweep cap, or the refusal code;
// codes: see the family's status table), exactness (1 when the final profile passes the tolerance
// test, else 2), method (4), converged, sweeps, switches, start_profile, final_profile (-1 when
// refused), has_exploitability, exploitability (largest deviation gain at the final profile).
BestResponsePath eq_best_response_flat(const List& payoffs, int64_t players, int64_t actions, int64_t start_profile,
                                       int64_t max_sweeps, double tolerance) {
  BestResponsePath r;
  r.start_profile = start_profile;
  int64_t status = eq_game_status(payoffs, players, actions);
  if (status == st::ok && !valid_tolerance(tolerance)) status = st::tolerance_negative_or_non_finite;
  if (status == st::ok && (start_profile < 0 || start_profile >= eq_profile_count(players, actions)))
    status = st::action_index_outside_action_set;
  if (status == st::ok && (max_sweeps < 1 || max_sweeps > kMaxIterations)) status = st::dimension_above_ceiling;
  if (status == st::ok && eq_best_response_charge(players, actions, max_sweeps) == -1)
    status = st::work_budget_exceeded;
  if (status != st::ok) {
    r.status = status;
    return r;
  }
  const Game g = game_of(players, actions);
  IntList a(at(players));
  for (int64_t p = 0; p < players; ++p) a[at(p)] = eq_profile_action(start_profile, p, players, actions);
  int64_t i = start_profile;
  int64_t walk_status = st::ok;
  while (true) {
    if (r.sweeps == max_sweeps) {
      walk_status = st::solver_hit_its_iteration_cap;
      r.converged = false;
      break;
    }
    ++r.sweeps;
    bool changed = false;
    for (int64_t p = 0; p < players; ++p) {
      const int64_t base = p * g.profiles + i;
      const int64_t s = g.stride[at(p)];
      const int64_t current = a[at(p)];
      double bar = payoffs[at(base)];
      int64_t best = current;
      for (int64_t k = 0; k < actions; ++k) {
        const double x = payoffs[at(base + (k - current) * s)];
        if (x > bar) {
          best = k;
          bar = x;
        }
      }
      if (best != current) {
        i += (best - current) * s;
        a[at(p)] = best;
        ++r.switches;
        changed = true;
      }
    }
    if (!changed) {
      r.converged = true;
      break;
    }
  }
  r.final_profile = i;
  const Exploitability e = eq_pure_gains_flat(payoffs, players, actions, a, tolerance);
  if (e.status != st::ok) {
    r.status = e.status;
    return r;
  }
  r.status = walk_status;
  r.exactness =
      e.within_tolerance ? contract::exactness::exact_closed_form : contract::exactness::approximate_with_residual;
  r.has_exploitability = true;
  r.exploitability = e.exploitability;
  return r;
}

// Lists the actions of one player (0-based) that another of its pure actions strictly beats against
// every profile of the others' actions (strict dominance by a pure action). Bad input or a scan
// above the work ceiling answers a status with an empty list.
// Returns: a DominanceReport record: status (450 ok, the game status, 475 bad player, 455 budget;
// codes: see the family's status table), method (1 for a two-player game, else 5), player, actions,
// dominated_count, dominated (one flag per action, in action order).
DominanceReport eq_dominated_actions_flat(const List& payoffs, int64_t players, int64_t actions, int64_t player) {
  DominanceReport r;
  r.player = player;
  r.actions = actions;
  int64_t status = eq_game_status(payoffs, players, actions);
  if (status == st::ok && (player < 0 || player >= players)) status = st::player_count_out_of_range;
  if (status == st::ok && eq_enumeration_charge(players, actions) == -1) status = st::work_budget_exceeded;
  if (status != st::ok) {
    r.status = status;
    return r;
  }
  // Profiles x of the others: digit `player` is 0, the later players' digits
  // give x mod s, the earlier ones multiples of A s. With two players this
  // compares the rows of the player's own payoff matrix column by column.
  const Game g = game_of(players, actions);
  const int64_t s = g.stride[at(player)];
  const int64_t block = actions * s;
  const int64_t base = player * g.profiles;
  const auto beats_everywhere = [&](int64_t r_action, int64_t t_action) {
    for (int64_t hi = 0; hi < g.profiles; hi += block) {
      for (int64_t lo = 0; lo < s; ++lo) {
        const int64_t x = base + hi + lo;
        if (!(payoffs[at(x + r_action * s)] < payoffs[at(x + t_action * s)])) return false;
      }
    }
    return true;
  };
  r.dominated.assign(at(actions), false);
  for (int64_t ra = 0; ra < actions; ++ra) {
    for (int64_t ta = 0; ta < actions; ++ta) {
      if (ta != ra && beats_everywhere(ra, ta)) {
        r.dominated[at(ra)] = true;
        ++r.dominated_count;
        break;
      }
    }
  }
  r.method = players == 2 ? method::frozen_nash_2x2_closed_form : method::tensor_dominance_scan;
  return r;
}

// ---- zero-sum bounds and the solve entry --------------------------------------

// The pure-strategy security bounds of a two-player zero-sum game: row and column are rows x
// columns payoff matrices (flat row-major, each side 1 .. 1,024) that must sum to zero cell by cell
// within the scaled tolerance, else 471 with the largest defect; lower is the maximin (largest row
// minimum) and upper the minimax (smallest column maximum) of the row player's payoffs, a saddle
// point when they agree within tolerance.
// Returns: a ZeroSumBounds record: status (450 ok, 470, 465, 456, 451, 471 not zero-sum, 476;
// codes: see the family's status table), rows, columns, has_lower, lower, has_upper, upper,
// has_gap, gap (upper - lower), saddle_point, has_zero_sum_defect, zero_sum_defect (largest |row +
// column|).
ZeroSumBounds eq_zero_sum_bounds_flat(const List& row, const List& column, int64_t rows, int64_t columns,
                                      double tolerance) {
  ZeroSumBounds r;
  r.rows = rows;
  r.columns = columns;
  const auto refuse = [&](int64_t status) {
    r.status = status;
    return r;
  };
  if (!valid_tolerance(tolerance)) return refuse(st::tolerance_negative_or_non_finite);
  if (rows < 1 || rows > contract::kMaxActions || columns < 1 || columns > contract::kMaxActions)
    return refuse(st::action_index_outside_action_set);
  const int64_t cells = rows * columns;
  if (row.size() != at(cells) || column.size() != at(cells)) return refuse(st::flat_block_is_not_that_shape);
  if (!contract::strat_all_finite(row, cells) || !contract::strat_all_finite(column, cells))
    return refuse(st::non_finite_input);
  double defect = 0.0;
  bool zero_sum = true;
  for (std::size_t j = 0; j < at(cells); ++j) {
    const double s = row[j] + column[j];
    if (!std::isfinite(s)) return refuse(st::non_finite_input);
    const double d = std::fabs(s);
    if (d > defect) defect = d;
    const double t = contract::strat_scaled_tol(row[j], tolerance);
    if (!(std::isfinite(t) && t >= 0.0 && d <= t)) zero_sum = false;
  }
  if (!zero_sum) {
    r.status = st::strategy_cannot_be_evaluated_on_this_environment;
    r.has_zero_sum_defect = true;
    r.zero_sum_defect = defect;
    return r;
  }
  // Lower: the largest row minimum; upper: the smallest column maximum, each
  // started from the first row's minimum / the first column's maximum.
  double lower = 0.0;
  for (int64_t i = 0; i < rows; ++i) {
    double m = row[at(i * columns)];
    for (int64_t j = 0; j < columns; ++j) m = row[at(i * columns + j)] < m ? row[at(i * columns + j)] : m;
    if (i == 0 || m > lower) lower = m;
  }
  double upper = 0.0;
  for (int64_t j = 0; j < columns; ++j) {
    double m = row[at(j)];
    for (int64_t i = 0; i < rows; ++i) m = row[at(i * columns + j)] > m ? row[at(i * columns + j)] : m;
    if (j == 0 || m < upper) upper = m;
  }
  const double gap = upper - lower;
  if (!std::isfinite(gap)) return refuse(st::payoff_could_not_be_computed);
  r.status = st::ok;
  r.has_lower = r.has_upper = r.has_gap = r.has_zero_sum_defect = true;
  r.lower = lower;
  r.upper = upper;
  r.gap = gap;
  r.saddle_point = numeric::scaled_agreement(0, upper, lower, tolerance).verdict;
  r.zero_sum_defect = defect;
  return r;
}

// Solves a game by the best available method: a 2 x 2 game by the closed form of
// `strategy.equilibrium.eq_nash_2x2_flat` (payoffs split into the two players' matrices), any other
// by regret matching as `strategy.equilibrium.eq_regret_matching_flat`; with require_exact a game
// that has only an approximate method answers 474.
// Returns: a MixedEquilibrium record as the method used answers it (status, exactness, method,
// players, actions, iterations, within_tolerance, exploitability, value, tolerance, degenerate,
// strategies; codes: see the family's status table).
MixedEquilibrium eq_solve_flat(const List& payoffs, int64_t players, int64_t actions, int64_t iterations,
                               double tolerance, bool require_exact) {
  const int64_t game = eq_game_status(payoffs, players, actions);
  if (game != st::ok) return refused_mixed(game, method::regret_matching_time_average, players, actions, tolerance);
  if (players == 2 && actions == 2)
    return eq_nash_2x2_flat(List(payoffs.begin(), payoffs.begin() + 4), List(payoffs.begin() + 4, payoffs.end()),
                            tolerance);
  if (require_exact)
    return refused_mixed(st::an_exact_answer_was_required_and_only_an_approximate_one_exists,
                         method::regret_matching_time_average, players, actions, tolerance);
  return eq_regret_matching_flat(payoffs, players, actions, iterations, tolerance);
}

const Module& module() {
  static const Module m{"strategy.equilibrium",
                        {
                            fn("eq_method_name", &eq_method_name),
                            fn("eq_tiebreak_rule", &eq_tiebreak_rule),
                            fn("eq_game_shape_status", &eq_game_shape_status),
                            fn("eq_profile_count", &eq_profile_count),
                            fn("eq_payoff_cells", &eq_payoff_cells),
                            fn("eq_profile_stride", &eq_profile_stride),
                            fn("eq_profile_action", &eq_profile_action),
                            fn("eq_profile_index", &eq_profile_index),
                            fn("eq_game_status", &eq_game_status),
                            fn("eq_enumeration_charge", &eq_enumeration_charge),
                            fn("eq_iteration_charge", &eq_iteration_charge),
                            fn("eq_best_response_charge", &eq_best_response_charge),
                            fn("eq_pure_gains_flat", &eq_pure_gains_flat),
                            fn("eq_pure_nash_flat", &eq_pure_nash_flat),
                            fn("eq_exploitability_flat", &eq_exploitability_flat),
                            fn("eq_nash_2x2_flat", &eq_nash_2x2_flat),
                            fn("eq_regret_matching_flat", &eq_regret_matching_flat),
                            fn("eq_fictitious_play_flat", &eq_fictitious_play_flat),
                            fn("eq_best_response_flat", &eq_best_response_flat),
                            fn("eq_solve_flat", &eq_solve_flat),
                            fn("eq_zero_sum_bounds_flat", &eq_zero_sum_bounds_flat),
                            fn("eq_dominated_actions_flat", &eq_dominated_actions_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::strategy::equilibrium
