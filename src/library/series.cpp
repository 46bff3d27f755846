// Module series: simple forecasts and diagnostics of one univariate series
// (value i at time i; forecast k is for time n + k).
//
// Empty or short inputs give zeros, [] or 0.0 as each function defines,
// except a seasonality search with no lag to try, which is refused. A steps
// value below 1 gives []; a steps value whose list could not fit one reply
// is refused (generic failure) before anything is allocated, and so is a
// seasonality search beyond the work budget. Elements need not be finite; a
// non-finite list entry fails the call, a non-finite scalar answers
// non_finite_result.
#include "library/series.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/descriptive.h"
#include "core/rtmath.h"

namespace vorn::lib::series {

using Vec = std::vector<double>;

std::vector<double> linear_trend_fit(std::span<const double> values) {
  const double n = static_cast<double>(values.size());
  double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const double x = static_cast<double>(k);
    sxy = rt::fma(values[k], x, sxy);
    sx = sx + x;
    sy = sy + values[k];
    sxx = rt::fma(x, x, sxx);
  }
  const double d = rt::fma(n, sxx, -(sx * sx));
  if (std::fabs(d) < 1e-15) return {sy / n, 0.0};
  const double slope = rt::fma(n, sxy, -(sx * sy)) / d;
  const double intercept = rt::fma(-slope, sx, sy) / n;
  return {intercept, slope};
}

std::vector<double> seasonal_naive(std::span<const double> values, int64_t period, int64_t steps) {
  if (steps < 1) return {};
  guard::check_allocation(static_cast<uint64_t>(steps), sizeof(double));
  if (values.empty() || period < 1) return Vec(static_cast<std::size_t>(steps), 0.0);
  const auto n = static_cast<int64_t>(values.size());
  const int64_t e = period < n ? period : n;
  Vec out;
  out.reserve(static_cast<std::size_t>(steps));
  for (int64_t k = 0; k < steps; ++k) out.push_back(values[static_cast<std::size_t>(n - e + k % e)]);
  return out;
}

namespace {

// Forecast lists on the wire take at least "0.0," per value.
std::size_t forecast_length(int64_t steps) {
  if (steps < 1) return 0;
  guard::check_result(static_cast<uint64_t>(steps), 4);
  return static_cast<std::size_t>(steps);
}

// Sum of squared deviations from the mean, fused.
double squared_deviations(const Vec& v, double mean) {
  double s = 0.0;
  for (double x : v) s = rt::fma(x - mean, x - mean, s);
  return s;
}

// Autocorrelation at lag k (k < n) with the mean and the denominator
// already formed: they do not depend on the lag, so each is computed once.
double lag_autocorrelation(const Vec& v, std::size_t k, double mean, double denominator) {
  if (denominator < 1e-15) return 0.0;
  double numerator = 0.0;
  for (std::size_t i = 0; i + k < v.size(); ++i) numerator = rt::fma(v[i] - mean, v[i + k] - mean, numerator);
  return numerator / denominator;
}

}  // namespace

// The simple moving-average forecast: the mean of the last window values (all values when the
// window is longer), repeated for every step. An empty series or window < 1 answers steps zeros;
// steps < 1 answers [].
// Returns: steps equal forecasts.
Vec sma_forecast(const Vec& values, int64_t window, int64_t steps) {
  const std::size_t count = forecast_length(steps);
  const auto n = static_cast<int64_t>(values.size());
  if (count == 0 || n == 0 || window < 1) return Vec(count, 0.0);
  const int64_t w = window < n ? window : n;
  double sum = 0.0;
  for (int64_t i = n - w; i < n; ++i) sum = sum + values[static_cast<std::size_t>(i)];
  return Vec(count, sum / static_cast<double>(w));
}

// Extrapolates the least-squares line through (i, value_i), i = 0 .. n - 1, to times n .. n + steps
// - 1; a degenerate fit (one point) uses slope 0 and the mean. An empty series answers zeros; steps
// < 1 answers [].
// Returns: steps forecasts on the fitted line.
Vec linear_extrapolation(const Vec& values, int64_t steps) {
  const std::size_t count = forecast_length(steps);
  if (values.empty()) return Vec(count, 0.0);
  const Vec line = linear_trend_fit(values);
  const std::size_t n = values.size();
  Vec out(count);
  for (std::size_t k = 0; k < count; ++k) out[k] = rt::fma(line[1], static_cast<double>(n + k), line[0]);
  return out;
}

// The weighted average of the last m values with the m weights, weight j meeting value n - m + j
// (the last weight on the latest value), divided by the sum of the weights used; weights before the
// first value are skipped. A weight sum below 1e-15 answers 0.0; no values or no weights (a mean of
// nothing) are refused.
// Returns: the weighted average.
double weighted_moving_avg(const Vec& values, const Vec& weights) {
  const std::size_t m = weights.size(), n = values.size();
  if (n == 0) fail("values is empty: no value to average");
  if (m == 0) fail("weights is empty: no value to average");
  double weight_sum = 0.0, weighted = 0.0;
  // Weight j meets value n - m + j; weights before the first value are skipped.
  for (std::size_t j = m > n ? m - n : 0; j < m; ++j) {
    const double v = values[j + n - m];
    weight_sum = weight_sum + weights[j];
    weighted = rt::fma(weights[j], v, weighted);
  }
  if (weight_sum < 1e-15) return 0.0;
  return weighted / weight_sum;
}

// The simple exponential smoothing forecast: level = alpha * value + (1 - alpha) * level from level
// = the first value, the final level repeated for every step (flat forecast, no trend). An empty
// series answers zeros; steps < 1 answers [].
// Returns: steps equal forecasts (the final level).
Vec exponential_forecast(const Vec& values, double alpha, int64_t steps) {
  const std::size_t count = forecast_length(steps);
  if (values.empty()) return Vec(count, 0.0);
  double level = values[0];
  for (std::size_t i = 1; i < values.size(); ++i) level = rt::fma(level, 1.0 - alpha, alpha * values[i]);
  return Vec(count, level);
}

// The naive forecast: the last observed value repeated for every step. An empty series answers
// zeros; steps < 1 answers [].
// Returns: steps copies of the last value.
Vec naive_forecast(const Vec& values, int64_t steps) {
  const std::size_t count = forecast_length(steps);
  if (values.empty()) return Vec(count, 0.0);
  return Vec(count, values.back());
}

// The drift forecast: the last value plus k times the average change (last - first) / (n - 1), for
// k = 1 .. steps. One value repeats it; an empty series answers zeros; steps < 1 answers [].
// Returns: steps forecasts for times n, n + 1, ...
Vec drift_forecast(const Vec& values, int64_t steps) {
  const std::size_t count = forecast_length(steps);
  const std::size_t n = values.size();
  if (n == 0) return Vec(count, 0.0);
  if (n == 1) return Vec(count, values[0]);
  const double last = values.back();
  const double slope = (last - values[0]) / static_cast<double>(n - 1);
  Vec out(count);
  for (std::size_t k = 0; k < count; ++k) out[k] = rt::fma(static_cast<double>(k + 1), slope, last);
  return out;
}

// Accuracy of a forecast against actual values over the n actual values: mean absolute error, mean
// absolute percentage error (terms with |actual| <= 1e-15 are skipped but still count in n) and
// root-mean-square error. An empty actual list or a forecast shorter than it answers [].
// Returns: [MAE, MAPE in percent, RMSE], or [].
Vec forecast_accuracy(const Vec& actual, const Vec& forecast) {
  const std::size_t n = actual.size();
  if (n == 0 || forecast.size() < n) return {};
  double abs_sum = 0.0, pct_sum = 0.0, sq_sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = actual[i] - forecast[i];
    abs_sum = abs_sum + std::fabs(d);
    sq_sum = rt::fma(d, d, sq_sum);
    if (std::fabs(actual[i]) > 1e-15) pct_sum = pct_sum + std::fabs(d / actual[i]);
  }
  const double count = static_cast<double>(n);
  return {abs_sum / count, (pct_sum / count) * 100.0, std::sqrt(sq_sum / count)};
}

// The strength of a linear trend, the R^2 of the least-squares line through (i, value_i), floored
// at 0. A constant series answers 0.0; fewer than 2 values (no line) are refused.
// Returns: the trend strength in [0, 1].
double trend_strength(const Vec& values) {
  const std::size_t n = values.size();
  if (n < 2) fail("values holds " + std::to_string(n) + " values: a trend line needs at least 2");
  const Vec line = linear_trend_fit(values);
  const double mean = numeric::mean_unguarded(values);
  double total = 0.0, residual = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = values[i];
    total = rt::fma(v - mean, v - mean, total);
    const double r = v - rt::fma(line[1], static_cast<double>(i), line[0]);
    residual = rt::fma(r, r, residual);
  }
  if (total < 1e-15) return 0.0;
  const double r = 1.0 - residual / total;
  return r < 0.0 ? 0.0 : r;
}

// Guesses the season length as the lag in 2 .. min(max_lag, n - 1) with the highest autocorrelation
// (first on a tie). A constant series answers 2: it repeats at every lag, 2 the first searched. A
// search range without lag 2 (max_lag < 2 or fewer than 3 values) is refused (the generic
// failure): no lag is tried, so 2 would be a guess, not a detected period.
// Returns: the detected period, at least 2.
int64_t detect_seasonality(const Vec& values, int64_t max_lag) {
  const auto n = static_cast<int64_t>(values.size());
  const int64_t hi = max_lag >= n ? n : max_lag + 1;
  if (hi < 3) fail("no lag to search: needs max_lag >= 2 and at least 3 values");
  // One pass over the series per lag tried, ~2.4 ns a value measured.
  guard::charge(static_cast<uint64_t>(hi - 2), static_cast<uint64_t>(n), guard::kFewOps);
  const double mean = numeric::mean_unguarded(values);
  const double denominator = squared_deviations(values, mean);
  double best = -2.0;
  int64_t answer = 2;
  for (int64_t k = 2; k < hi; ++k) {
    const double r = lag_autocorrelation(values, static_cast<std::size_t>(k), mean, denominator);
    if (r > best) {
      best = r;
      answer = k;
    }
  }
  return answer;
}

namespace {

// The seasonal naive forecast: each forecast repeats the value one season earlier, cycling through
// the last period values (a period longer than the series uses the whole series). An empty series
// or period < 1 answers steps zeros; steps < 1 answers [].
// Returns: steps forecasts, for times n, n + 1, ...
Vec seasonal_naive_call(const Vec& values, int64_t period, int64_t steps) {
  forecast_length(steps);
  return seasonal_naive(values, period, steps);
}

}  // namespace

const Module& module() {
  static const Module m{"series", {
      fn("sma_forecast", &sma_forecast),
      fn("linear_extrapolation", &linear_extrapolation),
      fn("weighted_moving_avg", &weighted_moving_avg),
      fn("exponential_forecast", &exponential_forecast),
      fn("naive_forecast", &naive_forecast),
      fn("seasonal_naive", &seasonal_naive_call),
      fn("drift_forecast", &drift_forecast),
      fn("forecast_accuracy", &forecast_accuracy),
      fn("trend_strength", &trend_strength),
      fn("detect_seasonality", &detect_seasonality),
  }};
  return m;
}

}  // namespace vorn::lib::series
