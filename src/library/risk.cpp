// Module risk: risk measures and risk-adjusted ratios of a return series and
// an equity curve. Losses are positive; dispersion divides by n; a ratio
// whose denominator is below 1e-15 answers 0.
#include <cmath>
#include <span>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "numeric/descriptive.h"
#include "numeric/risk_measures.h"
#include "core/rtmath.h"

namespace vorn::lib::risk {

namespace {

constexpr double kTiny = 1e-15;

double variance(std::span<const double> x) {
  if (x.size() < 2) return 0.0;
  return numeric::squared_deviations_fma(x, numeric::mean(x)) / static_cast<double>(x.size());
}

// Over the first list's length; the second list's whole length enters its
// mean. A second list shorter than the first is outside the domain.
double covariance(std::span<const double> a, std::span<const double> b) {
  const std::size_t n = a.size();
  if (n < 2) return 0.0;
  if (b.size() < n) fail("market series shorter than the asset series");
  const double ma = numeric::mean(a);
  const double mb = numeric::mean(b);
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s = rt::fma(a[i] - ma, b[i] - mb, s);
  return s / static_cast<double>(n);
}

double downside(std::span<const double> x, double target) {
  if (x.empty()) return 0.0;
  double s = 0.0;
  for (double v : x) {
    const double d = v - target;
    if (d < 0) s += d * d;
  }
  return std::sqrt(s / static_cast<double>(x.size()));
}

std::vector<double> drawdowns(std::span<const double> curve) {
  std::vector<double> out;
  if (curve.empty()) return out;
  out.reserve(curve.size());
  double peak = curve[0];
  for (double e : curve) {
    if (e > peak) peak = e;
    out.push_back(peak > 0 ? (peak - e) / peak : 0.0);
  }
  return out;
}

double largest_drawdown(std::span<const double> curve) {
  if (curve.size() < 2) return 0.0;
  const std::vector<double> d = drawdowns(curve);
  double m = 0.0;
  for (std::size_t i = 1; i < d.size(); ++i)
    if (d[i] > m) m = d[i];
  return m;
}

double market_beta(std::span<const double> asset, std::span<const double> market) {
  const double v = variance(market);
  if (v < kTiny) return 0.0;
  return covariance(asset, market) / v;
}

}  // namespace

double max_drawdown(const std::vector<double>& curve) { return largest_drawdown(curve); }

std::vector<double> drawdown_series(const std::vector<double>& curve) { return drawdowns(curve); }

double sortino_ratio(const std::vector<double>& r, double target) {
  const double d = downside(r, target);
  return d >= kTiny ? (numeric::mean(r) - target) / d : 0.0;
}

double sharpe_ratio(const std::vector<double>& r, double risk_free) {
  const double s = std::sqrt(variance(r));
  return s >= kTiny ? (numeric::mean(r) - risk_free) / s : 0.0;
}

double beta(const std::vector<double>& asset, const std::vector<double>& market) {
  return market_beta(asset, market);
}

double alpha(const std::vector<double>& asset, const std::vector<double>& market, double risk_free) {
  const double b = market_beta(asset, market);
  return rt::fma(-b, numeric::mean(market) - risk_free, numeric::mean(asset) - risk_free);
}

double information_ratio(const std::vector<double>& portfolio, const std::vector<double>& benchmark) {
  if (portfolio.size() != benchmark.size() || portfolio.empty()) return 0.0;
  std::vector<double> active(portfolio.size());
  for (std::size_t i = 0; i < active.size(); ++i) active[i] = portfolio[i] - benchmark[i];
  const double s = std::sqrt(variance(active));
  return s >= kTiny ? numeric::mean(active) / s : 0.0;
}

double calmar_ratio(const std::vector<double>& r, const std::vector<double>& curve) {
  const double m = largest_drawdown(curve);
  if (m < kTiny) return 0.0;
  return numeric::mean(r) * 252 / m;
}

double downside_deviation(const std::vector<double>& r, double target) { return downside(r, target); }

namespace {
double var_of(const std::vector<double>& r, double level) { return numeric::value_at_risk(r, level); }
double cvar_of(const std::vector<double>& r, double level) { return numeric::conditional_var(r, level); }
}  // namespace

const Module& module() {
  static const Module m{"risk", {
      fn("value_at_risk", &var_of),
      fn("conditional_var", &cvar_of),
      fn("max_drawdown", &max_drawdown),
      fn("drawdown_series", &drawdown_series),
      fn("sortino_ratio", &sortino_ratio, 0.0),
      fn("sharpe_ratio", &sharpe_ratio, 0.0),
      fn("beta", &beta),
      fn("alpha", &alpha, 0.0),
      fn("information_ratio", &information_ratio),
      fn("calmar_ratio", &calmar_ratio),
      fn("downside_deviation", &downside_deviation, 0.0),
  }};
  return m;
}

}  // namespace vorn::lib::risk
