// Module forecasting.backtest: rolling-origin backtests of the point
// forecasts and Croston's method, the accuracy measures of one forecast, the
// origin count and the error column of one horizon step.
//
// Origins are t_k = min_train + k * step for k < L, L = floor((n - h -
// min_train) / step) + 1 (0 when negative), so every origin has h actual
// values after it. A call is admitted before any fit: at most 2,097,152
// scored points and 268,435,456 units of estimated work. Sums run in index
// order from 0; ties for the worst origin go to the earliest.
#include "library/forecasting/backtest.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "library/forecasting/contract.h"
#include "library/forecasting/intermittent.h"
#include "library/forecasting/point.h"

namespace vorn::lib::forecasting::backtest {

using List = std::vector<double>;
using IntList = std::vector<int64_t>;
using contract::fc_status_name;

struct BacktestReport {
  int64_t status = contract::kEmptySeries;
  int64_t method = 0;
  int64_t horizon = 0;
  int64_t n = 0;
  int64_t min_train = 0;
  int64_t step = 0;
  bool expanding = false;
  int64_t origins_planned = 0;
  int64_t origins_scored = 0;
  int64_t origins_failed = 0;
  int64_t points_scored = 0;
  IntList origins;
  List forecasts;
  List actuals;
  List errors;
  List origin_mae;
  List origin_rmse;
  double mae = 0;
  double rmse = 0;
  bool ok = false;
  int64_t worst_origin = -1;
  double worst_mae = 0;
  std::string status_name;
};
VORN_RECORD(BacktestReport, status, method, horizon, n, min_train, step, expanding, origins_planned, origins_scored,
            origins_failed, points_scored, origins, forecasts, actuals, errors, origin_mae, origin_rmse, mae, rmse, ok,
            worst_origin, worst_mae, status_name)

struct ErrorReport {
  int64_t status = contract::kEmptySeries;
  int64_t n = 0;
  int64_t lag = 0;
  double mae = 0;
  bool mae_ok = false;
  double rmse = 0;
  bool rmse_ok = false;
  double mape = 0;
  bool mape_ok = false;
  int64_t mape_used = 0;
  int64_t mape_skipped = 0;
  double smape = 0;
  bool smape_ok = false;
  int64_t smape_used = 0;
  int64_t smape_skipped = 0;
  double mase = 0;
  bool mase_ok = false;
  double scale = 0;
  bool scale_ok = false;
  std::string status_name;
};
VORN_RECORD(ErrorReport, status, n, lag, mae, mae_ok, rmse, rmse_ok, mape, mape_ok, mape_used, mape_skipped, smape,
            smape_ok, smape_used, smape_skipped, mase, mase_ok, scale, scale_ok, status_name)

namespace {

constexpr int64_t kMaxSeries = 4194304;
constexpr int64_t kMaxScored = 2097152;
constexpr int64_t kWorkBudget = 268435456;

// L of the origin rule; the arguments are already known positive.
int64_t origin_count(int64_t n, int64_t horizon, int64_t min_train, int64_t step) {
  const int64_t span = n - horizon - min_train;
  return span < 0 ? 0 : span / step + 1;
}

// Estimated work of one origin; -1 when the estimate is invalid.
int64_t origin_work(int64_t method, int64_t n, int64_t h, int64_t period, int64_t ar_order) {
  if (method == 9) {
    const int64_t p = ar_order;
    if (p < 0) return -1;
    if (p == 0) return 0;
    const int64_t cap = kWorkBudget / p;
    if (n > cap || p > cap || h > cap) return -1;
    return p * (n + h + p);
  }
  if (method == 6) {
    const int64_t m = period;
    if (m < 0) return -1;
    if (m >= 1 && n > kWorkBudget / m) return -1;
    return h + n * m;
  }
  return n + h;
}

struct Fit {
  bool scored = false;
  List forecast;
};

Fit fit_origin(std::span<const double> window, int64_t method, int64_t h, double alpha, double beta, double phi,
               double theta, int64_t period, int64_t ar_order) {
  Fit fit;
  if (method == 10) {
    intermittent::IntermittentForecast f = intermittent::croston_forecast(window, 0, h, alpha, beta);
    fit.scored = f.status == contract::kOk && f.ok && static_cast<int64_t>(f.forecast.size()) == h;
    fit.forecast = std::move(f.forecast);
    return fit;
  }
  point::PointForecast f;
  switch (method) {
    case 4: f = point::ets_ann_forecast(window, alpha, h); break;
    case 5: f = point::ets_aan_forecast(window, alpha, beta, phi, h); break;
    case 6: f = point::ets_aaa_forecast(window, alpha, beta, phi, period, h); break;
    case 7: f = point::theta_forecast(window, theta, alpha, h); break;
    case 8: f = point::theta_drift_forecast(window, alpha, h); break;
    case 9: f = point::ar_forecast_checked(window, ar_order, h); break;
    default: f = point::baseline_forecast(window, method, h, period); break;
  }
  fit.scored = f.status == contract::kOk && f.ok && static_cast<int64_t>(f.forecast.size()) == h;
  fit.forecast = std::move(f.forecast);
  return fit;
}

}  // namespace

// Number of rolling origins a backtest scores: origins are t_k = min_train + k step, each followed
// by horizon actual values, so L = floor((n - horizon - min_train) / step) + 1, or 0 when the
// series is too short. Any argument below 1 or above 4,194,304 answers -1.
// Returns: the origin count, 0, or -1 for an invalid argument.
int64_t backtest_origin_count(int64_t n, int64_t horizon, int64_t min_train, int64_t step) {
  for (int64_t v : {n, horizon, min_train, step})
    if (v < 1 || v > kMaxSeries) return -1;
  return origin_count(n, horizon, min_train, step);
}

BacktestReport backtest_flat(std::span<const double> series, int64_t method, int64_t horizon, int64_t min_train,
                             int64_t step, double alpha, double beta, double phi_or_gamma, double theta,
                             int64_t season_period, bool expanding, int64_t ar_order) {
  const auto n = static_cast<int64_t>(series.size());
  BacktestReport r;
  r.method = method;
  r.horizon = horizon;
  r.n = n;
  r.min_train = min_train;
  r.step = step;
  r.expanding = expanding;
  const auto failure = [&r](int64_t status, int64_t planned, int64_t failed) {
    r.status = status;
    r.origins_planned = planned;
    r.origins_failed = failed;
    r.status_name = fc_status_name(status);
    return r;
  };
  if (int64_t s = contract::fc_series_defect(series); s != contract::kOk) return failure(s, 0, 0);
  if (horizon < 1) return failure(contract::kHorizonUnsupported, 0, 0);
  if (horizon > 65536) return failure(contract::kDimensionTooLarge, 0, 0);
  if (n < horizon) return failure(contract::kHorizonUnsupported, 0, 0);
  if (method < 0 || method > 10) return failure(contract::kUnknownMethod, 0, 0);
  if (min_train < 1 || step < 1) return failure(contract::kParameterOutOfRange, 0, 0);
  if (min_train > n || step > n) return failure(contract::kInsufficientHistory, 0, 0);
  if (min_train < horizon) return failure(contract::kInsufficientHistory, 0, 0);
  const int64_t planned = origin_count(n, horizon, min_train, step);
  if (planned == 0) return failure(contract::kNoCompleteBacktestOrigin, 0, 0);
  if (planned > kMaxScored / horizon) return failure(contract::kDimensionTooLarge, planned, 0);
  const int64_t work = origin_work(method, n, horizon, season_period, ar_order);
  if (work < 0 || (work > 0 && planned > kWorkBudget / work)) return failure(contract::kWorkBudgetExceeded, planned, 0);

  BacktestReport ok = r;
  const auto h = static_cast<std::size_t>(horizon);
  double total_abs = 0.0, total_sq = 0.0;
  int64_t failed = 0;
  for (int64_t k = 0; k < planned; ++k) {
    const int64_t t = min_train + k * step;
    const int64_t start = expanding ? 0 : t - min_train;
    const std::span<const double> window = series.subspan(static_cast<std::size_t>(start),
                                                           static_cast<std::size_t>(t - start));
    const Fit fit = fit_origin(window, method, horizon, alpha, beta, phi_or_gamma, theta, season_period, ar_order);
    if (!fit.scored) {
      ++failed;
      continue;
    }
    double origin_abs = 0.0, origin_sq = 0.0;
    for (std::size_t s = 0; s < h; ++s) {
      const double y = series[static_cast<std::size_t>(t) + s], f = fit.forecast[s], e = y - f;
      ok.forecasts.push_back(f);
      ok.actuals.push_back(y);
      ok.errors.push_back(e);
      origin_abs += std::fabs(e);
      origin_sq += e * e;
      total_abs += std::fabs(e);
      total_sq += e * e;
    }
    ok.origins.push_back(t);
    ok.origin_mae.push_back(origin_abs / static_cast<double>(horizon));
    ok.origin_rmse.push_back(std::sqrt(origin_sq / static_cast<double>(horizon)));
  }
  const auto scored = static_cast<int64_t>(ok.origins.size());
  if (scored == 0) return failure(contract::kEveryCandidateUndefined, planned, failed);
  const double points = static_cast<double>(scored * horizon);
  const double mae = total_abs / points, mean_sq = total_sq / points, rmse = std::sqrt(mean_sq);
  if (!std::isfinite(mae) || !(mean_sq >= 0.0) || std::isinf(rmse)) return failure(contract::kNonFiniteInput, planned, failed);
  ok.status = contract::kOk;
  ok.origins_planned = planned;
  ok.origins_scored = scored;
  ok.origins_failed = failed;
  ok.points_scored = scored * horizon;
  ok.mae = mae;
  ok.rmse = rmse;
  ok.ok = true;
  ok.worst_origin = 0;
  for (std::size_t k = 1; k < ok.origin_mae.size(); ++k)
    if (ok.origin_mae[k] > ok.origin_mae[static_cast<std::size_t>(ok.worst_origin)])
      ok.worst_origin = static_cast<int64_t>(k);
  ok.worst_mae = ok.origin_mae[static_cast<std::size_t>(ok.worst_origin)];
  ok.status_name = fc_status_name(contract::kOk);
  return ok;
}

List backtest_residuals_at_step(std::span<const double> errors, int64_t origins, int64_t horizon, int64_t step) {
  constexpr int64_t kMaxSide = 67108864;
  if (step < 0 || step >= horizon) return {};
  if (origins < 0 || horizon < 0 || origins > kMaxSide || horizon > kMaxSide) return {};
  if (static_cast<int64_t>(errors.size()) != origins * horizon || errors.size() > static_cast<std::size_t>(kMaxScored))
    return {};
  List column(static_cast<std::size_t>(origins));
  for (int64_t k = 0; k < origins; ++k)
    column[static_cast<std::size_t>(k)] = errors[static_cast<std::size_t>(step + horizon * k)];
  return column;
}

// Accuracy measures of one forecast against the actual values (same length): MAE, RMSE, MAPE
// (percent, skipping zero actuals), sMAPE (percent, 2 |e| / (|a| + |f|), skipping pairs where both
// are zero) and MASE (MAE over the mean absolute lag-difference of the in-sample series; needs 1 <=
// lag < len(insample) and a positive scale). A measure that cannot be formed keeps 0 with its flag
// false. Refused: unequal lengths (304), empty (301), over 4,194,304 values (303), a non-finite
// value in any list (302).
// Returns: an ErrorReport record: status (300 ok; codes: see the family's status table), n, lag,
// then each measure with its flag: mae/mae_ok, rmse/rmse_ok, mape/mape_ok with mape_used and
// mape_skipped, smape/smape_ok with smape_used and smape_skipped, mase/mase_ok, scale/scale_ok (the
// MASE denominator), and status_name.
ErrorReport forecast_errors_flat(const List& actual, const List& forecast, const List& insample, int64_t lag) {
  ErrorReport r;
  r.n = static_cast<int64_t>(actual.size());
  r.lag = lag;
  const auto failure = [&r](int64_t status) {
    r.status = status;
    r.status_name = fc_status_name(status);
    return r;
  };
  if (actual.size() != forecast.size()) return failure(contract::kLengthMismatch);
  if (actual.empty()) return failure(contract::kEmptySeries);
  if (r.n > kMaxSeries || static_cast<int64_t>(insample.size()) > kMaxSeries) return failure(contract::kDimensionTooLarge);
  if (!contract::fc_all_finite(actual) || !contract::fc_all_finite(forecast)) return failure(contract::kNonFiniteInput);
  if (!contract::fc_all_finite(insample)) return failure(contract::kNonFiniteInput);

  double sum_abs = 0.0, sum_sq = 0.0, pct = 0.0, sym = 0.0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const double a = actual[i], f = forecast[i], e = a - f;
    sum_abs += std::fabs(e);
    sum_sq += e * e;
    if (a != 0.0) {
      pct += std::fabs(e / a);
      ++r.mape_used;
    }
    const double denominator = std::fabs(a) + std::fabs(f);
    if (denominator != 0.0) {
      sym += std::fabs(e) * 2.0 / denominator;
      ++r.smape_used;
    }
  }
  r.mape_skipped = r.n - r.mape_used;
  r.smape_skipped = r.n - r.smape_used;
  const double count = static_cast<double>(r.n);
  const double mae = sum_abs / count;
  if (std::isfinite(mae)) {
    r.mae = mae;
    r.mae_ok = true;
  }
  const double mean_sq = sum_sq / count, rmse = std::sqrt(mean_sq);
  if (mean_sq >= 0.0 && !std::isinf(rmse)) {
    r.rmse = rmse;
    r.rmse_ok = true;
  }
  if (r.mape_used >= 1) {
    const double v = (pct / static_cast<double>(r.mape_used)) * 100.0;
    if (std::isfinite(v)) {
      r.mape = v;
      r.mape_ok = true;
    }
  }
  if (r.smape_used >= 1) {
    const double v = (sym / static_cast<double>(r.smape_used)) * 100.0;
    if (std::isfinite(v)) {
      r.smape = v;
      r.smape_ok = true;
    }
  }
  const auto m = static_cast<int64_t>(insample.size());
  if (lag >= 1 && lag < m) {
    double sum = 0.0;
    for (int64_t i = lag; i < m; ++i)
      sum += std::fabs(insample[static_cast<std::size_t>(i)] - insample[static_cast<std::size_t>(i - lag)]);
    const double scale = sum / static_cast<double>(m - lag);
    if (std::isfinite(scale)) {
      r.scale = scale;
      r.scale_ok = true;
    }
  }
  if (r.mae_ok && r.scale_ok && r.scale > 0.0) {
    const double mase = r.mae / r.scale;
    if (!std::isinf(mase)) {
      r.mase = mase;
      r.mase_ok = true;
    }
  }
  r.status = contract::kOk;
  r.status_name = fc_status_name(contract::kOk);
  return r;
}

namespace {

// Rolling-origin backtest of one forecasting method (codes 0..10 as
// `forecasting.contract.fc_method_name`; 10 is Croston) with the caller's parameters (alpha, beta,
// phi_or_gamma as phi, theta, season_period, ar_order): at each origin t_k = min_train + k step the
// method is fitted on the values before t_k (all of them when expanding, else the last min_train)
// and its horizon forecasts are scored against the actual values. Origins whose fit fails are
// counted and skipped. Refused before any fit: a bad series (301, 303, 302), horizon below 1 or
// above n (305) or above 65,536 (303), an unknown method (311), min_train or step below 1 (307),
// min_train or step above n or min_train below horizon (306), no complete origin (309), over
// 2,097,152 scored points (303), too much work (310); every origin failing is 319.
// Returns: a BacktestReport record: status (300 ok; codes: see the family's status table), method,
// horizon, n, min_train, step and expanding (echoed), origins_planned, origins_scored,
// origins_failed, points_scored, origins (the scored t_k, 0-based), forecasts, actuals and errors
// (actual - forecast, flat: horizon values per scored origin, origin by origin), origin_mae and
// origin_rmse (one per scored origin), mae and rmse over all points, ok, worst_origin (0-based
// index into origins of the largest origin MAE, earliest on ties; -1 on failure), worst_mae and
// status_name.
//
// Wire order: series, method, horizon, min_train, step, expanding,
// season_period, ar_order, alpha, beta, phi_or_gamma, theta.
BacktestReport backtest_flat_wire(const List& series, int64_t method, int64_t horizon, int64_t min_train, int64_t step,
                                  bool expanding, int64_t season_period, int64_t ar_order, double alpha, double beta,
                                  double phi_or_gamma, double theta) {
  return backtest_flat(series, method, horizon, min_train, step, alpha, beta, phi_or_gamma, theta, season_period,
                       expanding, ar_order);
}

// One horizon step's column of a backtest's flat error list: errors holds horizon values per
// origin, origin by origin (as `forecasting.backtest.backtest_flat` answers them), and step
// (0-based) picks errors[step + horizon k] for each origin k. A step outside 0..horizon - 1, a
// length other than origins * horizon, or more than 2,097,152 errors answer [].
// Returns: the origins errors at that step, in origin order.
List backtest_residuals_at_step_wire(const List& errors, int64_t origins, int64_t horizon, int64_t step) {
  return backtest_residuals_at_step(errors, origins, horizon, step);
}

}  // namespace

const Module& module() {
  static const Module m{"forecasting.backtest",
                        {
                            fn("backtest_origin_count", &backtest_origin_count),
                            fn("backtest_flat", &backtest_flat_wire),
                            fn("backtest_residuals_at_step", &backtest_residuals_at_step_wire),
                            fn("forecast_errors_flat", &forecast_errors_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::forecasting::backtest
