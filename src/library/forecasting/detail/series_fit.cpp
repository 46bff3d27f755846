/*
 * Two direct fits with no iterative search: a smoothing pass that keeps just its final level, and
 * an autoregression solved from autocovariances by raising the order one at a time. An empty
 * series gives an empty result vector in both.
 */
#include "library/forecasting/detail/series_fit.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/guard.h"
#include "core/rtmath.h"
#include "numeric/arima.h"

namespace vorn::lib::forecasting {

std::vector<double> ses_level(std::span<const double> values, double alpha) {
  if (values.empty()) return {};
  double l = values[0];
  for (std::size_t t = 1; t < values.size(); ++t) l = rt::fma(1.0 - alpha, l, alpha * values[t]);
  // Infinity or NaN never turns finite again, even at alpha 1, where 0 times infinity is NaN, so
  // one test covers every step.
  if (!std::isfinite(l)) return {};
  return {l};
}

YuleWalkerFit yule_walker_ar(std::span<const double> series, int64_t p) {
  YuleWalkerFit fit;
  if (p < 1 || series.empty()) return fit;
  guard::check_allocation(static_cast<uint64_t>(p), sizeof(double));
  const auto n = static_cast<int64_t>(series.size());
  const double m = numeric::arima_mean(series);
  // Lags stop at n - 1: p = 5 with 3 values solves order 2 and leaves phi_3 to phi_5 zero.
  const int64_t q = p < n - 1 ? p : n - 1;
  std::vector<double> gamma(static_cast<std::size_t>(q) + 1, 0.0);
  for (int64_t k = 0; k <= q; ++k) {
    double acc = 0.0;
    for (int64_t i = 0; i + k < n; ++i)
      acc = rt::fma(series[static_cast<std::size_t>(i)] - m, series[static_cast<std::size_t>(i + k)] - m, acc);
    gamma[static_cast<std::size_t>(k)] = acc / static_cast<double>(n);
  }
  fit.phi.assign(static_cast<std::size_t>(p), 0.0);
  if (q == 0) {
    fit.variance = gamma[0];
    return fit;
  }
  if (gamma[0] <= 1e-300) return fit;
  // phi[i] holds phi(i) for i = 1 .. j; phi[0] is unused.
  std::vector<double> phi(static_cast<std::size_t>(q) + 1, 0.0);
  std::vector<double> prev(static_cast<std::size_t>(q) + 1, 0.0);
  double v = gamma[0];
  for (int64_t j = 1; j <= q; ++j) {
    double a = gamma[static_cast<std::size_t>(j)];
    for (int64_t i = 1; i < j; ++i)
      a = rt::fma(-phi[static_cast<std::size_t>(i)], gamma[static_cast<std::size_t>(j - i)], a);
    const double kappa = v > 1e-300 ? a / v : 0.0;
    // The update pairs phi(i) with phi(j - i) of the previous order, which writing in place would
    // already have overwritten.
    prev = phi;
    for (int64_t i = 1; i < j; ++i)
      phi[static_cast<std::size_t>(i)] =
          prev[static_cast<std::size_t>(i)] - kappa * prev[static_cast<std::size_t>(j - i)];
    phi[static_cast<std::size_t>(j)] = kappa;
    v = v * rt::fma(-kappa, kappa, 1.0);
    // Rounding can take kappa slightly past 1 in size, which would turn the variance negative.
    v = rt::max(v, 0.0);
  }
  for (int64_t i = 1; i <= q; ++i) fit.phi[static_cast<std::size_t>(i - 1)] = phi[static_cast<std::size_t>(i)];
  fit.variance = v;
  return fit;
}

}  // namespace vorn::lib::forecasting
