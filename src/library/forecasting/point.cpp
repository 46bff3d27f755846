// Module forecasting.point: point forecasts with caller-given parameters and
// the additive seasonal adjustment.
#include "library/forecasting/point.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "library/forecasting/contract.h"
#include "library/forecasting/detail/series_fit.h"
#include "library/series.h"
#include "numeric/arima.h"
#include "numeric/seasonal.h"
#include "core/rtmath.h"

namespace vorn::lib::forecasting::point {

namespace {

using namespace contract;

constexpr int64_t kMethodEtsAnn = 4;
constexpr int64_t kMethodEtsAan = 5;
constexpr int64_t kMethodEtsAaa = 6;
constexpr int64_t kMethodTheta = 7;
constexpr int64_t kMethodThetaDrift = 8;
constexpr int64_t kMethodAr = 9;
constexpr double kThetaMax = 1e6;
constexpr double kTwoPowMinus46 = 0x1p-46;

std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }

// The series check, then the horizon check; 300 when both pass.
int64_t common_defect(std::span<const double> series, int64_t horizon) {
  const int64_t s = fc_series_defect(series);
  if (s != kOk) return s;
  return fc_horizon_defect(static_cast<int64_t>(series.size()), horizon);
}

struct Extras {
  double level = 0;
  bool has_trend = false;
  double trend = 0;
  double variance = 0;
  bool has_variance = false;
  int64_t components = 0;
};

PointForecast success(int64_t method, int64_t horizon, int64_t n, std::vector<double> forecast, const Extras& x) {
  PointForecast r;
  r.status = kOk;
  r.method = method;
  r.horizon = horizon;
  r.n = n;
  r.forecast = std::move(forecast);
  r.ok = true;
  r.level = x.level;
  r.has_level = true;
  r.trend = x.has_trend ? x.trend : 0.0;
  r.has_trend = x.has_trend;
  r.variance = x.variance;
  r.has_variance = x.has_variance;
  r.components = x.components;
  r.status_name = fc_status_name(kOk);
  return r;
}

bool all_finite(const std::vector<double>& v) { return fc_all_finite(v); }

// Baseline point forecasts of a series for horizon steps, by method code: 0 naive (the last value
// repeated), 1 drift (the last value plus k times the mean step (y_n - y_1) / (n - 1); needs 2
// values, else 306), 2 window mean (the mean of the whole series), 3 seasonal naive (the value one
// period back, repeated by season; period below 1 is 308, above n 306). The series (301 empty, 303
// over 4,194,304 values, 302 non-finite) and then the horizon (305 below 1 or above n, 303 above
// 65,536) are checked first; any other method is 311.
// Returns: a PointForecast record: status (300 ok; codes: see the family's status table), method,
// horizon and n (echoed), forecast (horizon values, step 1 first; empty on failure), ok, level (the
// first forecast) and has_level, trend and has_trend (none here), variance and has_variance (none
// here), components (0) and status_name.
//
// The wire forms: the dispatcher hands over whole lists.
PointForecast baseline_wire(const std::vector<double>& s, int64_t method, int64_t h, int64_t p) {
  return baseline_forecast(s, method, h, p);
}
// Simple exponential smoothing, ETS(A,N,N) (method 4), with the caller's alpha in (0, 1] (else 307;
// 302 when not finite): the level is smoothed from the first value and its final value repeated for
// every step. Series and horizon checks as `forecasting.point.baseline_forecast`.
// Returns: a PointForecast record: status (300 ok; codes: see the family's status table), method 4,
// horizon, n, forecast (horizon copies of the final level), ok, level and has_level, trend 0 and
// has_trend false, variance and has_variance (none), components 1 and status_name.
PointForecast ets_ann_wire(const std::vector<double>& s, double alpha, int64_t h) {
  return ets_ann_forecast(s, alpha, h);
}
// Holt's damped additive-trend smoothing, ETS(A,Ad,N) (method 5), with the caller's alpha, beta and
// phi, each in (0, 1] (else 307): level and trend start from (y_1, y_2 - y_1), and step k forecasts
// level + (phi + phi^2 + ... + phi^k) trend (phi = 1 is undamped Holt). Needs 2 values (else 306);
// series and horizon checks as `forecasting.point.baseline_forecast`, a non-finite state 302.
// Returns: a PointForecast record: status (300 ok; codes: see the family's status table), method 5,
// horizon, n, forecast (step 1 first), ok, level and has_level (final level), trend and has_trend
// (final trend), variance and has_variance (none), components 2 and status_name.
PointForecast ets_aan_wire(const std::vector<double>& s, double alpha, double beta, double phi, int64_t h) {
  return ets_aan_forecast(s, alpha, beta, phi, h);
}
// Additive-seasonal damped Holt forecast, ETS(A,Ad,A) (method 6): additive seasonal indices of the
// given period are estimated by classical decomposition (a one-period moving average removed,
// phases averaged), the deseasonalised series is smoothed as `forecasting.point.ets_aan_forecast`
// with alpha, beta and phi in (0, 1], and each step adds back its season's index. The period is
// checked as `forecasting.contract.fc_period_defect` (needs period + 2 floor(period / 2) values),
// before the weights.
// Returns: a PointForecast record: status (300 ok; codes: see the family's status table), method 6,
// horizon, n, forecast (step 1 first), ok, level and trend (of the deseasonalised series) with
// their has_ flags, variance and has_variance (none), components (period + 2) and status_name.
PointForecast ets_aaa_wire(const std::vector<double>& s, double alpha, double beta, double phi, int64_t p, int64_t h) {
  return ets_aaa_forecast(s, alpha, beta, phi, p, h);
}
// Theta method forecast (method 7) with theta in [1, 1e6] (else 307) and alpha in (0, 1]: a
// least-squares line a + b t is fitted, the theta line theta y_t + (1 - theta)(a + b t) is smoothed
// by simple exponential smoothing, and step k forecasts (1 - 1/theta)(a + b (n + k - 1)) + level /
// theta (theta 2 is the classic method). Series and horizon checks as
// `forecasting.point.baseline_forecast`.
// Returns: a PointForecast record: status (300 ok; codes: see the family's status table), method 7,
// horizon, n, forecast (step 1 first), ok, level (the smoothed theta line's level) and has_level,
// trend (the slope b) and has_trend, variance and has_variance (none), components 3 and
// status_name.
PointForecast theta_wire(const std::vector<double>& s, double theta, double alpha, int64_t h) {
  return theta_forecast(s, theta, alpha, h);
}
// Theta-with-drift forecast (method 8), the simple-exponential-smoothing level of the series (alpha
// in (0, 1]) plus k times the least-squares slope of the series at step k. Needs 2 values (else
// 306); series and horizon checks as `forecasting.point.baseline_forecast`.
// Returns: a PointForecast record: status (300 ok; codes: see the family's status table), method 8,
// horizon, n, forecast (step 1 first), ok, level and has_level, trend (the slope) and has_trend,
// variance and has_variance (none), components 2 and status_name.
PointForecast theta_drift_wire(const std::vector<double>& s, double alpha, int64_t h) {
  return theta_drift_forecast(s, alpha, h);
}
// Autoregressive forecast (method 9): an AR model of the given order fitted by the Yule-Walker
// equations, iterated forward horizon steps from the end of the series. The order must be at least
// 1 (else 307), at most 1,024 (303) and at most n - 1 (306), with order * (n + order) within 2^28
// (303); series and horizon checks as `forecasting.point.baseline_forecast` come first.
// Returns: a PointForecast record: status (300 ok; codes: see the family's status table), method 9,
// horizon, n, forecast (step 1 first), ok, level (the last observed value) and has_level, trend and
// has_trend (none), variance (the innovation variance of the fit) and has_variance (when above 0),
// components (non-zero AR coefficients) and status_name.
PointForecast ar_wire(const std::vector<double>& s, int64_t order, int64_t h) {
  return ar_forecast_checked(s, order, h);
}
// Additive seasonal adjustment of a series: period indices by classical decomposition (a one-period
// moving average removed, then phases averaged; index j belongs to positions i with i mod period =
// j) and the series less its indices. Period 1 gives a single zero index. The series is checked
// first (301, 303, 302), then the period as `forecasting.contract.fc_period_defect`.
// Returns: a SeasonalAdjust record: status (300 ok; codes: see the family's status table), period
// and n (echoed), cycles (complete cycles the indices were averaged over), adjusted (the series
// less its indices), indices (one per phase), ok, index_mean, max_reconstruction_error (largest
// |index + adjusted - y|), reconstruction_ok (each error within |y| 2^-46) and status_name.
SeasonalAdjust deseasonalise_wire(const std::vector<double>& s, int64_t period) {
  return deseasonalise_flat(s, period);
}

}  // namespace

PointForecast point_failure(int64_t status, int64_t method, int64_t horizon, int64_t n) {
  PointForecast r;
  r.status = status;
  r.method = method;
  r.horizon = horizon;
  r.n = n;
  r.status_name = fc_status_name(status);
  return r;
}

std::vector<double> holt_level_trend(std::span<const double> values, double alpha, double beta) {
  if (values.empty()) return {};
  if (values.size() == 1) return {values[0], 0.0};
  double l = values[0];
  double b = values[1] - values[0];
  for (std::size_t t = 1; t < values.size(); ++t) {
    const double nl = rt::fma(l + b, 1.0 - alpha, alpha * values[t]);
    b = rt::fma(1.0 - beta, b, beta * (nl - l));
    l = nl;
  }
  if (!std::isfinite(l) || !std::isfinite(b)) return {};
  return {l, b};
}

std::vector<double> seasonal_indices(std::span<const double> values, int64_t period) {
  const auto n = static_cast<int64_t>(values.size());
  if (period < 1 || n < 1) return {};
  if (period == 1) return {0.0};
  const int64_t h = period / 2;
  if (n < period + 2 * h) return {};
  // Detrended values d(t) for h <= t < n - h.
  std::vector<double> detrended;
  detrended.reserve(at(n - 2 * h));
  for (int64_t t = h; t < n - h; ++t) {
    double sum = 0.0;
    for (int64_t k = t - h; k < t - h + period; ++k) sum = sum + values[at(k)];
    detrended.push_back(values[at(t)] - sum / static_cast<double>(period));
  }
  const std::vector<double> phase = numeric::seasonal_component(detrended, period);
  std::vector<double> indices(at(period));
  for (int64_t j = 0; j < period; ++j) {
    const int64_t k = ((j - h) % period + period) % period;
    indices[at(j)] = phase[at(k)];
  }
  if (!all_finite(indices)) return {};
  return indices;
}

std::vector<double> ses_one_step_errors(std::span<const double> values, double alpha) {
  if (values.size() < 2) return {};
  guard::charge(values.size(), kSmoothingPassStep);
  double level = values[0];
  double sse = 0.0;
  double sae = 0.0;
  for (std::size_t t = 1; t < values.size(); ++t) {
    const double e = values[t] - level;
    sse = rt::fma(e, e, sse);
    sae = sae + std::fabs(e);
    level = rt::fma(1.0 - alpha, level, alpha * values[t]);
  }
  const double mae = sae / static_cast<double>(values.size() - 1);
  if (!std::isfinite(sse) || !std::isfinite(sae)) return {};
  return {sse, mae};
}

PointForecast baseline_forecast(std::span<const double> series, int64_t method, int64_t horizon, int64_t period) {
  const auto n = static_cast<int64_t>(series.size());
  const int64_t defect = common_defect(series, horizon);
  if (defect != kOk) return point_failure(defect, method, horizon, n);
  const double last = series[at(n - 1)];
  std::vector<double> f;
  switch (method) {
    case 0:
      f.assign(at(horizon), last);
      break;
    case 1: {
      if (n < 2) return point_failure(kInsufficientHistory, method, horizon, n);
      const double d = (last - series[0]) / static_cast<double>(n - 1);
      f.reserve(at(horizon));
      for (int64_t k = 1; k <= horizon; ++k) f.push_back(rt::fma(d, static_cast<double>(k), last));
      break;
    }
    case 2: {
      double sum = 0.0;
      for (double v : series) sum = sum + v;
      f.assign(at(horizon), sum / static_cast<double>(n));
      break;
    }
    case 3:
      if (period < 1) return point_failure(kSeasonalPeriodInvalid, method, horizon, n);
      if (period > n) return point_failure(kInsufficientHistory, method, horizon, n);
      f = series::seasonal_naive(series, period, horizon);
      break;
    default:
      return point_failure(kUnknownMethod, method, horizon, n);
  }
  if (static_cast<int64_t>(f.size()) != horizon || !all_finite(f))
    return point_failure(kNonFiniteInput, method, horizon, n);
  Extras x;
  x.level = f[0];
  return success(method, horizon, n, std::move(f), x);
}

PointForecast ets_ann_forecast(std::span<const double> series, double alpha, int64_t horizon) {
  const auto n = static_cast<int64_t>(series.size());
  int64_t defect = common_defect(series, horizon);
  if (defect == kOk) defect = fc_smoothing_defect(alpha);
  if (defect != kOk) return point_failure(defect, kMethodEtsAnn, horizon, n);
  const std::vector<double> level = ses_level(series, alpha);
  if (level.size() != 1) return point_failure(kNonFiniteInput, kMethodEtsAnn, horizon, n);
  Extras x;
  x.level = level[0];
  x.components = 1;
  return success(kMethodEtsAnn, horizon, n, std::vector<double>(at(horizon), level[0]), x);
}

PointForecast ets_aan_forecast(std::span<const double> series, double alpha, double beta, double phi,
                               int64_t horizon) {
  const auto n = static_cast<int64_t>(series.size());
  int64_t defect = common_defect(series, horizon);
  if (defect == kOk) defect = fc_smoothing_defect(alpha);
  if (defect == kOk) defect = fc_smoothing_defect(beta);
  if (defect == kOk) defect = fc_smoothing_defect(phi);
  if (defect == kOk && n < 2) defect = kInsufficientHistory;
  if (defect != kOk) return point_failure(defect, kMethodEtsAan, horizon, n);
  const std::vector<double> lt = holt_level_trend(series, alpha, beta);
  if (lt.size() != 2) return point_failure(kNonFiniteInput, kMethodEtsAan, horizon, n);
  std::vector<double> f;
  f.reserve(at(horizon));
  double w = 1.0;
  double s = 0.0;
  for (int64_t k = 1; k <= horizon; ++k) {
    w = phi * w;
    s = s + w;
    const double v = rt::fma(s, lt[1], lt[0]);
    if (!std::isfinite(v)) return point_failure(kNonFiniteInput, kMethodEtsAan, horizon, n);
    f.push_back(v);
  }
  Extras x;
  x.level = lt[0];
  x.has_trend = true;
  x.trend = lt[1];
  x.components = 2;
  return success(kMethodEtsAan, horizon, n, std::move(f), x);
}

PointForecast ets_aaa_forecast(std::span<const double> series, double alpha, double beta, double phi, int64_t period,
                               int64_t horizon) {
  const auto n = static_cast<int64_t>(series.size());
  int64_t defect = common_defect(series, horizon);
  if (defect == kOk) defect = fc_period_defect(n, period);
  if (defect == kOk) defect = fc_smoothing_defect(alpha);
  if (defect == kOk) defect = fc_smoothing_defect(beta);
  if (defect == kOk) defect = fc_smoothing_defect(phi);
  if (defect == kOk && n < 2) defect = kInsufficientHistory;
  if (defect != kOk) return point_failure(defect, kMethodEtsAaa, horizon, n);
  const std::vector<double> s = seasonal_indices(series, period);
  if (static_cast<int64_t>(s.size()) != period) return point_failure(kSeasonalPeriodInvalid, kMethodEtsAaa, horizon, n);
  std::vector<double> d(at(n));
  for (int64_t i = 0; i < n; ++i) d[at(i)] = series[at(i)] - s[at(i % period)];
  if (!all_finite(d)) return point_failure(kNonFiniteInput, kMethodEtsAaa, horizon, n);
  const std::vector<double> lt = holt_level_trend(d, alpha, beta);
  if (lt.size() != 2) return point_failure(kNonFiniteInput, kMethodEtsAaa, horizon, n);
  std::vector<double> f;
  f.reserve(at(horizon));
  double w = 1.0;
  double sum = 0.0;
  for (int64_t k = 1; k <= horizon; ++k) {
    w = w * phi;
    sum = sum + w;
    const double v = rt::fma(lt[1], sum, lt[0]) + s[at((n + k - 1) % period)];
    if (!std::isfinite(v)) return point_failure(kNonFiniteInput, kMethodEtsAaa, horizon, n);
    f.push_back(v);
  }
  Extras x;
  x.level = lt[0];
  x.has_trend = true;
  x.trend = lt[1];
  x.components = period + 2;
  return success(kMethodEtsAaa, horizon, n, std::move(f), x);
}

PointForecast theta_forecast(std::span<const double> series, double theta, double alpha, int64_t horizon) {
  const auto n = static_cast<int64_t>(series.size());
  int64_t defect = common_defect(series, horizon);
  if (defect == kOk) defect = fc_smoothing_defect(alpha);
  if (defect == kOk && !std::isfinite(theta)) defect = kNonFiniteInput;
  if (defect == kOk && (theta < 1.0 || theta > kThetaMax)) defect = kParameterOutOfRange;
  if (defect != kOk) return point_failure(defect, kMethodTheta, horizon, n);
  const std::vector<double> line = series::linear_trend_fit(series);
  if (line.size() != 2 || !all_finite(line)) return point_failure(kNonFiniteInput, kMethodTheta, horizon, n);
  const double a = line[0];
  const double b = line[1];
  std::vector<double> z(at(n));
  for (int64_t t = 0; t < n; ++t)
    z[at(t)] = rt::fma(rt::fma(b, static_cast<double>(t), a), 1.0 - theta, theta * series[at(t)]);
  if (!all_finite(z)) return point_failure(kNonFiniteInput, kMethodTheta, horizon, n);
  const std::vector<double> level = ses_level(z, alpha);
  if (level.size() != 1) return point_failure(kNonFiniteInput, kMethodTheta, horizon, n);
  const double inv = 1.0 / theta;
  const double weight = 1.0 - inv;
  const double smoothed = inv * level[0];
  std::vector<double> f;
  f.reserve(at(horizon));
  for (int64_t k = 1; k <= horizon; ++k) {
    const double at_time = rt::fma(b, static_cast<double>(n + k - 1), a);
    const double v = rt::fma(weight, at_time, smoothed);
    if (!std::isfinite(v)) return point_failure(kNonFiniteInput, kMethodTheta, horizon, n);
    f.push_back(v);
  }
  Extras x;
  x.level = level[0];
  x.has_trend = true;
  x.trend = b;
  x.components = 3;
  return success(kMethodTheta, horizon, n, std::move(f), x);
}

PointForecast theta_drift_forecast(std::span<const double> series, double alpha, int64_t horizon) {
  const auto n = static_cast<int64_t>(series.size());
  int64_t defect = common_defect(series, horizon);
  if (defect == kOk) defect = fc_smoothing_defect(alpha);
  if (defect == kOk && n < 2) defect = kInsufficientHistory;
  if (defect != kOk) return point_failure(defect, kMethodThetaDrift, horizon, n);
  const std::vector<double> line = series::linear_trend_fit(series);
  if (line.size() != 2 || !std::isfinite(line[1])) return point_failure(kNonFiniteInput, kMethodThetaDrift, horizon, n);
  const double b = line[1];
  const std::vector<double> level = ses_level(series, alpha);
  if (level.size() != 1) return point_failure(kNonFiniteInput, kMethodThetaDrift, horizon, n);
  std::vector<double> f;
  f.reserve(at(horizon));
  for (int64_t k = 1; k <= horizon; ++k) {
    const double v = rt::fma(static_cast<double>(k), b, level[0]);
    if (!std::isfinite(v)) return point_failure(kNonFiniteInput, kMethodThetaDrift, horizon, n);
    f.push_back(v);
  }
  Extras x;
  x.level = level[0];
  x.has_trend = true;
  x.trend = b;
  x.components = 2;
  return success(kMethodThetaDrift, horizon, n, std::move(f), x);
}

PointForecast ar_forecast_checked(std::span<const double> series, int64_t order, int64_t horizon) {
  const auto n = static_cast<int64_t>(series.size());
  int64_t defect = common_defect(series, horizon);
  if (defect == kOk) {
    if (order < 1) defect = kParameterOutOfRange;
    else if (order > kMaxArOrder) defect = kDimensionTooLarge;
    else if (order > n - 1) defect = kInsufficientHistory;
    else if (order > kWorkBudget / (n + order)) defect = kDimensionTooLarge;
  }
  if (defect != kOk) return point_failure(defect, kMethodAr, horizon, n);
  const YuleWalkerFit fit = yule_walker_ar(series, order);
  if (static_cast<int64_t>(fit.phi.size()) != order) return point_failure(kInsufficientHistory, kMethodAr, horizon, n);
  if (!all_finite(fit.phi) || !std::isfinite(fit.variance)) return point_failure(kNonFiniteInput, kMethodAr, horizon, n);
  std::vector<double> f = numeric::ar_forecast(series, fit.phi, horizon);
  if (static_cast<int64_t>(f.size()) != horizon || !all_finite(f))
    return point_failure(kNonFiniteInput, kMethodAr, horizon, n);
  Extras x;
  x.level = series[at(n - 1)];
  x.variance = fit.variance;
  x.has_variance = fit.variance > 0.0;
  for (double c : fit.phi)
    if (c != 0.0) ++x.components;
  return success(kMethodAr, horizon, n, std::move(f), x);
}

SeasonalAdjust deseasonalise_flat(std::span<const double> series, int64_t period) {
  const auto n = static_cast<int64_t>(series.size());
  SeasonalAdjust r;
  r.period = period;
  r.n = n;
  int64_t defect = fc_series_defect(series);
  if (defect == kOk) defect = fc_period_defect(n, period);
  std::vector<double> s;
  if (defect == kOk) {
    s = seasonal_indices(series, period);
    if (static_cast<int64_t>(s.size()) != period) defect = kSeasonalPeriodInvalid;
  }
  std::vector<double> adjusted;
  if (defect == kOk) {
    adjusted.resize(at(n));
    for (int64_t i = 0; i < n; ++i) adjusted[at(i)] = series[at(i)] - s[at(i % period)];
    if (!all_finite(adjusted)) defect = kNonFiniteInput;
  }
  r.status = defect;
  r.status_name = fc_status_name(defect);
  if (defect != kOk) return r;
  double sum = 0.0;
  for (double v : s) sum = sum + v;
  double worst = 0.0;
  bool within = true;
  for (int64_t i = 0; i < n; ++i) {
    const double y = series[at(i)];
    const double e = std::fabs((s[at(i % period)] + adjusted[at(i)]) - y);
    if (e > worst) worst = e;
    if (!(e <= std::fabs(y) * kTwoPowMinus46)) within = false;
  }
  r.cycles = (n - 2 * (period / 2)) / period;
  r.adjusted = std::move(adjusted);
  r.indices = std::move(s);
  r.ok = true;
  r.index_mean = sum / static_cast<double>(period);
  r.max_reconstruction_error = worst;
  r.reconstruction_ok = within;
  return r;
}

const Module& module() {
  static const Module m{"forecasting.point",
                        {
                            fn("ets_ann_forecast", &ets_ann_wire),
                            fn("ets_aan_forecast", &ets_aan_wire),
                            fn("theta_forecast", &theta_wire),
                            fn("theta_drift_forecast", &theta_drift_wire),
                            fn("ar_forecast_checked", &ar_wire),
                            fn("ets_aaa_forecast", &ets_aaa_wire),
                            fn("baseline_forecast", &baseline_wire),
                            fn("deseasonalise_flat", &deseasonalise_wire),
                        }};
  return m;
}

}  // namespace vorn::lib::forecasting::point
