// Module time_series_decompose: additive trend + seasonal + residual
// decomposition for an integer period, its steps, strength measures, period
// detection and an iterated refinement. Sums run in ascending index order.
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/descriptive.h"
#include "numeric/seasonal.h"

namespace vorn::lib::time_series_decompose {

using Series = std::vector<double>;
using Decomposition = std::vector<std::vector<double>>;

namespace {

double strength(const Series& residual, const Series& reference) {
  if (residual.empty()) fail("residual_part is empty: no variance");
  if (reference.empty()) fail("reference is empty: no variance");
  const double vr = numeric::population_variance_fma(residual);
  const double vref = numeric::population_variance_fma(reference);
  if (vref < 1e-15) return 0.0;
  const double s = 1 - vr / vref;
  if (s < 0) return 0.0;
  return rt::min(1.0, s);  // a NaN s stays NaN
}

// Steps of the trend's windows over n values: n - period + 1 windows of
// `period` additions each.
uint64_t trend_steps(std::size_t n, int64_t period) {
  if (period < 1 || static_cast<int64_t>(n) < period) return 0;
  const auto windows = static_cast<int64_t>(n) - period + 1;
  return guard::saturating_product(static_cast<uint64_t>(windows), static_cast<uint64_t>(period));
}

// Windows of `period` values, h = period / 2 before the centre; entries whose
// window does not fit, at either edge, stay 0.
Series trend_windows(const Series& values, int64_t period) {
  const auto n = static_cast<int64_t>(values.size());
  Series out(values.size(), 0.0);
  if (n == 0 || period < 1) return out;
  const int64_t h = period / 2;
  for (int64_t i = h; i <= n - h; ++i) {
    const int64_t start = i - h;
    if (start + period > n) continue;
    double sum = 0.0;
    for (int64_t j = start; j < start + period; ++j) sum = sum + values[static_cast<std::size_t>(j)];
    out[static_cast<std::size_t>(i)] = sum / static_cast<double>(period);
  }
  return out;
}

}  // namespace

// The moving-average trend of a series over windows of `period` values, h = period / 2 of them before each index
// (centred for an odd period; an even period has h - 1 after, with no 2 x period centring). Entries whose window does
// not fit are 0, not shortened windows: the first h, and the last h (odd period) or h - 1 (even period); period < 1
// or a period above n answers all zeros.
// Returns: one value per input value, the window mean or 0 at the edges.
Series moving_average_trend(const Series& values, int64_t period) {
  guard::charge(trend_steps(values.size(), period), guard::kOp);
  return trend_windows(values, period);
}

// The series minus its trend, entry by entry; values past the end of the trend stay unchanged and extra trend entries
// are ignored.
// Returns: one value per input value, values[i] - trend[i].
Series detrend(const Series& values, const Series& trend) {
  Series out(values);
  for (std::size_t i = 0; i < out.size() && i < trend.size(); ++i) out[i] = values[i] - trend[i];
  return out;
}

namespace {

// The centred phase means of the detrended series over the positions whose
// trend window fits: h .. n - period + h.
Series seasonal_part(const Series& values, const Series& trend, int64_t period) {
  if (period < 1) return {};
  const int64_t h = period / 2;
  return numeric::centred_seasonal_component(detrend(values, trend), period, h,
                                             static_cast<int64_t>(values.size()) - period + h);
}

}  // namespace

// The seasonal part for an integer period: the plain mean of every value at the same phase (index mod period), tiled
// over the series. The means are not centred to sum to zero (the decompositions centre theirs, over the positions
// their trend covers); an empty series or period < 1 answers [].
// Returns: one value per input value, the mean of its phase.
Series seasonal_component(const Series& values, int64_t period) {
  return numeric::seasonal_component(values, period);
}

// What is left of a series after its trend and seasonal parts: (values[i] - trend[i]) - seasonal[i], a shorter trend or
// seasonal list counting as 0 past its end.
// Returns: one value per input value, the residual.
Series residual(const Series& values, const Series& trend, const Series& seasonal) {
  Series out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double t = i < trend.size() ? trend[i] : 0.0;
    const double s = i < seasonal.size() ? seasonal[i] : 0.0;
    out[i] = (values[i] - t) - s;
  }
  return out;
}

// An additive decomposition for an integer period: the moving-average trend of
// `time_series_decompose.moving_average_trend` (a window of period values, no 2 x period centring for an even
// period; edges 0), the seasonal part, and the residual. The seasonal part takes, for each phase, the mean of the
// detrended series over the positions where the trend's window fits (the zero edges would carry the level into it),
// centred so that one period sums to 0; a series shorter than the period has no such position and answers a zero
// seasonal part. There is no guard of its own: period < 1 answers [n zeros, [], values].
// Returns: [trend, seasonal, residual], three lists of one value per input value.
Decomposition decompose_additive(const Series& values, int64_t period) {
  Series trend = moving_average_trend(values, period);
  Series seasonal = seasonal_part(values, trend, period);
  Series rest = residual(values, trend, seasonal);
  return {std::move(trend), std::move(seasonal), std::move(rest)};
}

// The strength of a seasonal part, max(0, 1 - Var(residual) / Var(reference)) capped at 1, with population variances
// over each list on its own (pass the residual and the detrended series). An empty list is refused; a reference of
// variance below 1e-15 answers 0.0.
// Returns: the strength, between 0.0 (none) and 1.0.
double seasonal_strength(const Series& residual_part, const Series& reference) {
  return strength(residual_part, reference);
}

// The strength of a trend, max(0, 1 - Var(residual) / Var(reference)) capped at 1, with population variances over each
// list on its own (pass the residual and the deseasonalised series); the same quantity as
// `time_series_decompose.seasonal_strength`. An empty list is refused; a reference of variance below 1e-15
// answers 0.0.
// Returns: the strength, between 0.0 (none) and 1.0.
double trend_strength(const Series& residual_part, const Series& reference) {
  return strength(residual_part, reference);
}

// The period of a series, taken as the lag in 2 .. min(max_period, n - 1) with the largest autocorrelation (the global
// maximum, not the first peak; ties keep the smaller lag). Fewer than 4 values, max_period < 2 or a constant series
// answer 1, a period of one sample: no seasonal pattern, the value a non-seasonal series has.
// Returns: the detected period in samples, or 1 when none can be sought.
//
// The lag in 2 .. min(max_period, n - 1) of the largest autocorrelation
// (ties keep the smaller lag); 1 when the guards hold.
int64_t detect_period(const Series& values, int64_t max_period) {
  const auto n = static_cast<int64_t>(values.size());
  if (n < 4 || max_period < 2) return 1;
  const int64_t end = max_period >= n ? n : max_period + 1;
  const double m = numeric::mean(values);
  const double d = numeric::squared_deviations_fma(values, m);
  if (d < 1e-15 || end < 3) return 1;
  guard::charge(static_cast<uint64_t>(end), static_cast<uint64_t>(n), guard::kFewOps);  // a chain of fmas per lag
  int64_t best = 1;
  double best_value = -2.0;
  for (int64_t lag = 2; lag < end; ++lag) {
    double c = 0.0;
    for (int64_t i = 0; i + lag < n; ++i)
      c = rt::fma(values[static_cast<std::size_t>(i)] - m, values[static_cast<std::size_t>(i + lag)] - m, c);
    const double a = c / d;
    if (a > best_value) best = lag;
    best_value = best_value > a ? best_value : a;
  }
  return best;
}

// An iterated additive decomposition (not LOESS-based STL): starting from a zero seasonal part, each iteration takes
// the moving-average trend of the deseasonalised series and then the centred seasonal phase means of the detrended
// series over the positions where the trend's window fits, as `time_series_decompose.decompose_additive` takes them;
// one iteration equals `time_series_decompose.decompose_additive`, none gives [zeros, zeros, values]. period < 1 or a
// series shorter than the period answers []. iterations defaults to 2.
// Returns: [trend, seasonal, residual], three lists of one value per input value.
Decomposition stl_like(const Series& values, int64_t period, int64_t iterations) {
  const auto n = static_cast<int64_t>(values.size());
  if (period < 1 || n < period) return {};
  Series trend(values.size(), 0.0);
  Series seasonal(values.size(), 0.0);
  // Every iteration is the trend's windows and three passes: all paid at once.
  if (iterations > 0)
    guard::charge(static_cast<uint64_t>(iterations),
                  trend_steps(values.size(), period) + guard::saturating_product(values.size(), 3), guard::kOp);
  for (int64_t it = 0; it < iterations; ++it) {
    Series deseasonalised(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) deseasonalised[i] = values[i] - seasonal[i];
    trend = trend_windows(deseasonalised, period);
    seasonal = seasonal_part(values, trend, period);
  }
  Series rest = residual(values, trend, seasonal);
  return {std::move(trend), std::move(seasonal), std::move(rest)};
}

const Module& module() {
  static const Module m{"time_series_decompose", {
      fn("moving_average_trend", &moving_average_trend),
      fn("detrend", &detrend),
      fn("seasonal_component", &seasonal_component),
      fn("residual", &residual),
      fn("decompose_additive", &decompose_additive),
      fn("seasonal_strength", &seasonal_strength),
      fn("trend_strength", &trend_strength),
      fn("detect_period", &detect_period),
      fn("stl_like", &stl_like, int64_t{2}),
  }};
  return m;
}

}  // namespace vorn::lib::time_series_decompose
