// Module forecasting.origin_select: the three selection candidates refitted
// on a common schedule of expanding-window origins and scored by their mean
// absolute error over the same evaluation windows; either the best alone, or
// every candidate a paired test cannot tell from the best, combined by
// inverse mean error.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/work_meter.h"
#include "engines/simulation/stats.h"
#include "library/discrete_event/replicate_ci.h"
#include "library/forecasting/contract.h"
#include "library/forecasting/detail/selection.h"
#include "library/strategy/core.h"

namespace vorn::lib::forecasting::origin_select {

struct OriginSelected {
  int64_t status = 0;
  int64_t horizon = 0;
  int64_t n = 0;
  int64_t origins = 0;
  std::vector<double> forecast;
  bool ok = false;
  int64_t method = -1;
  bool combination = false;
  int64_t members = 0;
  std::vector<int64_t> candidate_methods;
  std::vector<int64_t> candidate_status;
  std::vector<double> candidate_score;
  std::vector<double> weights;
  std::vector<double> p_values;
  std::vector<int64_t> schedule;
  std::vector<double> errors;
  std::string status_name;
};
VORN_RECORD(OriginSelected, status, horizon, n, origins, forecast, ok, method, combination, members, candidate_methods,
            candidate_status, candidate_score, weights, p_values, schedule, errors, status_name)

// The expanding-window origins origin selection refits on: the first origin is at least max(5,
// horizon), origins are horizon / 2 apart (at least 1; 1 when the slack is smaller than that step)
// and end at n - horizon, at most max_origins and at most 64 of them, taken from the end of the
// series. Any argument below 1, horizon above n, or a series too short for one origin answers [].
// Returns: the origins (0-based training lengths, each followed by horizon actual values),
// ascending.
std::vector<int64_t> origin_schedule(int64_t n, int64_t horizon, int64_t max_origins) {
  if (n < 1 || horizon < 1 || max_origins < 1 || horizon > n) return {};  // n - h - first stays in range
  const int64_t first = horizon <= 5 ? 5 : horizon;
  const int64_t slack = n - horizon - first;
  if (slack < 0) return {};
  int64_t step = horizon / 2 < 1 ? 1 : horizon / 2;
  int64_t count = 0;
  if (step > slack) {
    step = 1;
    count = slack + 1;
  } else {
    count = slack / step + 1;
  }
  if (count > max_origins) count = max_origins;
  if (count > 64) count = 64;
  std::vector<int64_t> out(static_cast<std::size_t>(count));
  const int64_t start = n - horizon - (count - 1) * step;
  for (int64_t i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = start + i * step;
  return out;
}

namespace {


OriginSelected origin_selected_failure(int64_t status, int64_t horizon, int64_t n) {
  OriginSelected r;
  r.status = status;
  r.horizon = horizon;
  r.n = n;
  r.candidate_methods = {4, 5, 7};
  r.candidate_status = {status, status, status};
  r.candidate_score = {-1.0, -1.0, -1.0};
  r.weights = {0.0, 0.0, 0.0};
  r.p_values = {-1.0, -1.0, -1.0};
  r.status_name = contract::fc_status_name(status);
  return r;
}

// What the shared selection core leaves for the two select functions.
struct Core {
  int64_t status = contract::kOk;
  std::vector<int64_t> schedule;
  std::vector<double> errors;  // 3 x M, candidate-major
  int64_t candidate_status[3] = {contract::kOk, contract::kOk, contract::kOk};
  double mean[3] = {-1.0, -1.0, -1.0};
  bool usable[3] = {false, false, false};
  std::vector<double> final_forecast[3];
  int winner = -1;
};

// The checks and the schedule: a failure status, or the schedule within
// 2^28 origin-values (far fewer under the fuzzing limits), which admits the
// rest of the call.
Core selection_schedule(const std::vector<double>& y, int64_t h, int64_t max_origins) {
  Core core;
  const auto n = static_cast<int64_t>(y.size());
  auto stop = [&](int64_t s) {
    core.status = s;
    return core;
  };
  int64_t checked = contract::fc_series_defect(y);
  if (checked == contract::kOk) checked = contract::fc_horizon_defect(n, h);
  if (checked != contract::kOk) return stop(checked);
  if (max_origins < 1) return stop(contract::kParameterOutOfRange);
  core.schedule = origin_schedule(n, h, max_origins);
  if (core.schedule.empty()) return stop(contract::kNoCompleteBacktestOrigin);
  const auto M = static_cast<int64_t>(core.schedule.size());
  if (static_cast<uint64_t>(M) > guard::work_budget(uint64_t{1} << 28) / static_cast<uint64_t>(n)) return stop(contract::kWorkBudgetExceeded);
  return core;
}

// The fits at every origin of the schedule and the winner, run admitted.
Core selection_core(Core core, const std::vector<double>& y, int64_t h) {
  auto stop = [&](int64_t s) {
    core.status = s;
    return core;
  };
  const auto M = static_cast<int64_t>(core.schedule.size());
  const auto m = static_cast<std::size_t>(M);
  const auto H = static_cast<std::size_t>(h);
  core.errors.assign(3 * m, -1.0);
  bool valid[3] = {true, true, true};
  // Origins are fitted on the worker pool a batch at a time, each fit paying
  // for its own passes over the prefix, and scored in schedule order, which
  // keeps the serial result bit for bit.
  const auto batch = static_cast<std::size_t>(std::min<int64_t>(std::max(parallel::physical_cores(), 1), M));
  std::vector<CandidateFits> fitted(batch);
  for (std::size_t first = 0; first < m; first += batch) {
    if (!valid[0] && !valid[1] && !valid[2]) break;
    const std::size_t count = std::min(batch, m - first);
    auto fit_at = [&](int64_t i) {
      const auto t = static_cast<std::size_t>(core.schedule[first + static_cast<std::size_t>(i)]);
      fitted[static_cast<std::size_t>(i)] = select_candidate_fits(std::span<const double>(y.data(), t), h);
    };
    if (count == 1) {
      fit_at(0);
    } else {
      parallel::parallel_for(static_cast<int64_t>(count), fit_at);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t p = first + i;
      const auto t = static_cast<std::size_t>(core.schedule[p]);
      const CandidateFits& fits = fitted[i];
      for (std::size_t c = 0; c < 3; ++c) {
        if (!valid[c]) continue;
        if (fits.status[c] == contract::kOk && fits.forecast[c].size() == H) {
          double sum = 0.0;
          for (std::size_t s = 0; s < H; ++s) sum += std::fabs(y[t + s] - fits.forecast[c][s]);
          const double e = sum / static_cast<double>(h);
          if (std::isfinite(e)) {
            core.errors[c * m + p] = e;
          } else {
            valid[c] = false;
            core.candidate_status[c] = contract::kNonFiniteInput;
          }
        } else {
          valid[c] = false;
          core.candidate_status[c] = fits.status[c];
        }
      }
    }
  }
  for (std::size_t c = 0; c < 3; ++c) {
    if (valid[c]) {
      double sum = 0.0;
      for (std::size_t p = 0; p < m; ++p) sum += core.errors[c * m + p];
      core.mean[c] = sum / static_cast<double>(M);
    } else {
      core.mean[c] = -1.0;
      for (std::size_t p = 0; p < m; ++p) core.errors[c * m + p] = -1.0;
    }
  }
  CandidateFits final_fits = select_candidate_fits(y, h);
  for (std::size_t c = 0; c < 3; ++c) {
    if (!valid[c]) continue;
    core.usable[c] = final_fits.status[c] == contract::kOk;
    core.candidate_status[c] = final_fits.status[c];
    if (core.usable[c]) core.final_forecast[c] = std::move(final_fits.forecast[c]);
  }
  for (int c = 0; c < 3; ++c)
    if (core.usable[c] && (core.winner < 0 || core.mean[c] < core.mean[core.winner])) core.winner = c;
  if (core.winner < 0) return stop(contract::kEveryCandidateUndefined);
  return core;
}

OriginSelected single_selection(const Core& core, int64_t h, int64_t n) {
  OriginSelected r;
  const auto w = static_cast<std::size_t>(core.winner);
  r.status = contract::kOk;
  r.horizon = h;
  r.n = n;
  r.origins = static_cast<int64_t>(core.schedule.size());
  r.forecast = core.final_forecast[w];
  r.ok = true;
  r.method = kSelectionMethods[w];
  r.combination = false;
  r.members = 1;
  r.candidate_methods = {4, 5, 7};
  r.candidate_status.assign(core.candidate_status, core.candidate_status + 3);
  r.candidate_score.assign(core.mean, core.mean + 3);
  r.weights = {0.0, 0.0, 0.0};
  r.weights[w] = 1.0;
  r.p_values = {-1.0, -1.0, -1.0};
  r.schedule = core.schedule;
  r.errors = core.errors;
  r.status_name = contract::fc_status_name(contract::kOk);
  return r;
}

}  // namespace

// Picks one of three fitted candidates (method 4 simple exponential smoothing with alpha by
// golden-section search, 5 damped trend as `forecasting.fitted.damped_fitted`, 7 theta with theta
// 2) by their mean absolute error over a common schedule of expanding-window origins
// (`forecasting.origin_select.origin_schedule`), every candidate scored on the same windows; a
// candidate failing at any origin drops out. The winner (lowest mean, earliest on ties) is refitted
// on the whole series. Refused: a bad series or horizon, max_origins below 1 (307), no origin
// (309), too much work (310), every candidate failing (319).
// Returns: an OriginSelected record: status (300 ok; codes: see the family's status table),
// horizon, n, origins (scheduled), forecast (step 1 first), ok, method (4, 5 or 7), combination
// (false), members (1), candidate_methods ([4, 5, 7]), candidate_status, candidate_score (mean
// origin MAE, -1 when dropped), weights (1 for the winner), p_values (all -1), schedule, errors
// (per-origin MAE, candidate-major, 3 x origins, -1 when dropped) and status_name.
OriginSelected crn_origin_select(const std::vector<double>& series, int64_t horizon, int64_t max_origins) {
  const auto n = static_cast<int64_t>(series.size());
  Core scheduled = selection_schedule(series, horizon, max_origins);
  if (scheduled.status != contract::kOk) return origin_selected_failure(scheduled.status, horizon, n);
  // The schedule's bound admits the fits: counted, never cut.
  guard::Admitted admitted;
  const Core core = selection_core(std::move(scheduled), series, horizon);
  if (core.status != contract::kOk) return origin_selected_failure(core.status, horizon, n);
  return single_selection(core, horizon, n);
}

// Origin selection with a significance gate: candidates are scored as
// `forecasting.origin_select.crn_origin_select`, then every other usable candidate is compared with
// the winner by a paired Student t-test of their per-origin errors (two-sided p-value, the t tail
// itself, relatively accurate down to 1e-300) and kept unless it is significantly worse (p <=
// alpha and a worse mean); candidates within 1e-12 relative of the winner are kept untested. With
// one member left the winner alone is answered, otherwise the members' final forecasts are
// combined with inverse-mean-error weights. alpha outside (0, 1) answers 317; the other refusals
// are those of `forecasting.origin_select.crn_origin_select`.
// Returns: an OriginSelected record: status (300 ok; codes: see the family's status table),
// horizon, n, origins, forecast, ok, method (4, 5 or 7, or -1 for a combination), combination,
// members, candidate_methods ([4, 5, 7]), candidate_status, candidate_score, weights (summing to 1
// over the members), p_values (-1 where no test ran), schedule, errors (candidate-major per-origin
// MAE) and status_name.
OriginSelected tournament_gated_select(const std::vector<double>& series, int64_t horizon, int64_t max_origins,
                                       double alpha) {
  const auto n = static_cast<int64_t>(series.size());
  if (!(alpha > 0.0 && alpha < 1.0)) return origin_selected_failure(contract::kIntervalLevelOutOfRange, horizon, n);
  Core scheduled = selection_schedule(series, horizon, max_origins);
  if (scheduled.status != contract::kOk) return origin_selected_failure(scheduled.status, horizon, n);
  // The schedule's bound admits the fits and the tournament after them.
  guard::Admitted admitted;
  const Core core = selection_core(std::move(scheduled), series, horizon);
  if (core.status != contract::kOk) return origin_selected_failure(core.status, horizon, n);

  const auto M = static_cast<int64_t>(core.schedule.size());
  const auto m = static_cast<std::size_t>(M);
  const auto W = static_cast<std::size_t>(core.winner);
  bool retained[3] = {false, false, false};
  retained[W] = true;
  double p_values[3] = {-1.0, -1.0, -1.0};
  int usable = 0;
  for (bool u : core.usable) usable += u ? 1 : 0;
  if (usable >= 2 && M < 2) {
    for (std::size_t c = 0; c < 3; ++c) retained[c] = core.usable[c];
  } else if (usable >= 2) {
    std::vector<double> usable_rows;
    for (std::size_t c = 0; c < 3; ++c)
      if (core.usable[c])
        usable_rows.insert(usable_rows.end(), core.errors.begin() + c * m, core.errors.begin() + (c + 1) * m);
    const bool rows_finite = strategy::strat_all_finite(usable_rows, static_cast<int64_t>(usable_rows.size()));
    for (std::size_t j = 0; j < 3; ++j) {
      if (!core.usable[j] || j == W) continue;
      const double mean_w = core.mean[W], mean_j = core.mean[j];
      const double tol = (mean_w + 1.0 + mean_j) * 1e-12;
      if (mean_j - mean_w <= tol) {
        retained[j] = true;
        continue;
      }
      const std::vector<double> a = strategy::flat_row_copy(core.errors, static_cast<int64_t>(W) * M, M);
      const std::vector<double> b = strategy::flat_row_copy(core.errors, static_cast<int64_t>(j) * M, M);
      if (!rows_finite || !std::isfinite(tol) || tol < 0.0 || strategy::tourney_work_charge(2, M) < 0 ||
          static_cast<int64_t>(a.size()) != M || static_cast<int64_t>(b.size()) != M) {
        retained[j] = true;
        continue;
      }
      const double mean_a = engines::sim::stats_mean(a, M);
      const double mean_b = engines::sim::stats_mean(b, M);
      const double var_a = engines::sim::stats_sample_variance(a, M, mean_a);
      const double var_b = engines::sim::stats_sample_variance(b, M, mean_b);
      const strategy::PairTest test =
          strategy::tourney_paired_diff(a, b, mean_a, mean_b, var_a, var_b, tol, M);
      if (!test.computed) {
        retained[j] = true;
        continue;
      }
      bool test_ok = test.status == 450;
      const discrete_event::replicate::ReplicationCI ci = discrete_event::replicate::replicate_ci_flat(
          test.differences, static_cast<int64_t>(test.differences.size()), 0.95);
      if (ci.status != 400) test_ok = false;
      if (test.has_p_value) {
        p_values[j] = test.p_value;
        retained[j] = !(test_ok && test.p_value <= alpha && test.mean_difference < 0.0);
      } else {
        retained[j] = true;
      }
    }
  }

  int members = 0;
  for (bool r : retained) members += r ? 1 : 0;
  OriginSelected r = single_selection(core, horizon, n);
  r.p_values.assign(p_values, p_values + 3);
  if (members == 1) return r;

  std::vector<double> w = inverse_error_weights(retained, core.mean);
  if (w.empty()) return origin_selected_failure(contract::kEveryCandidateUndefined, horizon, n);
  std::vector<double> out = weighted_forecast(w, core.final_forecast, horizon);
  if (out.empty()) return origin_selected_failure(contract::kNonFiniteInput, horizon, n);
  r.forecast = std::move(out);
  r.method = -1;
  r.combination = true;
  r.members = members;
  r.weights = std::move(w);
  return r;
}

const Module& module() {
  static const Module m{"forecasting.origin_select", {
      fn("origin_schedule", &origin_schedule),
      fn("crn_origin_select", &crn_origin_select),
      fn("tournament_gated_select", &tournament_gated_select),
  }};
  return m;
}

}  // namespace vorn::lib::forecasting::origin_select
