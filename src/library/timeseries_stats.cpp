// Module timeseries_stats: statistics of one series of Float64 values.
// Sums run in ascending index order; squared deviations and products are
// accumulated with fused multiply-adds.
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/descriptive.h"
#include "numeric/rolling.h"
#include "core/rtmath.h"

namespace vorn::lib::timeseries_stats {

using Series = std::vector<double>;

namespace {

// Autocorrelation with the full-sample denominator, given the mean and the
// sum of squared deviations d (|d| >= 1e-15).
double lagged(std::span<const double> x, double m, double d, std::size_t lag) {
  double c = 0.0;
  for (std::size_t i = 0; i + lag < x.size(); ++i) c = rt::fma(x[i] - m, x[i + lag] - m, c);
  return c / d;
}

}  // namespace

// Sample autocorrelation of a series at one lag: sum over t of (x_t - mean)(x_(t+lag) - mean)
// divided by the full-sample sum of squared deviations (the biased, full-denominator estimator).
// Returns: the autocorrelation, -1 to 1 (1.0 at lag 0); 0.0 for a lag < 0 or >= n, or a constant
// series. An empty series is refused.
double autocorrelation(const Series& values, int64_t lag) {
  const auto n = static_cast<int64_t>(values.size());
  if (n == 0) fail("values is empty: no series to correlate");
  if (lag >= n || n == 0 || lag < 0) return 0.0;
  const double m = numeric::mean_unguarded(values);
  const double d = numeric::squared_deviations_fma(values, m);
  if (std::fabs(d) < 1e-15) return 0.0;
  return lagged(values, m, d, static_cast<std::size_t>(lag));
}

// Sample autocorrelations of a series at lags 0 to max_lag, each as
// `timeseries_stats.autocorrelation` computes it.
// Returns: max_lag + 1 values, lag 0 first; lags at or beyond the series length, and all lags of an
// empty or constant series, are 0.0; an empty list for max_lag < 0.
Series autocorrelation_function(const Series& values, int64_t max_lag) {
  if (max_lag < 0) return {};
  const auto count = static_cast<uint64_t>(max_lag) + 1;
  guard::check_result_floats(count);
  const uint64_t n = values.size();
  Series out(count, 0.0);
  if (n == 0) return out;
  const double m = numeric::mean_unguarded(values);
  const double d = numeric::squared_deviations_fma(values, m);
  if (std::fabs(d) < 1e-15) return out;
  guard::charge(count < n ? count : n, n, guard::kFewOps);  // a pass per lag, a chain of fmas (~2.4 ns each)
  for (uint64_t k = 0; k < count && k < n; ++k) out[k] = lagged(values, m, d, k);
  return out;
}

// Sample partial autocorrelations at lags 0 to max_lag by the Durbin-Levinson recursion over the
// sample autocorrelations; lags are capped at n - 1.
// Returns: the partial autocorrelations, lag 0 (always 1.0) first, min(max_lag, n - 1) + 1 values;
// [1.0] for an empty or one-value series; an empty list for max_lag < 0.
Series partial_autocorrelation(const Series& values, int64_t max_lag) {
  if (max_lag < 0) return {};
  const auto n = static_cast<int64_t>(values.size());
  if (n == 0) return {1.0};
  const int64_t p = max_lag < n - 1 ? max_lag : n - 1;
  const auto size = static_cast<std::size_t>(p) + 1;
  guard::charge(size, size + values.size(), guard::kFewOps);  // passes per lag, then the recursion (~4 ns a step)
  Series r(size, 0.0);
  for (std::size_t k = 0; k < size; ++k) r[k] = autocorrelation(values, static_cast<int64_t>(k));
  Series out{1.0};
  if (p == 0) return out;
  Series phi(size, 0.0);
  Series psi(size, 0.0);
  phi[1] = r[1];
  out.push_back(phi[1]);
  for (std::size_t k = 2; k < size; ++k) {
    psi = phi;
    double num = r[k];
    double den = 1.0;
    for (std::size_t j = 1; j < k; ++j) num = rt::fma(-psi[j], r[k - j], num);
    for (std::size_t j = 1; j < k; ++j) den = rt::fma(-psi[j], r[j], den);
    phi[k] = std::fabs(den) >= 1e-15 ? num / den : 0.0;
    for (std::size_t j = 1; j < k; ++j) phi[j] = rt::fma(-phi[k], psi[k - j], psi[j]);
    out.push_back(phi[k]);
  }
  return out;
}

// Mean of every full window of window consecutive values, summed exactly as the window slides.
// Returns: n - window + 1 means, the k-th covering positions k..k + window - 1; an empty list when
// window < 1 or exceeds the series length.
Series rolling_mean(const Series& values, int64_t window) { return numeric::rolling_mean(values, window); }

// Population standard deviation (divisor window) of every full window of window consecutive values,
// two passes per window.
// Returns: n - window + 1 deviations, the k-th covering positions k..k + window - 1; an empty list
// when window < 1 or exceeds the series length.
Series rolling_std(const Series& values, int64_t window) { return numeric::rolling_std(values, window); }

// Simple exponential smoothing of a whole series: s_0 = x_0, then s_t = alpha x_t + (1 - alpha)
// s_(t-1); alpha is not range-checked.
// Returns: the smoothed series, one value per input; an empty list for an empty series.
Series exponential_smoothing(const Series& values, double alpha) {
  if (values.empty()) return {};
  Series out(values.size());
  out[0] = values[0];
  for (std::size_t t = 1; t < values.size(); ++t) out[t] = rt::fma(alpha, values[t], (1 - alpha) * out[t - 1]);
  return out;
}

// Differences a series order times (default 1): each pass replaces x by x_(t+1) - x_t, one value
// shorter.
// Returns: the differenced series (n - order values); the series unchanged for order < 1; an empty
// list once it runs out of values.
Series difference(const Series& values, int64_t order) { return numeric::series_difference(values, order); }

// Dickey-Fuller test statistic of a series: the ordinary least-squares t-statistic of gamma in dx_t
// = a + gamma x_(t-1) + e (with a constant, no lagged differences), residual variance on n - 3
// degrees of freedom. Compare with Dickey-Fuller critical values (about -2.86 at 5%); no p-value is
// computed.
// Returns: the t-statistic (more negative is stronger evidence against a unit root); 0.0 for a
// degenerate regression. Fewer than 3 values (no regression) are refused.
double adf_test_statistic(const Series& values) {
  const std::size_t n = values.size();
  if (n < 3)
    fail("values has " + num::format_int(static_cast<int64_t>(n)) + " values, the regression needs at least 3");
  const auto m = static_cast<double>(n - 1);
  double sy = 0.0, sd = 0.0, syy = 0.0, syd = 0.0;
  for (std::size_t t = 0; t + 1 < n; ++t) {
    const double y = values[t];
    const double dx = values[t + 1] - values[t];
    sy = sy + y;
    sd = sd + dx;
    syy = rt::fma(y, y, syy);
    syd = rt::fma(y, dx, syd);
  }
  const double den = rt::fma(m, syy, -(sy * sy));
  if (std::fabs(den) < 1e-15) return 0.0;
  const double gamma = rt::fma(m, syd, -(sy * sd)) / den;
  const double a = rt::fma(-gamma, sy, sd) / m;
  double ssr = 0.0;
  for (std::size_t t = 0; t + 1 < n; ++t) {
    const double e = rt::fma(-gamma, values[t], (values[t + 1] - values[t]) - a);
    ssr = rt::fma(e, e, ssr);
  }
  const double s2 = n >= 4 ? ssr / static_cast<double>(n - 3) : ssr;
  const double se = std::sqrt(s2 * m / den);
  if (std::fabs(se) < 1e-15) return 0.0;
  return gamma / se;
}

// Holt's linear (double) exponential smoothing: level l_t = alpha x_t + (1 - alpha)(l_(t-1) +
// b_(t-1)) and trend b_t = beta (l_t - l_(t-1)) + (1 - beta) b_(t-1), starting from l_0 = x_0 and
// b_0 = x_1 - x_0.
// Returns: the level series, one value per input (the first is x_0); an empty list for an empty
// series.
Series holt_linear(const Series& values, double alpha, double beta) {
  if (values.empty()) return {};
  Series out{values[0]};
  if (values.size() == 1) return out;
  out.reserve(values.size());
  double level = values[0];
  double trend = values[1] - values[0];
  for (std::size_t t = 1; t < values.size(); ++t) {
    const double next = rt::fma(level + trend, 1 - alpha, alpha * values[t]);
    out.push_back(next);
    trend = rt::fma(trend, 1 - beta, beta * (next - level));
    level = next;
  }
  return out;
}

const Module& module() {
  static const Module m{"timeseries_stats", {
      fn("autocorrelation", &autocorrelation),
      fn("autocorrelation_function", &autocorrelation_function),
      fn("partial_autocorrelation", &partial_autocorrelation),
      fn("rolling_mean", &rolling_mean),
      fn("rolling_std", &rolling_std),
      fn("exponential_smoothing", &exponential_smoothing),
      fn("difference", &difference, int64_t{1}),
      fn("adf_test_statistic", &adf_test_statistic),
      fn("holt_linear", &holt_linear),
  }};
  return m;
}

}  // namespace vorn::lib::timeseries_stats
