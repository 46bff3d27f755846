// Point forecasts with caller-given parameters (module forecasting.point),
// called directly by the fitted models, pools, selection, backtests and
// bagging.
//
// What callers rely on:
// - Every forecast routine checks, in order: the series (301 empty, 303 above
//   4,194,304 values, 302 non-finite), the horizon (305 below 1, 303 above
//   65,536, 305 above n), then its own parameters in argument order, then the
//   data; a non-finite intermediate gives 302. Nothing throws.
// - A failed PointForecast carries the status, the method, the horizon and n
//   as passed, an empty forecast, false flags, zeros and the status name.
// - Smoothing-type weights (alpha, beta, phi) follow fc_smoothing_defect:
//   302 non-finite, 307 outside (0, 1].
// - holt_level_trend, seasonal_indices and ses_one_step_errors answer an
//   empty list on breakdown; they do not validate their weights.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/work_meter.h"

namespace vorn::lib::forecasting::point {

struct PointForecast {
  int64_t status = 301;
  int64_t method = 0;
  int64_t horizon = 0;
  int64_t n = 0;
  std::vector<double> forecast;
  bool ok = false;
  double level = 0;
  bool has_level = false;
  double trend = 0;
  bool has_trend = false;
  double variance = 0;
  bool has_variance = false;
  int64_t components = 0;
  std::string status_name;
};
VORN_RECORD(PointForecast, status, method, horizon, n, forecast, ok, level, has_level, trend, has_trend, variance,
            has_variance, components, status_name)

struct SeasonalAdjust {
  int64_t status = 301;
  int64_t period = 0;
  int64_t n = 0;
  int64_t cycles = 0;
  std::vector<double> adjusted;
  std::vector<double> indices;
  bool ok = false;
  double index_mean = 0;
  double max_reconstruction_error = 0;
  bool reconstruction_ok = false;
  std::string status_name;
};
VORN_RECORD(SeasonalAdjust, status, period, n, cycles, adjusted, indices, ok, index_mean, max_reconstruction_error,
            reconstruction_ok, status_name)

// The failure form of a PointForecast.
PointForecast point_failure(int64_t status, int64_t method, int64_t horizon, int64_t n);

// Method 0 naive, 1 drift, 2 window mean, 3 seasonal naive (period used by 3
// only); any other method 311 with the method echoed.
PointForecast baseline_forecast(std::span<const double> series, int64_t method, int64_t horizon, int64_t period);
// Method 4: the simple-exponential-smoothing level repeated.
PointForecast ets_ann_forecast(std::span<const double> series, double alpha, int64_t horizon);
// Method 5: Holt level and trend, damped by phi.
PointForecast ets_aan_forecast(std::span<const double> series, double alpha, double beta, double phi,
                               int64_t horizon);
// Method 6: damped Holt on the series less its additive seasonal indices.
PointForecast ets_aaa_forecast(std::span<const double> series, double alpha, double beta, double phi, int64_t period,
                               int64_t horizon);
// Method 7: theta in [1, 1e6], alpha in (0, 1].
PointForecast theta_forecast(std::span<const double> series, double theta, double alpha, int64_t horizon);
// Method 8: smoothed level plus k times the least-squares slope.
PointForecast theta_drift_forecast(std::span<const double> series, double alpha, int64_t horizon);
// Method 9: Yule-Walker autoregression of the given order.
PointForecast ar_forecast_checked(std::span<const double> series, int64_t order, int64_t horizon);

SeasonalAdjust deseasonalise_flat(std::span<const double> series, int64_t period);

// [final level, final trend] of Holt's recursion from (y0, y1 - y0);
// [y0, 0] for one value; [] for none or a non-finite state.
std::vector<double> holt_level_trend(std::span<const double> values, double alpha, double beta);
// period additive indices (index j for positions i mod period = j), [0] for
// period 1, [] when period < 1, n < 1, n < period + 2 floor(period / 2) or
// an index is not finite.
std::vector<double> seasonal_indices(std::span<const double> values, int64_t period);
// Steps a value of one smoothing pass costs (two or three fused steps and an
// add, pipelined; measured against the yardstick): the searches that fit a
// model run such passes over the whole series tens to thousands of times,
// and each pass pays as it begins.
inline constexpr uint64_t kSmoothingPassStep = 4 * guard::kOp;

// [SSE, MAE] of the one-step errors of simple exponential smoothing from
// values[0]; [] when either is not finite. Needs at least two values. Pays
// its pass.
std::vector<double> ses_one_step_errors(std::span<const double> values, double alpha);

}  // namespace vorn::lib::forecasting::point
