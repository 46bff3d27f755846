// Module allocation: closed-form portfolio weights and two-asset
// mean-variance formulas. Nothing is validated beyond the stated guards:
// weights need not lie in [0, 1], correlations are not clamped, variances
// may be negative (except in the two inverse-variance weightings). Fused steps are std::fma as written; sums run in index
// order. The sizes a request chooses (equal_weight's n, the frontier's
// points) are refused before allocating when the result could not fit a
// reply.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/reply_text.h"
#include "core/rtmath.h"

namespace vorn::lib::allocation {

namespace {

constexpr double kDegenerate = 1e-15;

double clamp_unit(double w) {
  w = w > 0.0 ? w : 0.0;
  return w < 1.0 ? w : 1.0;
}

// weight i = s_i / S, S the index-order sum of the s_i.
std::vector<double> normalised(std::vector<double> s) {
  double total = 0.0;
  for (double v : s) total += v;
  for (double& v : s) v /= total;
  return s;
}

// Weights that grow without bound as a variance falls to 0: the limit gives
// every zero-variance asset an equal share of all the weight. A negative
// variance is no variance. Answers false when no variance is 0.
bool zero_variance_limit(const std::vector<double>& variances, std::vector<double>& weights) {
  std::size_t zeros = 0;
  for (std::size_t i = 0; i < variances.size(); ++i) {
    const double v = variances[i];
    if (v < 0.0) {
      fail("variances[" + num::format_int(static_cast<int64_t>(i)) + "] = " + num::format_float64(v) +
           " must not be negative");
    }
    if (v == 0.0) ++zeros;
  }
  if (zeros == 0) return false;
  weights.assign(variances.size(), 0.0);
  for (std::size_t i = 0; i < variances.size(); ++i)
    if (variances[i] == 0.0) weights[i] = 1.0 / static_cast<double>(zeros);
  return true;
}

// w1^2 s1^2 + a^2 s2^2 + 2 w1 a rho s1 s2 in the module's fused order, with
// the product 2 w1 a formed as given.
double two_asset_variance(double w, double a, double two_wa, double sigma1, double sigma2, double rho) {
  return rt::fma(sigma2, sigma1 * (two_wa * rho), rt::fma(sigma1, (w * w) * sigma1, sigma2 * ((a * a) * sigma2)));
}

}  // namespace

// Equal weights 1/n for n assets. n = 0 answers [] and a negative n is refused; an n whose list
// could not fit one reply is refused before allocating.
// Returns: n weights, each 1/n.
std::vector<double> equal_weight(int64_t n) {
  if (n < 0) fail("asset count n must not be negative, got " + num::format_int(n));
  if (n == 0) return {};
  const double w = 1.0 / static_cast<double>(n);
  std::string text;
  num::append_float64(text, w);
  const auto count = static_cast<uint64_t>(n);
  guard::check_result(count, text.size() + 1);
  guard::check_allocation(count, sizeof(double));
  return std::vector<double>(count, w);
}

// Inverse-variance weights: 1/variance_i normalised to sum to 1. Variances of 0 take all the weight
// in equal shares (the limit of the weights), the others none; a negative variance is refused. An
// empty list answers [].
// Returns: one weight per variance, in input order, summing to 1.
std::vector<double> inverse_variance(const std::vector<double>& variances) {
  std::vector<double> s(variances.size());
  if (zero_variance_limit(variances, s)) return s;
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = 1.0 / variances[i];
  return normalised(std::move(s));
}

// Naive risk parity (inverse volatility): 1/sqrt(variance_i) normalised to sum to 1. Variances of 0
// take all the weight in equal shares (the limit of the weights), the others none; a negative
// variance is refused. Correlations are ignored. An empty list answers [].
// Returns: one weight per variance, in input order, summing to 1.
std::vector<double> risk_parity_simple(const std::vector<double>& variances) {
  std::vector<double> s(variances.size());
  if (zero_variance_limit(variances, s)) return s;
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = 1.0 / std::sqrt(variances[i]);
  return normalised(std::move(s));
}

// Kelly fraction for a bet won with probability p at net odds b (b to 1): p - (1 - p) / b, not
// clamped (negative means do not bet). A p outside [0, 1] or negative odds are refused; odds of 0 never pay, and their
// unbounded fraction answers non_finite_result.
// Returns: the fraction of the bankroll to stake.
double kelly_criterion(double p, double b) {
  if (!(p >= 0.0 && p <= 1.0)) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  if (b < 0.0) fail("net odds b must not be negative, got " + num::format_float64(b));
  return p - (1.0 - p) / b;
}

// Minimum-variance weights of two assets with volatilities sigma1, sigma2 and correlation rho: w1 =
// (s2^2 - cov) / (s1^2 + s2^2 - 2 cov), clamped to [0, 1] (no short selling). A denominator below
// 1e-15 in magnitude gives w1 = 0.5.
// Returns: [w1, w2] with w2 = 1 - w1.
std::vector<double> min_variance_2asset(double sigma1, double sigma2, double rho) {
  const double cov = sigma2 * (sigma1 * rho);
  const double d = rt::fma(cov, -2.0, rt::fma(sigma1, sigma1, sigma2 * sigma2));
  double w1 = std::fabs(d) > kDegenerate ? (sigma2 * sigma2 - cov) / d : 0.5;
  w1 = clamp_unit(w1);
  return {w1, 1.0 - w1};
}

// Tangency (maximum Sharpe ratio) weights of two assets with expected returns mu1, mu2,
// volatilities, correlation rho and risk-free rate rf, from the excess returns; w1 clamped to [0,
// 1]. A denominator below 1e-15 in magnitude gives w1 = 0.5.
// Returns: [w1, w2] with w2 = 1 - w1.
std::vector<double> max_sharpe_2asset(double mu1, double mu2, double sigma1, double sigma2, double rho, double rf) {
  const double e1 = mu1 - rf, e2 = mu2 - rf;
  const double cov = sigma2 * (sigma1 * rho);
  const double t = sigma2 * (sigma2 * e1);
  const double d = rt::fma(-cov, e1 + e2, rt::fma(sigma1, sigma1 * e2, t));
  double w1 = std::fabs(d) > kDegenerate ? rt::fma(-e2, cov, t) / d : 0.5;
  w1 = clamp_unit(w1);
  return {w1, 1.0 - w1};
}

// The two-asset mean-volatility curve at n_points evenly spaced weights of asset 1, w = 0, 1/(n-1),
// ..., 1 (a single point is w = 0). n_points = 0 answers [] and a negative count is refused, as is
// a count whose reply could not fit.
// Returns: one [expected return, volatility] pair per point, in order of increasing weight of asset
// 1 (the first point is all asset 2).
std::vector<std::vector<double>> efficient_frontier_2asset(double mu1, double mu2, double sigma1, double sigma2,
                                                           double rho, int64_t n_points) {
  if (n_points < 0) fail("n_points must not be negative, got " + num::format_int(n_points));
  if (n_points == 0) return {};
  const auto count = static_cast<uint64_t>(n_points);
  // "[r,s]," takes at least ten bytes; each point is a list of its own.
  guard::check_result(count, 10);
  guard::check_allocation(count, 2 * sizeof(double) + sizeof(std::vector<double>));
  const double step = n_points == 1 ? 1.0 : 1.0 / static_cast<double>(n_points - 1);
  std::vector<double> flat(2 * count);
  for (uint64_t k = 0; k < count; ++k) {
    double w = static_cast<double>(k) * step;
    if (w > 1.0) w = 1.0;
    const double a = 1.0 - w;
    flat[2 * k] = rt::fma(w, mu1, a * mu2);
    flat[2 * k + 1] = std::sqrt(two_asset_variance(w, a, a * (2.0 * w), sigma1, sigma2, rho));
  }
  reply::check_rows_reply<double>(flat, count);
  std::vector<std::vector<double>> points(count);
  for (uint64_t k = 0; k < count; ++k) points[k] = {flat[2 * k], flat[2 * k + 1]};
  return points;
}

// Expected portfolio return: the sum of weight_i * return_i over the common length of the two lists
// (extra elements of the longer are ignored; empty answers 0.0).
// Returns: the weighted return, in the returns' unit.
double portfolio_return(const std::vector<double>& weights, const std::vector<double>& returns) {
  const std::size_t m = weights.size() < returns.size() ? weights.size() : returns.size();
  double r = 0.0;
  for (std::size_t i = 0; i < m; ++i) r = rt::fma(weights[i], returns[i], r);
  return r;
}

// Variance of a two-asset portfolio holding w1 in asset 1 and 1 - w1 in asset 2: w1^2 s1^2 + w2^2
// s2^2 + 2 w1 w2 rho s1 s2.
// Returns: the portfolio variance (the square of the volatility unit).
double portfolio_variance_2asset(double w1, double sigma1, double sigma2, double rho) {
  const double a = 1.0 - w1;
  return two_asset_variance(w1, a, (2.0 * w1) * a, sigma1, sigma2, rho);
}

// Whether any position has drifted from its target weight by strictly more than the threshold,
// comparing the lists over their common length.
// Returns: true when some |current_i - target_i| > threshold, false otherwise (and for empty
// lists).
bool rebalance_threshold(const std::vector<double>& current, const std::vector<double>& target, double threshold) {
  const std::size_t m = current.size() < target.size() ? current.size() : target.size();
  for (std::size_t i = 0; i < m; ++i)
    if (std::fabs(current[i] - target[i]) > threshold) return true;
  return false;
}

const Module& module() {
  static const Module m{"allocation", {
      fn("equal_weight", &equal_weight),
      fn("inverse_variance", &inverse_variance),
      fn("risk_parity_simple", &risk_parity_simple),
      fn("kelly_criterion", &kelly_criterion),
      fn("min_variance_2asset", &min_variance_2asset),
      fn("max_sharpe_2asset", &max_sharpe_2asset),
      fn("efficient_frontier_2asset", &efficient_frontier_2asset),
      fn("portfolio_return", &portfolio_return),
      fn("portfolio_variance_2asset", &portfolio_variance_2asset),
      fn("rebalance_threshold", &rebalance_threshold),
  }};
  return m;
}

}  // namespace vorn::lib::allocation
