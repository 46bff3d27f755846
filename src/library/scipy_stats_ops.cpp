// Module scipy_stats_ops: densities and kernels of common distributions at
// one point, through the runtime's exp and ln. Densities answer 0 outside
// their support and refuse parameters outside their range; poisson_pmf, a
// logarithm, answers ln 0 as -inf (non_finite_result) and refuses a negative
// rate.
#include <cmath>
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::scipy_stats_ops {

using argument_checks::require_positive;

// The normal density exp(-z^2 / 2) / (sigma sqrt(2 pi)), z = (x - mu) / sigma. sigma <= 0 is
// refused.
// Returns: the density at x.
double normal_pdf(double x, double mu, double sigma) {
  require_positive("sigma", sigma);
  const double z = (x - mu) / sigma;
  return rt::exp(z * (z * -0.5)) / (sigma * 2.5066282746310002);
}

// An approximate normal CDF by the tanh formula (1 + tanh(sqrt(2/pi) (z + 0.044715 z^3))) / 2, z =
// (x - mu) / sigma, absolute error below about 2e-4; saturates to exactly 0 or 1 for |argument| >
// 20. sigma = 0, the degenerate law at mu, answers the step 1.0 for x >= mu, else 0.0; a negative
// sigma is refused.
// Returns: P(X <= x), approximately.
double normal_cdf_approx(double x, double mu, double sigma) {
  if (sigma < 0) fail("sigma must not be negative, got " + num::format_float64(sigma));
  if (sigma <= 0) return x >= mu ? 1.0 : 0.0;
  const double z = (x - mu) / sigma;
  const double a = 0.7978845608 * z * (1 + 0.044715 * (z * z));
  if (a > 20) return 1.0;
  if (a < -20) return 0.0;
  const double e = rt::exp(2 * a);
  const double t = (e - 1) / (e + 1);
  return (t + 1) * 0.5;
}

// The unnormalised Student t kernel (1 + t^2 / nu)^(-(nu + 1) / 2), without the gamma-function
// constant (1.0 at t = 0). nu <= 0 is refused.
// Returns: the kernel value at t (not a normalised density).
double t_distribution_pdf(double t, double nu) {
  require_positive("degrees of freedom nu", nu);
  return rt::exp((nu + 1) * -0.5 * rt::ln(t * t / nu + 1));
}

// The unnormalised chi-squared kernel x^(k/2 - 1) e^(-x/2), without the 2^(k/2) Gamma(k/2)
// constant. Below the support (x < 0) it is 0.0; at x = 0 it is 0.0 for k > 2, 1.0 for k = 2 and
// infinite for k < 2 (non_finite_result); k <= 0 is refused.
// Returns: the kernel value at x (not a normalised density).
double chi2_pdf(double x, double k) {
  require_positive("degrees of freedom k", k);
  if (x < 0) return 0.0;
  if (x == 0 && k == 2) return 1.0;
  return rt::exp(rt::fma(k * 0.5 - 1, rt::ln(x), -0.5 * x));
}

// The exponential density lambda e^(-lambda x). Below the support (x < 0) it is 0.0; lambda <= 0
// is refused.
// Returns: the density at x.
double exponential_pdf(double x, double lambda) {
  require_positive("rate lambda", lambda);
  const double p = lambda * rt::exp(-lambda * x);
  if (x < 0) return 0.0;
  return p;
}

// The natural logarithm of the Poisson probability, k ln(lambda) - lambda - ln k!, with ln k! by
// Stirling's formula k ln k - k + ln(2 pi k) / 2 (k need not be an integer; the approximation is
// off by about 1/(12 k)). k = 0 answers -lambda (0.0 for lambda = 0, where P = 1). Where P = 0 (k <
// 0, or lambda = 0 with k > 0) the logarithm is -inf and the call answers non_finite_result rather
// than a stand-in such as -1e300; lambda < 0 is no Poisson law and is refused (the generic failure).
// Returns: ln P(K = k) (a log-probability, not the probability).
//
// The natural logarithm of the probability, ln k! by Stirling's formula.
double poisson_pmf(double k, double lambda) {
  if (lambda < 0) fail("lambda must be at least 0");
  if (k < 0) return -std::numeric_limits<double>::infinity();
  if (k == 0) return lambda == 0 ? 0.0 : -lambda;
  if (lambda == 0) return -std::numeric_limits<double>::infinity();
  const double first = rt::fma(rt::ln(lambda), k, -lambda);
  const double stirling = rt::fma(k, rt::ln(k), -k) + 0.5 * rt::ln(6.283185307 * k);
  return first - stirling;
}

// The unnormalised beta kernel x^(alpha - 1) (1 - x)^(beta - 1), without 1/B(alpha, beta). x
// outside (0, 1) answers 0.0; a non-positive parameter is refused.
// Returns: the kernel value at x.
double beta_pdf_unnorm(double x, double alpha, double beta) {
  require_positive("alpha", alpha);
  require_positive("beta", beta);
  if (x <= 0 || x >= 1) return 0.0;
  return rt::exp(rt::fma(alpha - 1, rt::ln(x), (beta - 1) * rt::ln(1 - x)));
}

// An unnormalised gamma kernel x^(k - 1) e^(-x theta), theta acting as a rate (multiplying x),
// without the normalising constant. A non-positive x answers 0.0; a non-positive k or theta is
// refused.
// Returns: the kernel value at x.
double gamma_pdf_unnorm(double x, double k, double theta) {
  require_positive("shape k", k);
  require_positive("rate theta", theta);
  if (x <= 0) return 0.0;
  return rt::exp(rt::fma(k - 1, rt::ln(x), -(x * theta)));
}

// The logistic density e / (s (1 + e)^2), e = exp(-(x - mu) / s). s <= 0 is refused.
// Returns: the density at x.
double logistic_pdf(double x, double mu, double s) {
  require_positive("scale s", s);
  const double e = rt::exp(-(x - mu) / s);
  return e / ((e + 1) * (s * (e + 1)));
}

// The Weibull density (k / lambda) (x / lambda)^(k - 1) exp(-(x / lambda)^k). x < 0 answers 0.0 and
// a non-positive parameter is refused; at x = 0 it is 1 / lambda for k = 1 and 0.0 for k > 1, and
// for k < 1 the density is infinite there, which answers non_finite_result (no stand-in value).
// Returns: the density at x.
double weibull_pdf(double x, double k, double lambda) {
  require_positive("shape k", k);
  require_positive("scale lambda", lambda);
  if (x < 0) return 0.0;
  if (x == 0) {
    if (k < 1) return std::numeric_limits<double>::infinity();
    if (k == 1) return 1 / lambda;
    return 0.0;
  }
  const double r = x / lambda;
  const double lr = rt::ln(r);
  const double rk = rt::exp(k * lr);
  return rt::exp(rt::fma(lr, k - 1, -rk)) * (k / lambda);
}

const Module& module() {
  static const Module m{"scipy_stats_ops", {
      fn("normal_pdf", &normal_pdf),
      fn("normal_cdf_approx", &normal_cdf_approx),
      fn("t_distribution_pdf", &t_distribution_pdf),
      fn("chi2_pdf", &chi2_pdf),
      fn("exponential_pdf", &exponential_pdf),
      fn("poisson_pmf", &poisson_pmf),
      fn("beta_pdf_unnorm", &beta_pdf_unnorm),
      fn("gamma_pdf_unnorm", &gamma_pdf_unnorm),
      fn("logistic_pdf", &logistic_pdf),
      fn("weibull_pdf", &weibull_pdf),
  }};
  return m;
}

}  // namespace vorn::lib::scipy_stats_ops
