// Module distribution_fit: closed-form fits of a sample (values in list
// order, population variances), log-likelihoods, AIC and BIC, the best of
// the normal, exponential and uniform families by AIC, and normal Q-Q
// residuals. Deterministic and stateless.
//
// Elements are not checked: a non-finite one propagates, so a scalar result
// answers "non_finite_result" and a list result the generic failure.
// best_fit always answers an Int (0 normal, 1 exponential, 2 uniform, -1 for
// no data); data holding a value below 0 cannot come from the exponential
// family, so that candidate is left out there.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/descriptive.h"

namespace vorn::lib::distribution_fit {

using Values = std::vector<double>;

namespace {

constexpr double kLn2Pi = 1.8378770664093453;

double squared_deviations(const Values& data, double m) {
  double s = 0.0;
  for (double x : data) s += (x - m) * (x - m);
  return s;
}

// 1 - 0.4552 t + 0.4552 t^2 (t = x - 1) on [1, 2), G(x) = G(x + 1) / x
// below it and (x - 1) G(x - 1) above, 1 for x <= 0. Called with x in
// [1, 11] only, so the recursion is at most ten levels deep.
double gamma_approx(double x) {
  if (x <= 0.0) return 1.0;
  if (x < 1.0) return gamma_approx(x + 1.0) / x;
  if (x >= 2.0) return gamma_approx(x - 1.0) * (x - 1.0);
  const double t = x - 1.0;
  return (1.0 - 0.4552 * t) + 0.4552 * (t * t);
}

}  // namespace

// Maximum-likelihood normal fit: the mean and the population standard deviation (divisor n). An
// empty list answers an empty list.
// Returns: [mu, sigma].
Values fit_normal(const Values& data) {
  if (data.empty()) return {};
  const double m = numeric::mean_unguarded(data);
  return {m, std::sqrt(squared_deviations(data, m) / static_cast<double>(data.size()))};
}

// Maximum-likelihood exponential rate 1 / mean. An empty list (no mean) is refused. For a mean at or below
// 0 the likelihood grows without bound with the rate, so no finite rate fits: refused as a
// non-finite result (it once answered the conventional rate 1.0).
// Returns: the rate lambda.
double fit_exponential(const Values& data) {
  if (data.empty()) fail("data is empty: an exponential rate needs at least one value");
  const double m = numeric::mean_unguarded(data);
  if (m <= 0.0) return std::numeric_limits<double>::infinity();
  return 1.0 / m;  // a NaN element propagates
}

// Uniform fit by the sample extremes. An empty list answers an empty list.
// Returns: [low, high], the minimum and maximum.
Values fit_uniform(const Values& data) {
  if (data.empty()) return {};
  double lo = data[0], hi = data[0];
  for (double x : data) {
    if (x < lo) lo = x;
    if (x > hi) hi = x;
  }
  return {lo, hi};
}

// Rough Weibull fit from the coefficient of variation: shape k = max(1.2 / cv, 0.1) (cv =
// population sd / mean; 1 when the mean or cv is not positive) and scale mean / Gamma(1 + 1/k),
// Gamma from a quadratic approximation on [1, 2). Approximate by design, not maximum likelihood. An
// empty list answers an empty list.
// Returns: [shape k, scale lambda].
Values fit_weibull(const Values& data) {
  if (data.empty()) return {};
  const double m = numeric::mean_unguarded(data);
  const double sd = std::sqrt(squared_deviations(data, m) / static_cast<double>(data.size()));
  const double cv = m > 0.0 ? sd / m : 1.0;
  const double k = rt::max(cv > 0.0 ? 1.2 / cv : 1.0, 0.1);
  const double g = gamma_approx(1.0 + 1.0 / k);
  return {k, g > 0.0 ? m / g : m};
}

// Normal log-likelihood of the data: -n/2 ln(2 pi) - n ln sigma - sum (x - mu)^2 / (2 sigma^2); a
// sigma at or below 0 counts as 1e-10 (a floor, so that `distribution_fit.best_fit` can score
// constant data). An empty list answers 0.0.
// Returns: the log-likelihood.
double log_likelihood_normal(const Values& data, double mu, double sigma) {
  if (data.empty()) return 0.0;
  const double s = sigma <= 0.0 ? 1e-10 : sigma;
  const double n = static_cast<double>(data.size());
  double ll = (-0.5 * n) * kLn2Pi - n * rt::ln(s);
  const double two_var = 2.0 * (s * s);
  for (double x : data) ll -= ((x - mu) * (x - mu)) / two_var;
  return ll;
}

// Exponential log-likelihood n ln(rate) - rate * sum x; a rate at or below 0 counts as 1e-10 (the
// same floor).
// Values are not checked for sign. An empty list answers 0.0.
// Returns: the log-likelihood.
double log_likelihood_exponential(const Values& data, double rate) {
  if (data.empty()) return 0.0;
  const double r = rate <= 0.0 ? 1e-10 : rate;
  double ll = static_cast<double>(data.size()) * rt::ln(r);
  for (double x : data) ll -= r * x;
  return ll;
}

// Akaike information criterion 2k - 2 ln L. A negative parameter count k is refused.
// Returns: the AIC (lower is better).
double aic(double log_likelihood, int64_t k) {
  argument_checks::require_count("k", k);
  return rt::fma(static_cast<double>(k), 2.0, -(log_likelihood + log_likelihood));
}

// Bayesian information criterion k ln n - 2 ln L (runtime logarithm). A negative parameter count k,
// or n below 1 (no observations), is refused.
// Returns: the BIC (lower is better).
double bic(double log_likelihood, int64_t k, int64_t n) {
  argument_checks::require_count("k", k);
  if (n < 1) fail("n must be positive, got " + num::format_int(n));
  return rt::fma(static_cast<double>(k), rt::ln(static_cast<double>(n)), -(2.0 * log_likelihood));
}

// Picks the family with the lowest AIC among normal (2 parameters), exponential (1; left out when
// any value is negative or no finite rate fits) and uniform (2; left out for a zero range), each at
// its closed-form fit;
// normal wins ties with exponential, and uniform must be strictly better than both. An empty list
// (nothing to fit) is refused.
// Returns: 0 normal, 1 exponential or 2 uniform.
int64_t best_fit(const Values& data) {
  if (data.empty()) fail("data is empty: no family fits no values");
  const double n = static_cast<double>(data.size());
  const Values normal = fit_normal(data);
  const double aic_n = 4.0 - 2.0 * log_likelihood_normal(data, normal[0], normal[1]);
  const bool negative = std::any_of(data.begin(), data.end(), [](double x) { return x < 0.0; });
  const double rate = negative ? 0.0 : fit_exponential(data);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double aic_e =
      negative || rate == kInf ? kInf : 2.0 - 2.0 * log_likelihood_exponential(data, rate);
  const Values range = fit_uniform(data);
  const double width = range[1] - range[0];
  const bool inside =
      std::all_of(data.begin(), data.end(), [&](double x) { return x >= range[0] && x <= range[1]; });
  const double twice_ll_u = width > 0.0 && inside ? 2.0 * (-n * rt::ln(width)) : -2e18;
  const double aic_u = 4.0 - twice_ll_u;
  int64_t choice = aic_n > aic_e ? 1 : 0;
  if (aic_u < rt::min(aic_e, aic_n)) choice = 2;
  return choice;
}

// Normal Q-Q residuals: the data sorted ascending minus mu + sigma * z_i, z_i the standard normal
// quantile of (i + 0.5) / n by Winitzki's inverse-error-function approximation (a = 0.147, an
// absolute error within about 6e-3 for p from 0.001 to 0.999). A NaN in the data is refused; an
// empty list answers an empty list.
// Returns: one residual per value, in ascending order of the data.
Values qq_residuals(const Values& data, double mu, double sigma) {
  if (data.empty()) return {};
  guard::check_result_floats(data.size());
  // A NaN has no place in the order, and its residual could not be sent.
  for (double x : data)
    if (std::isnan(x)) fail("qq_residuals: NaN in data");
  Values sorted = data;
  // Uncharged: the comparisons and the residuals only let the clock be read.
  guard::PaidComparisons comparisons(guard::kOp);
  std::stable_sort(sorted.begin(), sorted.end(), comparisons.less_than([](double a, double b) { return a < b; }));
  guard::PaidPasses residuals(guard::kFormula);
  const double n = static_cast<double>(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const double p = (static_cast<double>(i) + 0.5) / n;
    double y = 2.0 * p - 1.0;
    if (y <= -1.0) y = -0.9999;
    if (y >= 1.0) y = 0.9999;
    const double l = rt::ln(1.0 - y * y);
    const double m = 0.5 * l + 4.330746750799873;
    double w = std::sqrt(std::sqrt(m * m - l / 0.147) - m);
    if (y < 0.0) w = -w;
    const double q = 1.4142135623730951 * w;
    sorted[i] = sorted[i] - (mu + sigma * q);
    residuals.pass();
  }
  return sorted;
}

const Module& module() {
  static const Module m{"distribution_fit",
                        {
                            fn("fit_normal", &fit_normal),
                            fn("fit_exponential", &fit_exponential),
                            fn("fit_uniform", &fit_uniform),
                            fn("fit_weibull", &fit_weibull),
                            fn("log_likelihood_normal", &log_likelihood_normal),
                            fn("log_likelihood_exponential", &log_likelihood_exponential),
                            fn("aic", &aic),
                            fn("bic", &bic),
                            fn("best_fit", &best_fit),
                            fn("qq_residuals", &qq_residuals),
                        }};
  return m;
}

}  // namespace vorn::lib::distribution_fit
