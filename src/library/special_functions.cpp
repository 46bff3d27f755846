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

// Gamma function by the Lanczos approximation (g = 7), with the reflection formula below 1/2, to about
// 11 significant digits. A pole (zero or a negative whole number) answers 1e308; above about x = 142
// the intermediate power overflows and the call is refused with the generic failure, although the true
// value is finite up to about 171.6.
// Returns: Gamma(x).
double gamma_function(double x) { return numeric::gamma_lanczos_g7_split(x); }

// Natural logarithm of |Gamma(x)| by the Lanczos approximation (g = 7), reflected below 1/2; absolute
// error up to about 2e-9 (log_gamma(1) is 1.3e-10, not 0; log_gamma(5) is 1.8e-9 below ln 24). A
// pole (zero or a negative whole number) answers 700.0.
// Returns: ln |Gamma(x)|.
double log_gamma(double x) { return numeric::log_gamma_lanczos_g7_split(x); }

// Digamma function psi(x), the derivative of ln Gamma: the upward recurrence to x >= 6, then the
// asymptotic series. At a pole (zero or a negative whole number) the result is infinite and the call
// answers the generic failure, as it does so far below zero that the recurrence uses up the call's work
// budget.
// Returns: psi(x).
double digamma(double x) {
  double s = 0.0;
  // About 6 - x steps, each paid as it runs: far below zero (where adding 1
  // no longer moves x) the call's budget ends it. A pass is a division
  // and two adds chained on the last: seven steps by the yardstick.
  for ([[maybe_unused]] int64_t step : guard::passes(guard::kNoCap, guard::kFewOps + 3 * guard::kOp)) {
    if (!(x < 6.0)) break;
    s = s - 1.0 / x;
    x = x + 1.0;
  }
  const double b = 1.0 / rt::pow(x, 2.0);
  const double series =
      b * (1.0 / 12.0 - b * (1.0 / 120.0 - b * (1.0 / 252.0 - b * (1.0 / 240.0 - b * (1.0 / 132.0)))));
  return (s + (rt::ln(x) - 0.5 / x)) - series;
}

// Beta function B(a, b) = Gamma(a) Gamma(b) / Gamma(a + b), taken as exp of the sum of
// `special_functions.log_gamma` values, so with their error (relative error up to a few 1e-9: B(2,
// 3) is 1.7e-9 above 1/12) and with the sign of Gamma lost for negative arguments.
// Returns: B(a, b) (always positive).
double beta_function(double a, double b) { return rt::exp((log_gamma(a) + log_gamma(b)) - log_gamma(a + b)); }

// Complementary error function 1 - erf(x) from the same Abramowitz and Stegun 7.1.26 approximation as
// `special_functions.erf`: its absolute error is about 1.5e-7, so it holds about 7 digits near 0 but
// the relative error grows in the tail (about 7e-4 at x = 3, 7e-3 at 5), and from about x = 6 it
// answers 0.0.
// Returns: erfc(x), in [0, 2].
double erfc(double x) { return 1.0 - numeric::erf_as_powers(x); }

// Lower incomplete gamma function gamma(s, x) = integral of t^(s-1) e^-t from 0 to x, not regularised,
// by its power series (up to 200 terms), switching to Gamma(s) minus the upper function's continued
// fraction where the series would be cut short. s is not checked: x <= 0 answers 0.0, and an s where
// the result is not finite (s = 0, a negative whole s, Gamma(s) overflowing above about 142) answers the
// generic failure.
// Returns: gamma(s, x).
//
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

// Regularised lower incomplete gamma function P(s, x) = gamma(s, x) / Gamma(s), the chi-squared and
// gamma distribution function, from `special_functions.incomplete_gamma_lower` and
// `special_functions.gamma_function`. x <= 0 answers 0.0; s is not checked (a negative s can give a
// value above 1).
// Returns: P(s, x), in [0, 1] for s > 0.
double regularized_gamma(double s, double x) {
  if (x <= 0.0) return 0.0;
  return incomplete_gamma_lower(s, x) / gamma_function(s);
}

// Bessel function of the first kind of order 0: the power series below |x| = 8 (accurate to about
// 1e-14), a short asymptotic form from 8 on (absolute error up to about 1.2e-6). Even in x.
// Returns: J0(x).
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

// Binomial coefficient n choose k, computed as exp of log-gamma differences, so it is a Float64 close
// to the whole number, not exact: about 9 significant digits (choose(5, 2) is 10.000000003,
// choose(10, 5) is 251.9999994). k < 0 or k > n answers 0.0; k = 0 or k = n answers exactly 1.0.
// Returns: n choose k, approximately.
double binomial_coefficient(int64_t n, int64_t k) {
  if (k < 0 || k > n) return 0.0;
  if (k == 0 || k == n) return 1.0;
  const double nd = static_cast<double>(n), kd = static_cast<double>(k), rest = static_cast<double>(n - k);
  return rt::exp((log_gamma(nd + 1.0) - log_gamma(kd + 1.0)) - log_gamma(rest + 1.0));
}

// The factorial of n as a Float64: the exact product for n up to 20,
// `special_functions.gamma_function`(n + 1) above (about 10 significant digits). A negative n answers
// 0.0; from n = 142 on the gamma overflows and the call answers the generic failure, although n! is
// finite up to 170.
// Returns: n factorial.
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

// The double factorial of n, the product n (n - 2) (n - 4) ... down to 1 or 2, multiplied out in
// Float64 (exact while below 2^53). n <= 0 answers 1.0; from n = 301 on the product overflows and
// the call answers the generic failure.
// Returns: the double factorial of n.
//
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
