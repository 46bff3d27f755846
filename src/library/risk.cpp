// Module risk: risk measures and risk-adjusted ratios of a return series and
// an equity curve. Losses are positive; dispersion divides by n; a ratio
// whose denominator is zero (a constant series, no loss, no fall) has no
// value and is refused, as is an empty series. A spread below 1e-15 is
// taken again on the series scaled by a power of two near its largest
// magnitude, so that squares too small for a double do not read as zero
// (the same quotient wherever nothing underflows).
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "core/error.h"
#include "numeric/descriptive.h"
#include "numeric/risk_measures.h"
#include "core/rtmath.h"

namespace vorn::lib::risk {

namespace {

constexpr double kTiny = 1e-15;

void require_returns(std::span<const double> x) {
  if (x.empty()) fail("r must not be empty: no returns");
}

// A series of at least one value whose values are all equal: no spread.
void refuse_constant(std::span<const double> x, const std::string& what) {
  for (double v : x)
    if (v != x[0]) return;
  fail(what + " must not be constant: its " + std::to_string(x.size()) + " values all equal " +
       num::format_float64(x[0]));
}

// The exponent k of 2^k, the power of two at or just above the largest
// magnitude of x (0 for a list of zeros); x scaled by 2^-k lies in (-1, 1).
int scale_exponent(std::span<const double> x) {
  double largest = 0.0;
  for (double v : x) largest = std::fmax(largest, std::fabs(v));
  int k = 0;
  std::frexp(largest, &k);
  return k;
}

std::vector<double> scaled(std::span<const double> x, int k) {
  std::vector<double> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = std::ldexp(x[i], -k);
  return out;
}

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

// The downside deviation of the shortfalls scaled by 2^-k.
double downside(std::span<const double> x, double target, int k = 0) {
  if (x.empty()) return 0.0;
  double s = 0.0;
  for (double v : x) {
    const double d = std::ldexp(v - target, -k);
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
  if (market.size() < 2) fail("market returns must hold at least 2 values, got " + std::to_string(market.size()));
  refuse_constant(market, "market");
  if (asset.size() < 2) fail("asset returns must hold at least 2 values, got " + std::to_string(asset.size()));
  const double v = variance(market);
  if (v >= kTiny) return covariance(asset, market) / v;
  // cov(a, m) / var(m) = cov(a, m') / var(m') * 2^-k for m' = m * 2^-k.
  const int k = scale_exponent(market);
  const std::vector<double> m = scaled(market, k);
  return std::ldexp(covariance(asset, m) / variance(m), -k);
}

// num over the population standard deviation of x, refused for fewer than
// two values or a constant series, where no ratio divides by it.
double over_spread(double num, std::span<const double> x, const char* what) {
  if (x.size() < 2) fail(std::string(what) + " must hold at least 2 values, got " + std::to_string(x.size()));
  refuse_constant(x, what);
  const double s = std::sqrt(variance(x));
  if (s >= kTiny) return num / s;
  const int k = scale_exponent(x);
  return std::ldexp(num / std::sqrt(variance(scaled(x, k))), -k);
}

}  // namespace

// Largest fall of an equity curve from its running peak, as a fraction of that peak; a point
// whose peak is zero or negative counts no fall. One point answers 0.0; an empty curve has no
// drawdown and is refused with the generic failure.
// Returns: the maximum drawdown (0.25 = a 25% fall from the peak).
double max_drawdown(const std::vector<double>& curve) {
  if (curve.empty()) fail("curve must not be empty: no drawdown of no values");
  return largest_drawdown(curve);
}

// Drawdown at every point of an equity curve: (running peak - value) / running peak, 0 where
// the peak is zero or negative. An empty curve answers an empty list.
// Returns: one drawdown fraction per point, in curve order, the first always 0.
std::vector<double> drawdown_series(const std::vector<double>& curve) { return drawdowns(curve); }

// Sortino ratio: (mean - target) / downside deviation below the target (see
// `risk.downside_deviation`; target 0 by default). No return below the target (a zero
// deviation) or an empty series is refused.
// Returns: the excess mean return per unit of downside deviation.
double sortino_ratio(const std::vector<double>& r, double target) {
  require_returns(r);
  double largest = 0.0;  // the largest shortfall
  for (double v : r)
    if (v - target < 0) largest = std::fmax(largest, target - v);
  if (!(largest > 0)) {
    fail("r must fall below target = " + num::format_float64(target) + " somewhere: none of its " +
         std::to_string(r.size()) + " values does");
  }
  const double d = downside(r, target);
  if (d >= kTiny) return (numeric::mean(r) - target) / d;
  int k = 0;
  std::frexp(largest, &k);
  return std::ldexp((numeric::mean(r) - target) / downside(r, target, k), -k);
}

// Sharpe ratio: (mean - risk_free) / standard deviation of the returns, population deviation
// (divides by n), no annualisation, risk_free per period (0 by default). Fewer than two
// returns or a constant series (every return equal) are refused.
// Returns: the excess mean return per unit of deviation.
double sharpe_ratio(const std::vector<double>& r, double risk_free) {
  return over_spread(numeric::mean(r) - risk_free, r, "r");
}

// Beta of an asset against the market: covariance / market variance, both dividing by n. The
// covariance runs over the asset series' length while both means and the market variance use
// each whole list; a market series shorter than the asset series is refused, and so are a
// constant market (every return equal) and fewer than two asset returns.
// Returns: the beta (1.0 = moves with the market).
double beta(const std::vector<double>& asset, const std::vector<double>& market) {
  return market_beta(asset, market);
}

// Jensen's alpha: (mean(asset) - risk_free) - beta * (mean(market) - risk_free), with beta as in
// `risk.beta` (refused where beta is) and risk_free per period (0 by default).
// Returns: the alpha per period, in the returns' units.
double alpha(const std::vector<double>& asset, const std::vector<double>& market, double risk_free) {
  const double b = market_beta(asset, market);
  return rt::fma(-b, numeric::mean(market) - risk_free, numeric::mean(asset) - risk_free);
}

// Information ratio: mean / population standard deviation of the active returns (portfolio
// minus benchmark, element by element). Lists of different lengths, fewer than two active
// returns or a constant active series (every difference equal) are refused.
// Returns: the mean active return per unit of tracking error.
double information_ratio(const std::vector<double>& portfolio, const std::vector<double>& benchmark) {
  if (portfolio.size() != benchmark.size())
    fail("portfolio and benchmark must have the same length, got " + std::to_string(portfolio.size()) + " and " +
         std::to_string(benchmark.size()));
  std::vector<double> active(portfolio.size());
  for (std::size_t i = 0; i < active.size(); ++i) active[i] = portfolio[i] - benchmark[i];
  return over_spread(numeric::mean(active), active, "active returns");
}

// Calmar ratio: mean(returns) * 252 (daily returns annualised) divided by the maximum drawdown
// of the equity curve given as the second argument, a fraction of the running peak as
// `risk.max_drawdown` gives it. A curve that never falls below a positive peak (a drawdown of 0)
// is refused, and so are no returns r (no mean).
// Returns: the annualised mean return per unit of maximum drawdown.
double calmar_ratio(const std::vector<double>& r, const std::vector<double>& curve) {
  if (r.empty()) fail("r must not be empty: no mean return of no values");
  const double m = largest_drawdown(curve);
  if (!(m > 0)) {
    fail("curve must fall below a positive running peak somewhere: the maximum drawdown of its " +
         std::to_string(curve.size()) + " values is 0");
  }
  return numeric::mean(r) * 252 / m;
}

// Downside deviation: the square root of the sum of squared shortfalls below the target
// (target 0 by default) divided by the count of all returns, not only those below. An empty
// series is refused.
// Returns: the downside deviation, in the returns' units.
double downside_deviation(const std::vector<double>& r, double target) {
  require_returns(r);
  const double d = downside(r, target);
  if (d >= kTiny) return d;
  double largest = 0.0;  // the largest shortfall
  for (double v : r)
    if (v - target < 0) largest = std::fmax(largest, target - v);
  if (!(largest > 0)) return d;
  int k = 0;
  std::frexp(largest, &k);
  return std::ldexp(downside(r, target, k), k);
}

namespace {
// Refuses a confidence level outside [0, 1]: past 1 the quantile would be
// extrapolated below the smallest return, below 0 clamped to the largest,
// and neither is a value at risk.
void check_level(double level) {
  if (!(level >= 0.0 && level <= 1.0)) fail("level = " + num::format_float64(level) + " is outside [0, 1]");
}

// Historical value at risk: the lower-tail quantile of the returns at 1 - level (for example
// level 0.95), interpolated linearly between sorted returns, negated so a loss is positive.
// Level 0 gives the negated largest return, 1 the negated smallest. A level outside [0, 1] is
// refused (the generic failure) rather than extrapolated past the returns. An empty series is
// refused; a single return x answers -x.
// Returns: the value at risk as a positive loss, in the returns' units.
double var_of(const std::vector<double>& r, double level) {
  check_level(level);
  require_returns(r);
  return numeric::value_at_risk(r, level);
}
// Expected shortfall (conditional value at risk): the negated mean of the returns at or below
// the value-at-risk threshold (see `risk.value_at_risk`), returns equal to it included. An
// empty series and levels are refused as there.
// Returns: the expected shortfall as a positive loss, in the returns' units.
double cvar_of(const std::vector<double>& r, double level) {
  check_level(level);
  require_returns(r);
  return numeric::conditional_var(r, level);
}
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
