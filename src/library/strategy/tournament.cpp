// Module strategy.tournament: paired comparisons of strategies evaluated on
// the same scenarios. Outcomes come as one row-major P x S block (strategy p
// on scenario s at p * S + s). A paired t test with a t interval of the mean
// difference, a keyed percentile bootstrap of the same difference, and an
// all-pairs tournament with a multiplicity correction, ranks and a champion.
//
// Every bad input is answered inside the record by a strategy status; a
// refused record keeps the request's echoes and holds zeros, false, empty
// lists and -1 for the work charge.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/fnv.h"
#include "core/philox.h"
#include "engines/simulation/stats.h"
#include "library/discrete_event/replicate_ci.h"
#include "library/inference/corrections.h"
#include "library/strategy/contract.h"
#include "library/strategy/core.h"
#include "numeric/introsort.h"

namespace vorn::lib::strategy::tournament {

namespace st = contract::status;
using strategy::PairTest;

struct PairedDiff {
  int64_t status = st::ok;
  int64_t verdict = 0;
  bool decided = false;
  bool reserved_flag = false;
  int64_t policy_a = 0;
  int64_t policy_b = 0;
  int64_t cells = 0;
  double level = 0;
  double alpha = 0;
  bool higher_is_better = false;
  bool computed = false;
  double mean_a = 0;
  double mean_b = 0;
  double variance_a = 0;
  double variance_b = 0;
  bool has_mean_difference = false;
  double mean_difference = 0;
  bool has_variance = false;
  double difference_variance = 0;
  double independent_variance = 0;
  bool has_variance_ratio = false;
  double variance_ratio = 0;
  bool pairing_reduced_variance = false;
  bool pairing_compared = false;
  double standard_error = 0;
  bool has_t_statistic = false;
  double t_statistic = 0;
  bool has_p_value = false;
  double p_value = 0;
  bool zero_spread = false;
  bool has_critical_value = false;
  double critical_value = 0;
  bool has_interval = false;
  double interval_lower = 0;
  double interval_upper = 0;
  bool has_half_width = false;
  double half_width = 0;
  bool interval_excludes_zero = false;
  int64_t work_charge = -1;
};
VORN_RECORD(PairedDiff, status, verdict, decided, reserved_flag, policy_a, policy_b, cells, level, alpha,
            higher_is_better, computed, mean_a, mean_b, variance_a, variance_b, has_mean_difference,
            mean_difference, has_variance, difference_variance, independent_variance, has_variance_ratio,
            variance_ratio, pairing_reduced_variance, pairing_compared, standard_error, has_t_statistic,
            t_statistic, has_p_value, p_value, zero_spread, has_critical_value, critical_value, has_interval,
            interval_lower, interval_upper, has_half_width, half_width, interval_excludes_zero, work_charge)

struct PairedBootstrap {
  int64_t status = st::ok;
  bool has_interval = false;
  int64_t policy_a = 0;
  int64_t policy_b = 0;
  int64_t cells = 0;
  int64_t resamples = 0;
  int64_t seed = 0;
  double alpha = 0;
  double mean_difference = 0;
  double interval_lower = 0;
  double interval_upper = 0;
  bool interval_excludes_zero = false;
  bool mean_inside_interval = false;
  int64_t draws = 0;
  std::string generator{contract::kRngVersion};
};
VORN_RECORD(PairedBootstrap, status, has_interval, policy_a, policy_b, cells, resamples, seed, alpha,
            mean_difference, interval_lower, interval_upper, interval_excludes_zero, mean_inside_interval, draws,
            generator)

struct Tournament {
  int64_t status = st::ok;
  bool ranked = false;
  int64_t verdict = 0;
  bool decided = false;
  bool has_winner = false;
  int64_t winner = -1;
  int64_t policies = 0;
  int64_t cells = 0;
  double level = 0;
  double alpha = 0;
  double tolerance = 0;
  bool higher_is_better = false;
  int64_t method = 0;
  std::string method_name;
  int64_t pairs = 0;
  int64_t significant_pairs = 0;
  int64_t raw_significant_pairs = 0;
  int64_t reserved_count = 0;
  int64_t zero_spread_pairs = 0;
  int64_t undominated = 0;
  int64_t tiers = 0;
  std::vector<double> policy_means;
  std::vector<double> policy_variances;
  std::vector<bool> policy_has_interval;
  std::vector<double> policy_interval_lower;
  std::vector<double> policy_interval_upper;
  std::vector<int64_t> ranks;
  std::vector<int64_t> losses;
  std::vector<int64_t> wins;
  std::vector<int64_t> pair_a;
  std::vector<int64_t> pair_b;
  std::vector<double> pair_mean_differences;
  std::vector<double> pair_p_values;
  std::vector<double> pair_adjusted_p_values;
  std::vector<bool> pair_rejected;
  std::vector<int64_t> pair_verdicts;
  std::vector<double> pair_difference_variances;
  std::vector<double> pair_independent_variances;
  bool has_min_variance_ratio = false;
  double min_variance_ratio = 0;
  bool pairing_reduced_variance = false;
  bool reserved_flag = true;
  int64_t work_charge = -1;
};
VORN_RECORD(Tournament, status, ranked, verdict, decided, has_winner, winner, policies, cells, level, alpha,
            tolerance, higher_is_better, method, method_name, pairs, significant_pairs, raw_significant_pairs,
            reserved_count, zero_spread_pairs, undominated, tiers, policy_means, policy_variances,
            policy_has_interval, policy_interval_lower, policy_interval_upper, ranks, losses, wins, pair_a, pair_b,
            pair_mean_differences, pair_p_values, pair_adjusted_p_values, pair_rejected, pair_verdicts,
            pair_difference_variances, pair_independent_variances, has_min_variance_ratio, min_variance_ratio,
            pairing_reduced_variance, reserved_flag, work_charge)

// Corrected p-values of a family: status, adjusted values and reject flags in
// input order (both lists empty unless the status is ok).
struct Adjustment {
  int64_t status = st::ok;
  std::vector<double> adjusted;
  std::vector<bool> reject;
};

namespace {

constexpr int64_t kRowCeiling = int64_t{1} << 29;
constexpr int64_t kMaxBootstrapDraws = int64_t{1} << 23;

// Range check of a P x S block, then the shape check against its length.
int64_t block_status(std::size_t length, int64_t P, int64_t S) {
  if (P < 1 || P > contract::kMaxPolicies)
    return P <= 0 ? st::too_few_strategies_to_compare : st::dimension_above_ceiling;
  if (S < 2 || S > contract::kMaxScenarios)
    return S < 2 ? st::too_few_replications_for_an_interval : st::dimension_above_ceiling;
  const auto len = static_cast<int64_t>(length);
  if (P > len / S || P * S != len) return st::flat_block_is_not_that_shape;
  return st::ok;
}

int64_t level_status(double level) { return contract::strat_level_status(level); }

// The interval status in the strategy family.
int64_t interval_status(int64_t code) {
  switch (code) {
    case 400: return st::ok;
    case 401: return st::non_finite_input;
    case 402: return st::empty_input;
    case 403: return st::count_exceeds_list_length;
    case 404: return st::dimension_above_ceiling;
    case 412: return st::too_few_replications_for_an_interval;
    case 413: return st::confidence_level_out_of_range;
    default: return st::estimate_does_not_exist;
  }
}

int64_t correction_status(int64_t code) {
  switch (code) {
    case 320: return st::ok;
    case 324: return st::empty_input;
    case 321: return st::flat_block_is_not_that_shape;
    case 322: return st::dimension_above_ceiling;
    case 326: return st::confidence_level_out_of_range;
    default: return st::estimate_does_not_exist;
  }
}

// One pair's verdict: no p-value -> 0; not significant or no difference -> 1;
// else which side is better under the direction flag.
int64_t pair_verdict(bool has_p, bool significant, double mean_difference, bool higher) {
  if (!has_p) return contract::verdict::undecided;
  if (!significant || mean_difference == 0.0) return contract::verdict::no_significant_difference;
  return (mean_difference > 0.0) == higher ? contract::verdict::a_better : contract::verdict::b_better;
}

bool row_fits(int64_t p, int64_t S) { return p <= kRowCeiling / S; }

}  // namespace

// The name of a multiplicity correction method: 0 bonferroni, 1 holm_bonferroni_step_down, 2
// benjamini_hochberg_step_up; any other code reads "unknown_method".
// Returns: the method's name as a string.
std::string tourney_method_name(int64_t code) {
  switch (code) {
    case 0: return "bonferroni";
    case 1: return "holm_bonferroni_step_down";
    case 2: return "benjamini_hochberg_step_up";
    default: return "unknown_method";
  }
}

// The number of unordered pairs P (P - 1) / 2 of an all-pairs tournament of P strategies (2 ..
// 1,024), at most 1,048,576.
// Returns: the pair count, or -1 outside those limits.
int64_t tourney_pair_count(int64_t P) {
  if (P < 2 || P > contract::kMaxPolicies) return -1;
  const int64_t pairs = P * (P - 1) / 2;
  return pairs < 1048577 ? pairs : -1;
}

// The index of strategy p's outcome on scenario s in a row-major P x S outcome block, p * S + s
// (0-based), at most 2^29.
// Returns: the 0-based cell index, or -1 for an invalid coordinate.
int64_t tourney_outcome_cell(int64_t p, int64_t s, int64_t S) {
  if (p < 0 || s < 0 || S <= 0 || s >= S || p > kRowCeiling / S) return -1;
  const int64_t cell = p * S + s;
  return cell <= kRowCeiling ? cell : -1;
}

// Checks an outcome block of P strategies x S scenarios (flat row-major, strategy p on scenario s
// at p * S + s): P <= 0 answers 462 and above 1,024 454, S < 2 461 and above 4,096 454, a length
// other than P * S 456, a non-finite outcome 451.
// Returns: a status Int, 450 (ok), else the code above (codes: see the family's status table).
int64_t tourney_outcome_status(const std::vector<double>& outcomes, int64_t P, int64_t S) {
  const int64_t shape = block_status(outcomes.size(), P, S);
  if (shape != st::ok) return shape;
  return strategy::strat_all_finite(outcomes, static_cast<int64_t>(outcomes.size())) ? st::ok
                                                                                          : st::non_finite_input;
}

PairedDiff pair_failure_record(int64_t status, int64_t a, int64_t b, int64_t S, bool higher, double confidence,
                               double alpha) {
  PairedDiff r;
  r.status = status;
  r.policy_a = a;
  r.policy_b = b;
  r.cells = S;
  r.level = confidence;
  r.alpha = alpha;
  r.higher_is_better = higher;
  return r;
}

Tournament tournament_failure_record(int64_t status, int64_t P, int64_t S, bool higher, int64_t method,
                                     double confidence, double alpha, double tolerance) {
  Tournament r;
  r.status = status;
  r.policies = P;
  r.cells = S;
  r.level = confidence;
  r.alpha = alpha;
  r.tolerance = tolerance;
  r.higher_is_better = higher;
  r.method = method;
  r.method_name = tourney_method_name(method);
  return r;
}

Adjustment tourney_adjust_p_values(const std::vector<double>& p, int64_t m, int64_t method, double alpha) {
  namespace corr = inference::corrections;
  Adjustment out;
  if (static_cast<uint64_t>(method) > 2) {
    out.status = st::unknown_multiplicity_method;
    return out;
  }
  int64_t check = corr::multiplicity_input_defect(p, m, alpha);
  std::vector<double> adjusted;
  if (check == 320) {
    if (method == 0) {
      adjusted = corr::bonferroni_adjust(p, m);
    } else if (corr::p_value_order(p, m).size() != static_cast<std::size_t>(m)) {
      check = 321;
    } else {
      adjusted = method == 1 ? corr::holm_adjust(p, m) : corr::benjamini_hochberg_adjust(p, m);
    }
  }
  out.status = correction_status(check);
  if (out.status != st::ok) return out;
  corr::Correction c = corr::build_correction(tourney_method_name(method), m, adjusted, alpha, p);
  out.adjusted = std::move(c.adjusted);
  out.reject = std::move(c.reject);
  return out;
}

// Compares strategies a and b (0-based rows of a P x S outcome block) on the same scenarios by a
// paired t test of the differences a - b: mean difference, sample variance, standard error, t with
// S - 1 degrees of freedom, two-sided p-value (a zero spread gives p 1 when the mean agrees with 0
// within tolerance, else 0), a t confidence interval at `confidence`, and a verdict at level alpha
// under the direction flag (higher_is_better). Bad input answers a status with the request echoed
// (block status, 453 bad index, 478 a = b, 469 levels, 470 tolerance, 455 budget). The p-value is
// the t tail itself (numeric::student_t_cdf; the central series when t^2 / (S - 1 + t^2) < 1e-8
// and |t| <= 3), within 2e-13 relative of it down to 1e-300, 0 only below the smallest double.
// Returns: a PairedDiff record: status (450 ok or the code; codes: see the family's status table),
// verdict (0 undecided, 1 no significant difference, 2 a better, 3 b better), decided,
// reserved_flag, policy_a, policy_b, cells (S), level, alpha, higher_is_better, computed, mean_a,
// mean_b, variance_a, variance_b, has_mean_difference, mean_difference (mean of a - b),
// has_variance, difference_variance, independent_variance (variance_a + variance_b),
// has_variance_ratio, variance_ratio (independent over paired), pairing_reduced_variance,
// pairing_compared, standard_error, has_t_statistic, t_statistic, has_p_value, p_value,
// zero_spread, has_critical_value, critical_value, has_interval, interval_lower, interval_upper,
// has_half_width, half_width, interval_excludes_zero, work_charge.
PairedDiff tourney_paired_diff_flat(const std::vector<double>& outcomes, int64_t P, int64_t S, int64_t a, int64_t b,
                                    double confidence, double alpha, bool higher, double tolerance) {
  const auto refuse = [&](int64_t status) {
    return pair_failure_record(status, a, b, S, higher, confidence, alpha);
  };
  const int64_t shape = tourney_outcome_status(outcomes, P, S);
  if (shape != st::ok) return refuse(shape);
  if (a < 0 || a >= P || b < 0 || b >= P) return refuse(st::count_exceeds_list_length);
  if (a == b) return refuse(st::no_spread_to_test);
  if (level_status(confidence) != st::ok || level_status(alpha) != st::ok)
    return refuse(st::confidence_level_out_of_range);
  if (contract::strat_tolerance_status(tolerance) != st::ok) return refuse(st::tolerance_negative_or_non_finite);
  const int64_t charge = strategy::tourney_work_charge(2, S);
  if (charge < 0) return refuse(st::work_budget_exceeded);
  if (!row_fits(a, S) || !row_fits(b, S)) return refuse(st::flat_block_is_not_that_shape);
  const std::vector<double> row_a = strategy::flat_row_copy(outcomes, a * S, S);
  const std::vector<double> row_b = strategy::flat_row_copy(outcomes, b * S, S);
  if (static_cast<int64_t>(row_a.size()) != S || static_cast<int64_t>(row_b.size()) != S)
    return refuse(st::flat_block_is_not_that_shape);

  const double mean_a = engines::sim::stats_mean(row_a, S);
  const double mean_b = engines::sim::stats_mean(row_b, S);
  const double var_a = engines::sim::stats_sample_variance(row_a, S, mean_a);
  const double var_b = engines::sim::stats_sample_variance(row_b, S, mean_b);
  const PairTest pt = strategy::tourney_paired_diff(row_a, row_b, mean_a, mean_b, var_a, var_b, tolerance, S);
  PairedDiff r = refuse(pt.status);
  r.work_charge = charge;
  if (!pt.computed) return r;

  r.computed = true;
  r.mean_a = pt.mean_a;
  r.mean_b = pt.mean_b;
  r.variance_a = pt.var_a;
  r.variance_b = pt.var_b;
  r.has_mean_difference = true;
  r.mean_difference = pt.mean_difference;
  r.has_variance = true;
  r.difference_variance = pt.variance_difference;
  r.independent_variance = pt.variance_sum;
  if (std::isfinite(pt.variance_difference) && pt.variance_difference > 0.0 && std::isfinite(pt.variance_sum)) {
    const double ratio = pt.variance_sum / pt.variance_difference;
    if (ratio > 0.0 && std::isfinite(ratio)) {
      r.has_variance_ratio = true;
      r.variance_ratio = ratio;
    }
  }
  r.pairing_reduced_variance = pt.variance_sum > pt.variance_difference;
  r.pairing_compared = true;
  r.standard_error = pt.std_error;
  r.has_t_statistic = pt.has_t;
  r.t_statistic = pt.t;
  r.has_p_value = pt.has_p_value;
  r.p_value = pt.p_value;
  r.zero_spread = pt.zero_spread;
  r.decided = pt.has_p_value;
  r.verdict = pair_verdict(pt.has_p_value, !(pt.p_value > alpha), pt.mean_difference, higher);

  const discrete_event::replicate::ReplicationCI ci =
      discrete_event::replicate::replicate_ci_flat(pt.differences, S, confidence);
  if (pt.status == st::ok) r.status = interval_status(ci.status);
  r.has_critical_value = ci.has_t_critical;
  r.critical_value = ci.has_t_critical ? ci.t_critical : 0.0;
  r.has_interval = ci.has_interval;
  r.interval_lower = ci.has_interval ? ci.lower : 0.0;
  r.interval_upper = ci.has_interval ? ci.upper : 0.0;
  r.has_half_width = ci.has_half_width;
  r.half_width = ci.has_half_width ? ci.half_width : 0.0;
  r.interval_excludes_zero = ci.has_interval && (ci.upper < 0.0 || ci.lower > 0.0);
  return r;
}

// A percentile bootstrap interval of the mean paired difference a - b (0-based rows of a P x S
// outcome block): `resamples` resamples of the S differences with replacement, indices drawn from a
// Philox stream keyed by seed (the same seed gives the same interval), interval the alpha/2 and 1 -
// alpha/2 quantiles of the resampled means. Bad input answers a status (block status, 453, 478 a =
// b, 469 alpha, 452 resamples < 1, 454 above 2^20, 458 negative seed, 455 more than 2^23 draws,
// 451, 472).
// Returns: a PairedBootstrap record: status (450 ok or the code; codes: see the family's status
// table), has_interval, policy_a, policy_b, cells, resamples, seed, alpha, mean_difference,
// interval_lower, interval_upper, interval_excludes_zero, mean_inside_interval, draws (resamples *
// S), generator ("philox4x64-10/v1").
PairedBootstrap tourney_paired_bootstrap_flat(const std::vector<double>& outcomes, int64_t P, int64_t S, int64_t a,
                                              int64_t b, double alpha, int64_t resamples, int64_t seed) {
  PairedBootstrap r;
  r.policy_a = a;
  r.policy_b = b;
  r.cells = S;
  r.resamples = resamples;
  r.seed = seed;
  r.alpha = alpha;
  const auto refuse = [&](int64_t status) {
    r.status = status;
    return r;
  };
  const int64_t shape = tourney_outcome_status(outcomes, P, S);
  if (shape != st::ok) return refuse(shape);
  if (a < 0 || a >= P || b < 0 || b >= P) return refuse(st::count_exceeds_list_length);
  if (a == b) return refuse(st::no_spread_to_test);
  if (level_status(alpha) != st::ok) return refuse(st::confidence_level_out_of_range);
  if (resamples < 1) return refuse(st::empty_input);
  if (resamples > contract::kMaxResamples) return refuse(st::dimension_above_ceiling);
  if (seed < 0) return refuse(st::seed_or_coordinate_negative);
  if (resamples > kRowCeiling / S || resamples * S > kMaxBootstrapDraws) return refuse(st::work_budget_exceeded);
  if (!row_fits(a, S) || !row_fits(b, S)) return refuse(st::flat_block_is_not_that_shape);

  const auto n = static_cast<std::size_t>(S);
  std::vector<double> d(n);
  for (std::size_t k = 0; k < n; ++k)
    d[k] = outcomes[static_cast<std::size_t>(a) * n + k] - outcomes[static_cast<std::size_t>(b) * n + k];
  if (!strategy::strat_all_finite(d, S)) return refuse(st::non_finite_input);
  const double mean = engines::sim::stats_mean(d, S);
  if (!std::isfinite(mean)) return refuse(st::non_finite_input);

  constexpr uint64_t kStream = fnv::seeded_fnv1a64("evaluation.bootstrap.v1", 0) % 65527 + 8;
  const double cells = static_cast<double>(S);
  std::vector<double> means(static_cast<std::size_t>(resamples));
  uint64_t position = 0;
  for (std::size_t r_index = 0; r_index < means.size(); ++r_index) {
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k, ++position) {
      const uint64_t w = philox::philox4x64_10_word(static_cast<uint64_t>(seed), 0, 0, 0, 0, kStream, position);
      const double scaled = philox::word_to_unit(w) * cells;
      int64_t j = scaled < 0.0 ? 0 : static_cast<int64_t>(scaled);
      if (j >= S) j = S - 1;
      sum = sum + d[static_cast<std::size_t>(j)];
    }
    means[r_index] = sum / cells;
  }
  const double lower = numeric::finite_prefix_quantile(means, resamples, alpha * 0.5);
  const double upper = numeric::finite_prefix_quantile(means, resamples, 1.0 - alpha * 0.5);
  if (!std::isfinite(lower) || !std::isfinite(upper)) return refuse(st::estimate_does_not_exist);
  r.status = st::ok;
  r.has_interval = true;
  r.mean_difference = mean;
  r.interval_lower = lower;
  r.interval_upper = upper;
  r.interval_excludes_zero = lower > 0.0 || upper < 0.0;
  r.mean_inside_interval = lower <= mean && mean <= upper;
  r.draws = resamples * S;
  return r;
}

// An all-pairs tournament of the P strategies of a P x S outcome block: each strategy's mean,
// sample variance and t interval at `confidence`; every pair's paired t test (as
// `strategy.tournament.tourney_paired_diff_flat`) with the p-values corrected for multiplicity by
// `method` (0 Bonferroni, 1 Holm, 2 Benjamini-Hochberg) at alpha; a strategy's rank is 1 + the
// number of strategies that significantly beat it, and the champion is the single undominated
// strategy that beats every other. Bad input answers a status with the request echoed. The raw
// p-values are those of `strategy.tournament.tourney_paired_diff_flat`, relatively accurate down
// to 1e-300.
// Returns: a Tournament record: status (450 ok, 481 unknown method, or the refusal code; codes: see
// the family's status table), ranked, verdict (1 no significant difference, 2 a champion, 0
// undecided), decided, has_winner, winner (0-based, -1 none), policies, cells, level, alpha,
// tolerance, higher_is_better, method, method_name, pairs, significant_pairs (after correction),
// raw_significant_pairs, reserved_count, zero_spread_pairs, undominated, tiers (distinct ranks);
// per strategy policy_means, policy_variances, policy_has_interval, policy_interval_lower,
// policy_interval_upper, ranks, losses, wins; per pair (i < j in order) pair_a, pair_b,
// pair_mean_differences, pair_p_values, pair_adjusted_p_values, pair_rejected, pair_verdicts,
// pair_difference_variances, pair_independent_variances; has_min_variance_ratio,
// min_variance_ratio, pairing_reduced_variance (for every pair), reserved_flag, work_charge.
Tournament tourney_rank_flat(const std::vector<double>& outcomes, int64_t P, int64_t S, double confidence,
                             double alpha, int64_t method, bool higher, double tolerance) {
  const auto refuse = [&](int64_t status) {
    return tournament_failure_record(status, P, S, higher, method, confidence, alpha, tolerance);
  };
  if (static_cast<uint64_t>(method) > 2) return refuse(st::unknown_multiplicity_method);
  const int64_t shape = tourney_outcome_status(outcomes, P, S);
  if (shape != st::ok) return refuse(shape);
  if (P < 2) return refuse(st::too_few_strategies_to_compare);
  if (level_status(confidence) != st::ok || level_status(alpha) != st::ok)
    return refuse(st::confidence_level_out_of_range);
  if (contract::strat_tolerance_status(tolerance) != st::ok) return refuse(st::tolerance_negative_or_non_finite);
  const int64_t pairs = tourney_pair_count(P);
  if (pairs < 1) return refuse(st::dimension_above_ceiling);
  const int64_t charge = strategy::tourney_work_charge(P, S);
  if (charge < 0) return refuse(st::work_budget_exceeded);

  Tournament t = refuse(st::ok);
  const auto players = static_cast<std::size_t>(P);
  std::vector<std::vector<double>> rows(players);
  for (std::size_t p = 0; p < players; ++p) {
    const auto index = static_cast<int64_t>(p);
    if (!row_fits(index, S)) return refuse(st::flat_block_is_not_that_shape);
    rows[p] = strategy::flat_row_copy(outcomes, index * S, S);
    if (static_cast<int64_t>(rows[p].size()) != S) return refuse(st::flat_block_is_not_that_shape);
    const discrete_event::replicate::ReplicationCI ci =
        discrete_event::replicate::replicate_ci_flat(rows[p], S, confidence);
    const int64_t status = interval_status(ci.status);
    if (status != st::ok) return refuse(status);
    if (!ci.has_mean || !ci.has_variance || !ci.has_interval) return refuse(st::estimate_does_not_exist);
    t.policy_means.push_back(ci.mean);
    t.policy_variances.push_back(ci.variance);
    t.policy_has_interval.push_back(true);
    t.policy_interval_lower.push_back(ci.lower);
    t.policy_interval_upper.push_back(ci.upper);
  }

  std::vector<double> raw_p;
  raw_p.reserve(static_cast<std::size_t>(pairs));
  double smallest_ratio = -1.0;
  bool all_reduced = true;
  for (std::size_t i = 0; i + 1 < players; ++i) {
    for (std::size_t j = i + 1; j < players; ++j) {
      const PairTest pt =
          strategy::tourney_paired_diff(rows[i], rows[j], t.policy_means[i], t.policy_means[j],
                                        t.policy_variances[i], t.policy_variances[j], tolerance, S);
      if (pt.status != st::ok) return refuse(pt.status);
      if (!pt.computed || !pt.has_p_value) return refuse(st::estimate_does_not_exist);
      t.pair_a.push_back(static_cast<int64_t>(i));
      t.pair_b.push_back(static_cast<int64_t>(j));
      t.pair_mean_differences.push_back(pt.mean_difference);
      t.pair_difference_variances.push_back(pt.variance_difference);
      t.pair_independent_variances.push_back(pt.variance_sum);
      raw_p.push_back(pt.p_value);
      if (pt.p_value <= alpha) ++t.raw_significant_pairs;
      if (pt.zero_spread) ++t.zero_spread_pairs;
      if (!(pt.variance_sum > pt.variance_difference)) all_reduced = false;
      double ratio = -1.0;
      if (std::isfinite(pt.variance_difference) && pt.variance_difference > 0.0 && std::isfinite(pt.variance_sum)) {
        const double q = pt.variance_sum / pt.variance_difference;
        if (!std::isinf(q)) ratio = q;
      }
      if (ratio > 0.0 && (ratio < smallest_ratio || smallest_ratio < 0.0)) smallest_ratio = ratio;
    }
  }
  t.has_min_variance_ratio = smallest_ratio > 0.0;
  t.min_variance_ratio = t.has_min_variance_ratio ? smallest_ratio : 0.0;

  Adjustment adj = tourney_adjust_p_values(raw_p, pairs, method, alpha);
  if (adj.status != st::ok) return refuse(adj.status);
  if (static_cast<int64_t>(adj.adjusted.size()) != pairs || static_cast<int64_t>(adj.reject.size()) != pairs)
    return refuse(st::estimate_does_not_exist);

  std::vector<int64_t> beaten_by(players, 0), beats(players, 0);
  for (std::size_t k = 0; k < raw_p.size(); ++k) {
    const bool rejected = adj.reject[k];
    const int64_t verdict = pair_verdict(true, rejected, t.pair_mean_differences[k], higher);
    const auto i = static_cast<std::size_t>(t.pair_a[k]);
    const auto j = static_cast<std::size_t>(t.pair_b[k]);
    if (verdict == contract::verdict::a_better) {
      ++beats[i];
      ++beaten_by[j];
    } else if (verdict == contract::verdict::b_better) {
      ++beats[j];
      ++beaten_by[i];
    }
    if (rejected) ++t.significant_pairs;
    t.pair_verdicts.push_back(verdict);
  }
  t.pair_p_values = std::move(raw_p);
  t.pair_adjusted_p_values = std::move(adj.adjusted);
  t.pair_rejected = std::move(adj.reject);

  std::vector<bool> rank_seen(players + 1, false);
  for (std::size_t p = 0; p < players; ++p) {
    t.ranks.push_back(beaten_by[p] + 1);
    t.losses.push_back(beaten_by[p]);
    t.wins.push_back(beats[p]);
    if (beaten_by[p] == 0) ++t.undominated;
    rank_seen[static_cast<std::size_t>(beaten_by[p]) + 1] = true;
  }
  for (std::size_t v = 1; v <= players; ++v)
    if (rank_seen[v]) ++t.tiers;

  t.ranked = true;
  t.pairing_reduced_variance = all_reduced;
  if (t.significant_pairs == 0) {
    t.verdict = contract::verdict::no_significant_difference;
    t.decided = true;
  } else {
    int64_t candidate = -1;
    for (std::size_t p = 0; p < players; ++p)
      if (beaten_by[p] == 0 && beats[p] == P - 1) candidate = static_cast<int64_t>(p);
    if (candidate >= 0 && t.undominated == 1) {
      t.verdict = contract::verdict::a_better;
      t.decided = true;
      t.has_winner = true;
      t.winner = candidate;
    }
  }
  t.pairs = pairs;
  t.work_charge = charge;
  return t;
}

const Module& module() {
  static const Module m{"strategy.tournament",
                        {
                            fn("tourney_method_name", &tourney_method_name),
                            fn("tourney_pair_count", &tourney_pair_count),
                            fn("tourney_outcome_cell", &tourney_outcome_cell),
                            fn("tourney_outcome_status", &tourney_outcome_status),
                            fn("tourney_work_charge", &strategy::tourney_work_charge),
                            fn("tourney_paired_diff_flat", &tourney_paired_diff_flat),
                            fn("tourney_paired_bootstrap_flat", &tourney_paired_bootstrap_flat),
                            fn("tourney_rank_flat", &tourney_rank_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::strategy::tournament
