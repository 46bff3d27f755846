// Module forecasting.pool: eight benchmark candidates scored on a holdout at
// the end of the series and blended by selection, inverse error, mean or
// median.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "library/forecasting/contract.h"
#include "library/forecasting/fitted.h"
#include "library/forecasting/point.h"
#include "library/forecasting/detail/selection.h"
#include "numeric/quantile.h"
#include "core/rtmath.h"

namespace vorn::lib::forecasting {

constexpr int64_t kPoolCandidates = 8;

struct PoolReport {
  int64_t status = 0;
  int64_t horizon = 0;
  int64_t n = 0;
  int64_t train_length = 0;
  int64_t period = 0;
  bool ok = false;
  std::vector<int64_t> candidate_status;
  std::vector<double> holdout_mae;
  std::vector<double> holdout_forecasts;
  std::vector<double> future_forecasts;
  std::vector<double> holdout_factors;
  std::vector<double> future_factors;
  std::string status_name;
};
VORN_RECORD(PoolReport, status, horizon, n, train_length, period, ok, candidate_status, holdout_mae, holdout_forecasts,
            future_forecasts, holdout_factors, future_factors, status_name)

struct PoolForecast {
  int64_t status = 0;
  int64_t horizon = 0;
  int64_t mode = 0;
  int64_t top_k = 0;
  int64_t candidates = 0;
  std::vector<double> forecast;
  bool ok = false;
  int64_t selected = -1;
  bool blended = false;
  std::vector<int64_t> candidate_status;
  std::vector<double> candidate_score;
  std::vector<double> weights;
  std::string status_name;
};
VORN_RECORD(PoolForecast, status, horizon, mode, top_k, candidates, forecast, ok, selected, blended, candidate_status,
            candidate_score, weights, status_name)

namespace {

using contract::fc_all_finite;

// A point forecast counts when it is ok with h values.
bool counts(const point::PointForecast& f, int64_t h) {
  return f.status == contract::kOk && f.ok && static_cast<int64_t>(f.forecast.size()) == h;
}
bool counts(const fitted::FittedForecast& f, int64_t h) {
  return f.status == contract::kOk && f.ok && static_cast<int64_t>(f.forecasts.size()) == h;
}

// Names a forecast pool candidate by its 0-based index: 0 ses, 1 holt, 2 damped, 3 theta, 4 comb
// (the mean of ses, holt and damped), 5 ets_aaa, 6 snaive (seasonal naive), 7 naive2 (naive on the
// seasonally adjusted series).
// Returns: the candidate's name, or "unknown_candidate" outside 0..7.
std::string pool_candidate_name(int64_t index) {
  static const char* const names[] = {"ses", "holt", "damped", "theta", "comb", "ets_aaa", "snaive", "naive2"};
  return index >= 0 && index < kPoolCandidates ? names[index] : "unknown_candidate";
}

// Names a pool blending mode: 0 select (the best candidate alone), 1 inverse_mae (weights
// proportional to 1 / holdout MAE), 2 mean, 3 median (per step).
// Returns: "select", "inverse_mae", "mean" or "median", or "unknown_mode" outside 0..3.
std::string pool_mode_name(int64_t mode) {
  static const char* const names[] = {"select", "inverse_mae", "mean", "median"};
  return mode >= 0 && mode <= 3 ? names[mode] : "unknown_mode";
}

struct PoolRun {
  int64_t status[kPoolCandidates] = {};
  std::vector<double> matrix;
};

// The eight candidates on one (raw, adjusted) pair; factors has h values.
PoolRun pool_run_candidates(const std::vector<double>& raw, const std::vector<double>& adjusted, int64_t p, int64_t h,
                            const std::vector<double>& factors) {
  PoolRun run;
  const auto H = static_cast<std::size_t>(h);
  run.matrix.assign(kPoolCandidates * H, 0.0);
  auto row = [&](int c) { return run.matrix.data() + static_cast<std::size_t>(c) * H; };
  auto put_scaled = [&](int c, const std::vector<double>& f) {
    double* r = row(c);
    for (std::size_t t = 0; t < H; ++t) r[t] = f[t] * factors[t];
  };
  // ses
  {
    const double alpha = ses_alpha_search(adjusted);
    const point::PointForecast f = point::ets_ann_forecast(adjusted, alpha, h);
    run.status[0] = f.status;
    if (counts(f, h)) put_scaled(0, f.forecast);
  }
  // holt and damped
  for (int c = 1; c <= 2; ++c) {
    const fitted::FittedForecast f = fitted::holt_damped_fitted(adjusted, h, c == 2, 5);
    run.status[c] = f.status;
    if (counts(f, h)) put_scaled(c, f.forecasts);
  }
  // theta
  {
    const std::vector<double> z = theta2_line(adjusted);
    if (z.size() < 2 || z.size() != adjusted.size()) {
      run.status[3] = contract::kNonFiniteInput;
    } else {
      const double alpha = ses_alpha_search(z);
      const point::PointForecast f = point::theta_forecast(adjusted, 2.0, alpha, h);
      run.status[3] = f.status;
      if (counts(f, h)) put_scaled(3, f.forecast);
    }
  }
  // comb
  if (run.status[0] == contract::kOk && run.status[1] == contract::kOk && run.status[2] == contract::kOk) {
    run.status[4] = contract::kOk;
    for (std::size_t t = 0; t < H; ++t) row(4)[t] = ((row(0)[t] + row(1)[t]) + row(2)[t]) / 3.0;
  } else {
    run.status[4] = run.status[0] != contract::kOk ? run.status[0] : run.status[1] != contract::kOk ? run.status[1] : run.status[2];
  }
  // ets_aaa and snaive on the raw series
  if (p < 2) {
    run.status[5] = contract::kSeasonalPeriodInvalid;
    run.status[6] = contract::kSeasonalPeriodInvalid;
  } else {
    const fitted::FittedForecast a = fitted::ets_aaa_fitted(raw, p, h);
    run.status[5] = a.status;
    if (counts(a, h)) std::copy(a.forecasts.begin(), a.forecasts.end(), row(5));
    const point::PointForecast s = point::baseline_forecast(raw, 3, h, p);
    run.status[6] = s.status;
    if (counts(s, h)) std::copy(s.forecast.begin(), s.forecast.end(), row(6));
  }
  // naive2
  run.status[7] = contract::kOk;
  {
    const double last = adjusted.back();
    for (std::size_t t = 0; t < H; ++t) row(7)[t] = last * factors[t];
  }
  for (int c = 0; c < kPoolCandidates; ++c) {
    if (run.status[c] != contract::kOk) continue;
    if (!fc_all_finite(std::span<const double>(row(c), H))) {
      run.status[c] = contract::kNonFiniteInput;
      std::fill(row(c), row(c) + H, 0.0);
    }
  }
  return run;
}

PoolReport pool_report_failure(int64_t status, int64_t horizon, int64_t n, int64_t train, int64_t period,
                               const std::vector<int64_t>& statuses) {
  PoolReport r;
  r.status = status;
  r.horizon = horizon;
  r.n = n;
  r.train_length = train;
  r.period = period;
  r.ok = false;
  r.candidate_status = statuses;
  r.holdout_mae.assign(kPoolCandidates, -1.0);
  r.status_name = contract::fc_status_name(status);
  return r;
}

std::vector<int64_t> status_fill(int64_t status) { return std::vector<int64_t>(kPoolCandidates, status); }

// Scores the eight pool candidates (see `forecasting.pool.pool_candidate_name`) on a holdout of the
// last horizon values: each is fitted on the first n - horizon values and its forecast compared
// with the held-out raw values by MAE, then refitted on the whole series. raw is the series and
// adjusted its seasonally adjusted form (same length); candidates 0-4 and 7 forecast adjusted and
// are multiplied back by the seasonal factors raw / adjusted (1 for 0 / 0) of the matching
// positions, while ets_aaa and snaive run on raw and need period >= 2. Refused: unequal lengths
// (304), a bad series (301, 303, 302) or horizon (305, 303), period outside 1..n (308), fewer than
// 3 or than horizon training values (306), a factor that cannot be formed (307), every candidate
// failing (319).
// Returns: a PoolReport record: status (300 ok; codes: see the family's status table), horizon, n,
// train_length (n - horizon), period, ok, candidate_status and holdout_mae (one per candidate, -1
// where failed), holdout_forecasts and future_forecasts (8 x horizon, flat candidate-major, zeros
// for failed candidates), holdout_factors and future_factors (horizon each) and status_name.
PoolReport pool_holdout_report(const std::vector<double>& raw, const std::vector<double>& adjusted, int64_t period,
                               int64_t horizon) {
  const auto n = static_cast<int64_t>(raw.size());
  auto early = [&](int64_t s) { return pool_report_failure(s, horizon, n, 0, period, status_fill(s)); };
  if (raw.size() != adjusted.size()) return early(contract::kLengthMismatch);
  int64_t checked = contract::fc_series_defect(raw);
  if (checked == contract::kOk && !fc_all_finite(adjusted)) checked = contract::kNonFiniteInput;
  if (checked == contract::kOk) checked = contract::fc_horizon_defect(n, horizon);
  if (checked != contract::kOk) return early(checked);
  if (period < 1 || period > n) return early(contract::kSeasonalPeriodInvalid);
  const int64_t train = n - horizon;
  auto late = [&](int64_t s) { return pool_report_failure(s, horizon, n, train, period, status_fill(s)); };
  if (train < 3 || train < horizon) return late(contract::kInsufficientHistory);

  const auto H = static_cast<std::size_t>(horizon);
  std::vector<double> holdout_factors(H), future_factors(H);
  for (std::size_t t = 0; t < H; ++t) {
    const std::vector<double> a = seasonal_ratio(raw, adjusted, static_cast<std::size_t>(train) + t);
    const std::vector<double> b =
        seasonal_ratio(raw, adjusted, static_cast<std::size_t>(n - period + static_cast<int64_t>(t % period)));
    if (a.empty() || b.empty()) return late(contract::kParameterOutOfRange);
    holdout_factors[t] = a[0];
    future_factors[t] = b[0];
  }

  const std::vector<double> raw_head(raw.begin(), raw.begin() + train);
  const std::vector<double> adj_head(adjusted.begin(), adjusted.begin() + train);
  PoolRun fit = pool_run_candidates(raw_head, adj_head, period, horizon, holdout_factors);
  PoolRun full = pool_run_candidates(raw, adjusted, period, horizon, future_factors);

  std::vector<int64_t> statuses(kPoolCandidates);
  std::vector<double> errors(kPoolCandidates, -1.0);
  bool any = false;
  for (int c = 0; c < kPoolCandidates; ++c) {
    if (fit.status[c] != contract::kOk) {
      statuses[c] = fit.status[c];
    } else if (full.status[c] != contract::kOk) {
      statuses[c] = full.status[c];
    } else {
      const double* row = fit.matrix.data() + static_cast<std::size_t>(c) * H;
      double sum = 0.0;
      for (std::size_t t = 0; t < H; ++t) sum += std::fabs(raw[static_cast<std::size_t>(train) + t] - row[t]);
      const double e = sum / static_cast<double>(horizon);
      if (std::isfinite(e)) {
        statuses[c] = contract::kOk;
        errors[c] = e;
        any = true;
      } else {
        statuses[c] = contract::kNonFiniteInput;
      }
    }
  }
  if (!any) return pool_report_failure(contract::kEveryCandidateUndefined, horizon, n, train, period, statuses);
  for (int c = 0; c < kPoolCandidates; ++c) {
    if (statuses[c] == contract::kOk) continue;
    const auto at = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(c) * H);
    std::fill(fit.matrix.begin() + at, fit.matrix.begin() + at + static_cast<std::ptrdiff_t>(H), 0.0);
    std::fill(full.matrix.begin() + at, full.matrix.begin() + at + static_cast<std::ptrdiff_t>(H), 0.0);
  }
  PoolReport r;
  r.status = contract::kOk;
  r.horizon = horizon;
  r.n = n;
  r.train_length = train;
  r.period = period;
  r.ok = true;
  r.candidate_status = std::move(statuses);
  r.holdout_mae = std::move(errors);
  r.holdout_forecasts = std::move(fit.matrix);
  r.future_forecasts = std::move(full.matrix);
  r.holdout_factors = std::move(holdout_factors);
  r.future_factors = std::move(future_factors);
  r.status_name = contract::fc_status_name(contract::kOk);
  return r;
}

PoolForecast pool_forecast_failure(int64_t status, int64_t horizon, int64_t mode, int64_t top_k, int64_t candidates) {
  PoolForecast r;
  r.status = status;
  r.horizon = horizon;
  r.mode = mode;
  r.top_k = top_k;
  r.candidates = candidates;
  r.ok = false;
  r.selected = -1;
  r.blended = false;
  if (candidates >= 1 && candidates <= 64) {
    const auto k = static_cast<std::size_t>(candidates);
    r.candidate_status.assign(k, status);
    r.candidate_score.assign(k, -1.0);
    r.weights.assign(k, 0.0);
  }
  r.status_name = contract::fc_status_name(status);
  return r;
}

// Blends the forecasts of several candidates: matrix holds candidates rows of horizon forecasts
// (flat, candidate-major), scores one error per candidate (lower is better, at least 0) and
// statuses one status per candidate (only 300 counts). The usable candidates are ranked by score
// (stable), the best top_k kept (0 or more than usable keeps all), and combined by mode: 0 the best
// alone, 1 inverse-score weights (candidates scoring at most 1e-300 share the weight), 2 equal
// weights, 3 the per-step median. Refused: candidates outside 1..64 (307), horizon outside
// 1..65,536 (305), list lengths not matching (304), an unknown mode (311), top_k outside
// 0..candidates or a bad score (307), a non-finite forecast (302), no usable candidate (319).
// Returns: a PoolForecast record: status (300 ok; codes: see the family's status table), horizon,
// mode, top_k, candidates (echoed), forecast (step 1 first), ok, selected (0-based index when one
// candidate's row is the forecast, else -1), blended, candidate_status, candidate_score, weights
// (one per candidate) and status_name.
PoolForecast pool_blend_flat(const std::vector<double>& matrix, const std::vector<double>& scores,
                             const std::vector<int64_t>& statuses, int64_t candidates, int64_t horizon, int64_t mode,
                             int64_t top_k) {
  auto failure = [&](int64_t s) { return pool_forecast_failure(s, horizon, mode, top_k, candidates); };
  if (candidates < 1 || candidates > 64) return failure(contract::kParameterOutOfRange);
  if (horizon < 1 || horizon > contract::kMaxHorizon) return failure(contract::kHorizonUnsupported);
  const auto K = static_cast<std::size_t>(candidates);
  const auto H = static_cast<std::size_t>(horizon);
  if (statuses.size() != K || scores.size() != K || matrix.size() != K * H || matrix.size() > contract::kMaxCells)
    return failure(contract::kLengthMismatch);
  if (mode < 0 || mode > 3) return failure(contract::kUnknownMethod);
  if (top_k < 0 || top_k > candidates) return failure(contract::kParameterOutOfRange);
  for (std::size_t c = 0; c < K; ++c) {
    if (statuses[c] != contract::kOk) continue;
    if (!std::isfinite(scores[c]) || scores[c] < 0.0) return failure(contract::kParameterOutOfRange);
    if (!fc_all_finite(std::span<const double>(matrix.data() + c * H, H))) return failure(contract::kNonFiniteInput);
  }
  std::vector<std::size_t> order;
  for (std::size_t c = 0; c < K; ++c)
    if (statuses[c] == contract::kOk) order.push_back(c);
  if (order.empty()) return failure(contract::kEveryCandidateUndefined);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] < scores[b]; });
  const auto usable = static_cast<int64_t>(order.size());
  const int64_t kept = top_k >= 1 && top_k < usable ? top_k : usable;
  const int64_t used = mode == 0 ? 1 : kept;
  const auto U = static_cast<std::size_t>(used);
  auto row = [&](std::size_t c) { return matrix.data() + c * H; };

  std::vector<double> weights(K, 0.0);
  int64_t single = -1;  // the one candidate whose row is the forecast
  if (mode == 0) {
    weights[order[0]] = 1.0;
  } else if (mode == 1) {
    std::size_t q = 0, first_zero = 0;
    for (std::size_t i = 0; i < U; ++i)
      if (scores[order[i]] <= kNearZero && q++ == 0) first_zero = order[i];
    if (q == 1) {
      weights[first_zero] = 1.0;
      single = static_cast<int64_t>(first_zero);
    } else if (q >= 2) {
      for (std::size_t i = 0; i < U; ++i)
        if (scores[order[i]] <= kNearZero) weights[order[i]] = 1.0 / static_cast<double>(q);
    } else {
      double sum = 0.0;
      for (std::size_t i = 0; i < U; ++i) sum += 1.0 / scores[order[i]];
      if (!std::isfinite(sum) || !(sum > 0.0)) return failure(contract::kNonFiniteInput);
      for (std::size_t i = 0; i < U; ++i) weights[order[i]] = (1.0 / scores[order[i]]) / sum;
    }
  } else {
    for (std::size_t i = 0; i < U; ++i) weights[order[i]] = 1.0 / static_cast<double>(used);
  }
  if (single < 0 && used == 1) single = static_cast<int64_t>(order[0]);

  std::vector<double> out(H);
  if (single >= 0) {
    const double* r = row(static_cast<std::size_t>(single));
    out.assign(r, r + H);
  } else if (mode == 3) {
    std::vector<double> v(U);
    for (std::size_t t = 0; t < H; ++t) {
      for (std::size_t i = 0; i < U; ++i) v[i] = row(order[i])[t];
      std::stable_sort(v.begin(), v.end(), [](double a, double b) { return a < b; });
      out[t] = numeric::median_midpoint(v);
    }
  } else {
    for (std::size_t t = 0; t < H; ++t) {
      double acc = 0.0;
      for (std::size_t i = 0; i < U; ++i) acc = rt::fma(weights[order[i]], row(order[i])[t], acc);
      out[t] = acc;
    }
  }
  if (!fc_all_finite(out)) return failure(contract::kNonFiniteInput);

  PoolForecast r;
  r.status = contract::kOk;
  r.horizon = horizon;
  r.mode = mode;
  r.top_k = top_k;
  r.candidates = candidates;
  r.forecast = std::move(out);
  r.ok = true;
  r.selected = single;
  r.blended = single < 0;
  r.candidate_status = statuses;
  r.candidate_score = scores;
  r.weights = std::move(weights);
  r.status_name = contract::fc_status_name(contract::kOk);
  return r;
}

// Forecast of the eight-candidate pool: the candidates are scored on a holdout as
// `forecasting.pool.pool_holdout_report` does, and their whole-series forecasts blended by mode and
// top_k as `forecasting.pool.pool_blend_flat` does, with the holdout MAE as the score. A mode
// outside 0..3 (311) or top_k outside 0..8 (307) is refused first.
// Returns: a PoolForecast record: status (300 ok; codes: see the family's status table), horizon,
// mode, top_k, candidates (8), forecast, ok, selected (-1 when blended), blended, candidate_status,
// candidate_score (holdout MAE, -1 where failed), weights and status_name.
PoolForecast pool_holdout_forecast(const std::vector<double>& raw, const std::vector<double>& adjusted, int64_t period,
                                   int64_t horizon, int64_t mode, int64_t top_k) {
  if (mode < 0 || mode > 3) return pool_forecast_failure(contract::kUnknownMethod, horizon, mode, top_k, kPoolCandidates);
  if (top_k < 0 || top_k > kPoolCandidates) return pool_forecast_failure(contract::kParameterOutOfRange, horizon, mode, top_k, kPoolCandidates);
  const PoolReport report = pool_holdout_report(raw, adjusted, period, horizon);
  if (!report.ok) {
    PoolForecast f = pool_forecast_failure(report.status, horizon, mode, top_k, kPoolCandidates);
    f.candidate_status = report.candidate_status;
    f.candidate_score = report.holdout_mae;
    return f;
  }
  return pool_blend_flat(report.future_forecasts, report.holdout_mae, report.candidate_status, kPoolCandidates,
                         report.horizon, mode, top_k);
}

}  // namespace

namespace pool {

const Module& module() {
  static const Module m{"forecasting.pool", {
      fn("pool_candidate_name", &pool_candidate_name),
      fn("pool_mode_name", &pool_mode_name),
      fn("pool_holdout_report", &pool_holdout_report),
      fn("pool_blend_flat", &pool_blend_flat),
      fn("pool_holdout_forecast", &pool_holdout_forecast),
  }};
  return m;
}

}  // namespace pool

}  // namespace vorn::lib::forecasting
