// Fitted forecasting models: smoothing weights and initial states chosen from
// the series itself, then a forecast from the fitted state.
//
// Every routine answers invalid input with a forecasting status inside its
// record (fc_status_name gives the names) and never raises; the Float64
// fields it writes are finite, failures storing 0.0. The records and the two
// workers holt_damped_fitted and theta_fitted are what other builds link.
//
// Recursions (each x + c * d step one std::fma):
//   damped trend, t = 0 .. n-1: b' = phi * b, f = l + b', e = y[t] - f,
//     SSE += e*e, SAE += |e| (t >= 1), l = f + alpha e, b = b' + beta e;
//     answers [SSE, l, b, SAE], [] when l, b or SSE is not finite.
//   additive seasonal, period m >= 2, states s (s[0] the most recent):
//     observation t uses and replaces s[(m - 1 - t) mod m]; answers
//     [SSE, l, b, SAE, m states from the one updated last backwards], so
//     forecast step k (1 <= k <= m) uses state m - k.
//   objective of a run: n * ln(SSE), ln(SSE + 1e-8) factor when SSE <= 0,
//     NaN for a failed run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "library/forecasting/contract.h"  // fc_status_name and the status codes

namespace vorn::lib::forecasting::fitted {

struct InitSolve {
  int64_t status = 0;
  bool usable = false;  // level and trend hold initial states
  bool solved = false;  // the 2 x 2 normal equations were solved
  double level = 0.0;
  double trend = 0.0;
  double sse = 0.0;
  double det = 0.0;
  std::string status_name;
};
VORN_RECORD(InitSolve, status, usable, solved, level, trend, sse, det, status_name)

struct FittedForecast {
  int64_t status = 0;
  int64_t method = 0;
  int64_t horizon = 0;
  int64_t n = 0;
  std::vector<double> forecasts;
  bool ok = false;
  double alpha = 0.0;
  double beta = 0.0;
  double gamma = 0.0;
  double phi = 0.0;
  double initial_level = 0.0;
  double initial_trend = 0.0;
  double final_level = 0.0;
  double final_trend = 0.0;
  double sse = 0.0;
  double mae = 0.0;  // sum of |e| over observations 2 .. n, divided by n - 1
  int64_t init_status = 0;
  bool init_solved = false;
  int64_t parameters = 0;
  std::string status_name;
  std::string init_status_name;
};
VORN_RECORD(FittedForecast, status, method, horizon, n, forecasts, ok, alpha, beta, gamma, phi, initial_level,
            initial_trend, final_level, final_trend, sse, mae, init_status, init_solved, parameters, status_name,
            init_status_name)

struct ThetaFit {
  int64_t status = 0;
  int64_t horizon = 0;
  int64_t n = 0;
  std::vector<double> forecasts;
  bool ok = false;
  double theta = 0.0;
  double alpha = 0.0;
  double sse = 0.0;  // SSE of the theta line's one-step errors / theta^2
  double mae = 0.0;  // their mean absolute value / theta
  std::string status_name;
};
VORN_RECORD(ThetaFit, status, horizon, n, forecasts, ok, theta, alpha, sse, mae, status_name)

struct DotmFit {
  int64_t status = 0;
  int64_t horizon = 0;
  int64_t n = 0;
  std::vector<double> forecasts;
  bool ok = false;
  double level0 = 0.0;
  double alpha = 0.0;
  double theta = 0.0;
  double sse = 0.0;  // over observations 2 .. n
  double mae = 0.0;  // SAE over observations 2 .. n, divided by n - 1
  std::string status_name;
};
VORN_RECORD(DotmFit, status, horizon, n, forecasts, ok, level0, alpha, theta, sse, mae, status_name)

// Recursions and objectives.
std::vector<double> damped_trend_run(const std::vector<double>& y, double alpha, double beta, double phi,
                                     double level0, double trend0);
std::vector<double> additive_seasonal_run(const std::vector<double>& y, int64_t m, const std::vector<double>& states,
                                          double alpha, double beta, double gamma, double level0, double trend0);
double ets_log_sse_objective(const std::vector<double>& y, double alpha, double beta, double phi, double level0,
                             double trend0);
// Parameter vectors: theta mode [l0, alpha, theta]; period < 2 damped
// [alpha, beta, phi, l0, b0], not damped [alpha, beta, l0, b0]; period m >= 2
// [alpha, beta, gamma, l0, b0, s1 .. s(m-1)] with s_m = -(s1 + ... + s(m-1)).
double fitted_objective(const std::vector<double>& y, const std::vector<double>& x, bool damped, int64_t period,
                        bool theta_mode);

InitSolve fitted_init_solve(const std::vector<double>& series, double alpha, double beta, double phi);

FittedForecast fitted_failure_record(int64_t status, int64_t method, int64_t horizon, int64_t n);
// holt_fitted: damped false, method 5; damped_fitted: damped true, method 5.
FittedForecast holt_damped_fitted(const std::vector<double>& series, int64_t horizon, bool damped, int64_t method);
FittedForecast ets_aaa_fitted(const std::vector<double>& series, int64_t period, int64_t horizon);
// [alpha, beta, gamma, l0, b0, s1 .. s_m] (m + 5 values), [] when no fit.
std::vector<double> additive_seasonal_fit(const std::vector<double>& series, int64_t m);

// Theta fits.
ThetaFit theta_failure_record(int64_t status, int64_t horizon, int64_t n);
// [alpha, SSE / theta^2, MAE / theta] of the theta line, [] on failure.
std::vector<double> theta_line_fit(const std::vector<double>& y, double a, double b, double theta);
ThetaFit theta_fitted_at(const std::vector<double>& series, double theta, int64_t horizon);
ThetaFit theta_fitted(const std::vector<double>& series, int64_t horizon);

// Dynamic optimised theta. Powers of (1 - alpha) are whole powers by
// right-to-left square-and-multiply.
// [objective, level, running mean, A, B, SSE, SAE], [] on failure.
std::vector<double> dotm_run(const std::vector<double>& y, double l0, double alpha, double theta);
std::vector<double> dotm_forecast_path(int64_t k0, int64_t horizon, double alpha, double theta, double level,
                                       double mean, double a, double b);
DotmFit dotm_fitted(const std::vector<double>& series, int64_t horizon);

}  // namespace vorn::lib::forecasting::fitted
