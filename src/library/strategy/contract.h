// The contract every strategy module shares: status codes and vocabularies
// with their names, size ceilings, shape checks and work charges, the
// common-random-number address and stream ids, the tape digest, and the
// tolerance rule for comparing Float64 results.
//
// Nothing here throws or allocates beyond its result. A bad input gives a
// status code, false, -1 or -1.0 as each routine says. Every check runs in
// a fixed order (the first failing test decides) and forms no product before
// a division test has shown that it fits, so no answer depends on overflow.
//
// Random values: a draw lives at (seed, family, scenario, step, factor,
// stream, draw) -> philox word (key seed, family; counter scenario,
// step << 32 | factor << 16 | stream, draw >> 2, 0; lane draw & 3), see
// core/philox.h and core/philox_draws.h.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "library/strategy/core.h"
#include "numeric/agreement.h"

namespace vorn::lib::strategy::contract {

// ---- status family ---------------------------------------------------------
namespace status {
inline constexpr int64_t ok = 450;
inline constexpr int64_t non_finite_input = 451;
inline constexpr int64_t empty_input = 452;
inline constexpr int64_t count_exceeds_list_length = 453;
inline constexpr int64_t dimension_above_ceiling = 454;
inline constexpr int64_t work_budget_exceeded = 455;
inline constexpr int64_t flat_block_is_not_that_shape = 456;
inline constexpr int64_t horizon_out_of_range_or_unreachable = 457;
inline constexpr int64_t seed_or_coordinate_negative = 458;
inline constexpr int64_t factor_index_out_of_range = 459;
inline constexpr int64_t stream_id_reserved_or_out_of_range = 460;
inline constexpr int64_t too_few_replications_for_an_interval = 461;
inline constexpr int64_t too_few_strategies_to_compare = 462;
inline constexpr int64_t unknown_policy_kind = 463;
inline constexpr int64_t policy_arity_does_not_match_environment = 464;
inline constexpr int64_t action_index_outside_action_set = 465;
inline constexpr int64_t state_index_outside_state_set = 466;
inline constexpr int64_t discount_factor_out_of_range = 467;
inline constexpr int64_t probabilities_are_not_a_distribution = 468;
inline constexpr int64_t confidence_level_out_of_range = 469;
inline constexpr int64_t tolerance_negative_or_non_finite = 470;
inline constexpr int64_t strategy_cannot_be_evaluated_on_this_environment = 471;
inline constexpr int64_t estimate_does_not_exist = 472;
inline constexpr int64_t solver_hit_its_iteration_cap = 473;
inline constexpr int64_t an_exact_answer_was_required_and_only_an_approximate_one_exists = 474;
inline constexpr int64_t player_count_out_of_range = 475;
inline constexpr int64_t payoff_could_not_be_computed = 476;
inline constexpr int64_t strategies_did_not_see_identical_scenarios = 477;
inline constexpr int64_t no_spread_to_test = 478;
inline constexpr int64_t unknown_decision_criterion = 479;    // reserved
inline constexpr int64_t unknown_comparison_statistic = 480;  // reserved
inline constexpr int64_t unknown_multiplicity_method = 481;
inline constexpr int64_t scenario_index_out_of_range = 482;
inline constexpr int64_t objective_weights_invalid = 483;                        // reserved
inline constexpr int64_t results_produced_under_different_crn_contracts = 484;  // reserved
}  // namespace status

namespace verdict {
inline constexpr int64_t undecided = 0;
inline constexpr int64_t no_significant_difference = 1;
inline constexpr int64_t a_better = 2;
inline constexpr int64_t b_better = 3;
}  // namespace verdict

namespace exactness {
inline constexpr int64_t unknown = 0;
inline constexpr int64_t exact_closed_form = 1;
inline constexpr int64_t approximate_with_residual = 2;
}  // namespace exactness

namespace policy_kind {
inline constexpr int64_t constant_action = 0;
inline constexpr int64_t weighted_threshold = 1;
inline constexpr int64_t tabular_state_to_action = 2;
inline constexpr int64_t mixed_distribution_over_actions = 3;
}  // namespace policy_kind

namespace factor_kind {
inline constexpr int64_t uniform_01 = 0;
inline constexpr int64_t exponential = 1;
inline constexpr int64_t standard_normal = 2;
inline constexpr int64_t bernoulli = 3;
}  // namespace factor_kind

// ---- ceilings (strat_ceilings answers the first 13 in this order) ----------
inline constexpr int64_t kMaxPolicies = 1024;
inline constexpr int64_t kMaxScenarios = 4096;  // scenarios also at least 2
inline constexpr int64_t kMaxHorizon = 65536;
inline constexpr int64_t kMaxFactors = 256;
inline constexpr int64_t kMaxTapeCells = 4194304;      // horizon x factors
inline constexpr int64_t kMaxPolicyOffset = 4194304;   // policy x arity
inline constexpr int64_t kMaxPairs = 1048576;          // tournament pairs
inline constexpr int64_t kMaxStates = 16384;           // tabular policy
inline constexpr int64_t kMaxActions = 1024;           // mixed policy; game
inline constexpr int64_t kMaxResamples = 1048576;      // bootstrap
inline constexpr int64_t kMaxPlayers = 8;              // players 2..8
inline constexpr int64_t kDrawUnits = 64;              // work units per tape draw
inline constexpr int64_t kWorkCeiling = 536870912;     // 2^29
inline constexpr int64_t kMaxTapeDraws = 8388608;      // 2^23 per request
inline constexpr int64_t kMaxBlockDim = 67108864;      // 2^26 rows/columns/arity
inline constexpr int64_t kMaxFeatures = 256;           // weighted threshold
inline constexpr int64_t kMinStream = 8;
inline constexpr int64_t kMaxStream = 65534;
inline constexpr int64_t kMaxScenarioCoord = 4095;
inline constexpr int64_t kMaxDraw = 1;                 // draws 0..1 in a cell

// ---- generator and address layout ------------------------------------------
inline constexpr std::string_view kRngVersion = "philox4x64-10/v1";
inline constexpr std::string_view kCrnContract =
    "seed:key0,family:key1,scenario:counter0,step:dim0,factor:dim1,process:stream/v1";
// seeded_fnv1a64(name, 0) mod 65527 + 8.
int64_t strat_stream_id(std::string_view name);
inline constexpr int64_t kStreamScenario = 14049;  // "strategy.scenario"
inline constexpr int64_t kStreamPolicy = 34822;    // "strategy.policy"
inline constexpr int64_t kStreamTiebreak = 31800;  // "strategy.tiebreak"
// Digest of an empty fold: the FNV-1a 64 offset basis with its top bits cleared.
inline constexpr int64_t kEmptyFold = 860922984064492325;

// ---- records ---------------------------------------------------------------
struct WorkBudget {
  int64_t status = status::ok;
  bool within_budget = false;
  int64_t policies = 0;
  int64_t scenarios = 0;
  int64_t horizon = 0;
  int64_t factors = 0;
  int64_t draws_per_cell = 0;
  int64_t tape_charge = -1;
  int64_t evaluation_charge = -1;
  int64_t total_charge = -1;
  int64_t ceiling = kWorkCeiling;
};
VORN_RECORD(WorkBudget, status, within_budget, policies, scenarios, horizon, factors, draws_per_cell, tape_charge,
            evaluation_charge, total_charge, ceiling)

struct CrnAddress {
  int64_t status = status::ok;
  bool valid = false;
  int64_t seed = 0;
  int64_t family = 0;
  int64_t scenario = 0;
  int64_t step = 0;
  int64_t factor = 0;
  int64_t stream = 0;
  int64_t draw = 0;
};
VORN_RECORD(CrnAddress, status, valid, seed, family, scenario, step, factor, stream, draw)

// ---- names -----------------------------------------------------------------
std::string strat_status_name(int64_t code);  // "unknown_status" outside 450..484
bool strat_status_is_ok(int64_t code);
std::string strat_verdict_name(int64_t verdict);
bool strat_verdict_is_decided(int64_t verdict);  // 1, 2, 3
std::string strat_exactness_name(int64_t exactness);
std::string strat_policy_kind_name(int64_t policy_kind);
std::string strat_factor_kind_name(int64_t factor_kind);

// ---- tolerances and finiteness ---------------------------------------------
// Uniforms one cell of that factor kind draws (1, 1, 2, 1), else -1.
int64_t strat_draws_per_cell(int64_t factor_kind);
bool strat_finite(double x);
double strat_absent();  // 0.0, the value of a missing estimate
// fma(|x|, (max(additions, 0) + 256) 2^-52, tolerance); -1.0 when the
// tolerance is negative (-0 is zero) or not finite, or x is not finite.
double strat_scaled_tol(double x, double tolerance);
double strat_scaled_tol_additions(double x, double tolerance, int64_t additions);
// 450 when finite and not below zero, else 470.
int64_t strat_tolerance_status(double tolerance);
// At least n values and the first n finite (n <= 0: true).
using strategy::strat_all_finite;
// 453 short list, 452 n <= 0, 470 tolerance, then per value 451 / 468 at
// once, 451 for a non-finite sum, 450 when |sum - 1| <= |sum|(n + 256)2^-52
// + tolerance (one fma), else 468.
int64_t strat_distribution_status(std::span<const double> probabilities, int64_t n, double tolerance);

// ---- limits, shapes and charges --------------------------------------------
int64_t strat_level_status(double level);        // 450 for 0 < level < 1, else 469
int64_t strat_discount_status(double discount);  // 450 for 0 <= discount <= 1, else 467
// false when n exceeds the list; true for n <= 0; else lo <= v[i] <= hi for i < n.
bool strat_ints_in_range(std::span<const int64_t> values, int64_t n, int64_t lo, int64_t hi);
// a x b (x c (x d)) <= cap without overflow; false for a negative argument.
bool strat_product_fits(int64_t a, int64_t b, int64_t cap);
bool strat_product3_fits(int64_t a, int64_t b, int64_t c, int64_t cap);
bool strat_product4_fits(int64_t a, int64_t b, int64_t c, int64_t d, int64_t cap);
// length = rows x columns with both at most 2^26 (a zero side needs length 0).
bool strat_dims_fit(int64_t rows, int64_t columns, int64_t length);
// Parameters per policy of a kind (1, features + 1, states, actions), or -1.
int64_t strat_policy_arity(int64_t policy_kind, int64_t features, int64_t actions, int64_t states);
// 464 arity <= 0; 462 / 454 policies; 456 arity or length; 451; 450.
int64_t strat_policy_block_status(std::span<const double> block, int64_t policies, int64_t arity);
// policy x arity, or -1 (offset above 4,194,304, arity < 1, policy < 0).
int64_t strat_policy_row_start(int64_t policy, int64_t arity);
// horizon x factors, or -1 outside the tape ceilings.
int64_t strat_scenario_cells(int64_t horizon, int64_t factors);
// step x factors + factor (at most 4,194,304), or -1.
int64_t strat_scenario_cell(int64_t step, int64_t factor, int64_t factors);
// 457 horizon; 459 factors; 456 length; 451; 450 (cell ceiling not tested).
int64_t strat_scenario_status(std::span<const double> tape, int64_t horizon, int64_t factors);
// 462 / 454 policies; 461 / 454 scenarios; 457 horizon; 459 factors;
// 454 cells; 450.
int64_t strat_shape_status(int64_t policies, int64_t scenarios, int64_t horizon, int64_t factors);
// 64 x S x H x F x D + P x S x H x (F + 1), or -1.
int64_t strat_work_charge(int64_t policies, int64_t scenarios, int64_t horizon, int64_t factors,
                          int64_t draws_per_cell);
// 454 for D outside 1..2, the shape status, then 455 above the ceiling.
WorkBudget strat_budget(int64_t policies, int64_t scenarios, int64_t horizon, int64_t factors,
                        int64_t draws_per_cell);
std::vector<int64_t> strat_ceilings();
// Work units of a tournament of P policies on S cells, or -1.
using strategy::tourney_work_charge;

// ---- streams and addresses -------------------------------------------------
std::string strat_rng_version();
std::string strat_crn_contract();
int64_t strat_stream_scenario();
int64_t strat_stream_policy();
int64_t strat_stream_tiebreak();
int64_t strat_stream_status(int64_t stream);  // 450 for 8..65,534, else 460
// 458 any of seed..factor or draw negative; 457 step; 459 factor; 460 stream;
// 482 scenario; 454 draw; 450.
int64_t strat_coord_status(int64_t seed, int64_t family, int64_t scenario, int64_t step, int64_t factor,
                           int64_t stream, int64_t draw);
CrnAddress strat_crn_address(int64_t seed, int64_t family, int64_t scenario, int64_t step, int64_t factor,
                             int64_t stream, int64_t draw);
// FNV-1a 64 over the big-endian bit patterns of the first n values, top two
// bits cleared; kEmptyFold for n <= 0; -1 when n exceeds the list.
int64_t strat_crn_fold(std::span<const double> values, int64_t n);

}  // namespace vorn::lib::strategy::contract
