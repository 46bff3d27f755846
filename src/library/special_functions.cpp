// Module special_functions: gamma and its relatives, the error function,
// the lower incomplete gamma function, Bessel J0 and factorials.
//
// Every exp, ln and power is the runtime's (core/rtmath.h), sin and cos are
// the C library's, and each expression is evaluated in the order written, so
// results carry the runtime's ~1e-10 error to the last bit. Domain problems
// answer fixed values (pole markers, 0.0, 1.0) or a non-finite result; the
// only failure is digamma so far below zero that its upward recurrence
// spends the call's work budget.
#include "library/special_functions.h"

#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::special_functions {

namespace {

// 1/s is infinite, or the series meets 1/0 at a non-positive whole s.
bool series_singular(double s) { return !std::isfinite(1.0 / s) || (s < 0.0 && std::floor(s) == s); }

// Once the terms fall (0 <= r < 1 with r = x / (s + 200)), the rest of the
// series after the 200th term is at most |term| r / (1 - r). A tail below
// 1e-10 of the sum is less than the runtime's exp leaves in every result.
bool tail_is_material(double s, double x, double term, double sum) {
  const double r = x / (s + 200.0);
  const bool bounded = r >= 0.0 && r < 1.0 && std::isfinite(sum);
  return !(bounded && std::fabs(term) * r <= 1e-10 * ((1.0 - r) * std::fabs(sum)));
}

}  // namespace

double gamma_function(double x) { return numeric::gamma_lanczos_g7_split(x); }

double log_gamma(double x) { return numeric::log_gamma_lanczos_g7_split(x); }

double digamma(double x) {
  double s = 0.0;
  // About 6 - x steps, each paid as it runs: far below zero (where adding 1
  // no longer moves x) the call's budget ends it.
  for ([[maybe_unused]] int64_t step : guard::passes(guard::kNoCap, guard::kFewOps)) {
    if (!(x < 6.0)) break;
    s = s - 1.0 / x;
    x = x + 1.0;
  }
  const double b = 1.0 / rt::pow(x, 2.0);
  const double series =
      b * (1.0 / 12.0 - b * (1.0 / 120.0 - b * (1.0 / 252.0 - b * (1.0 / 240.0 - b * (1.0 / 132.0)))));
  return (s + (rt::ln(x) - 0.5 / x)) - series;
}

double beta_function(double a, double b) { return rt::exp((log_gamma(a) + log_gamma(b)) - log_gamma(a + b)); }

double erfc(double x) { return 1.0 - numeric::erf_as_powers(x); }

// The power series, at most 200 terms; s is not checked. Where those terms
// leave a material tail and x >= s + 1, the result is Gamma(s) - Gamma(s, x)
// with the upper function from its continued fraction. Below s + 1 the
// series leaves such a tail only for s above about 890, where
// exp(s ln x - x) is already +inf.
double incomplete_gamma_lower(double s, double x) {
  if (x <= 0.0) return 0.0;
  double term = 1.0 / s;
  double sum = term;
  bool settled = false;
  for (int n = 1; n <= 199; ++n) {
    term = term * (x / (s + static_cast<double>(n)));
    sum = sum + term;
    if (std::fabs(term) < 1e-15 * std::fabs(sum)) {
      settled = true;
      break;
    }
  }
  if (!settled && x >= s + 1.0 && !series_singular(s) && tail_is_material(s, x, term, sum)) {
    const double g = gamma_function(s);
    if (!std::isfinite(g)) return g;  // +inf or NaN from s of about 142.2
    return g - rt::exp(s * rt::ln(x) - x) * numeric::gamma_upper_fraction_lentz(s, x);
  }
  return rt::exp(s * rt::ln(x) - x) * sum;
}

double regularized_gamma(double s, double x) {
  if (x <= 0.0) return 0.0;
  return incomplete_gamma_lower(s, x) / gamma_function(s);
}

double bessel_j0(double x) {
  const double a = std::fabs(x);
  if (a < 8.0) {
    double term = 1.0, sum = 1.0;
    for (int k = 1; k <= 29; ++k) {
      const double kd = static_cast<double>(k);
      term = term * (-rt::pow(x, 2.0) / ((4.0 * kd) * kd));
      sum = sum + term;
      if (std::fabs(term) < 1e-15) break;
    }
    return sum;
  }
  const double z = 8.0 / a;
  const double y = rt::pow(z, 2.0);
  const double chi = a - 0.7853981634;
  const double p = 1.0 - 0.001098628627 * y + 2.734510407e-5 * rt::pow(y, 2.0);
  const double q = -0.01562499995 + 0.0001430488765 * y;
  return std::sqrt(0.636619772 / a) * (p * std::cos(chi) - z * q * std::sin(chi));
}

double binomial_coefficient(int64_t n, int64_t k) {
  if (k < 0 || k > n) return 0.0;
  if (k == 0 || k == n) return 1.0;
  const double nd = static_cast<double>(n), kd = static_cast<double>(k), rest = static_cast<double>(n - k);
  return rt::exp((log_gamma(nd + 1.0) - log_gamma(kd + 1.0)) - log_gamma(rest + 1.0));
}

double factorial_float(int64_t n) {
  if (n < 0) return 0.0;
  if (n <= 1) return 1.0;
  if (n <= 20) {
    double r = 2.0;
    for (int64_t i = 3; i <= n; ++i) r = r * static_cast<double>(i);
    return r;
  }
  return gamma_function(static_cast<double>(n) + 1.0);
}

// Once the product is infinite it stays so: the loop stops there, which
// bounds it for any n.
double double_factorial(int64_t n) {
  double r = 1.0;
  while (n > 0 && !std::isinf(r)) {
    r = r * static_cast<double>(n);
    n = n - 2;
  }
  return r;
}

const Module& module() {
  static const Module m{"special_functions",
                        {
                            fn("gamma_function", &gamma_function),
                            fn("log_gamma", &log_gamma),
                            fn("digamma", &digamma),
                            fn("beta_function", &beta_function),
                            fn("erf", &numeric::erf_as_powers),
                            fn("erfc", &erfc),
                            fn("incomplete_gamma_lower", &incomplete_gamma_lower),
                            fn("regularized_gamma", &regularized_gamma),
                            fn("bessel_j0", &bessel_j0),
                            fn("binomial_coefficient", &binomial_coefficient),
                            fn("factorial_float", &factorial_float),
                            fn("double_factorial", &double_factorial),
                        }};
  return m;
}

}  // namespace vorn::lib::special_functions
