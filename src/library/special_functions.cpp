// Module special_functions: gamma and its relatives, the error function,
// the lower incomplete gamma function, Bessel J0 and factorials.
//
// Every exp, ln and power is the runtime's (core/rtmath.h), sin and cos are
// the C library's, and each expression is evaluated in the order written, so
// results carry the runtime's ~1e-10 error to the last bit. The kernels
// answer markers at the poles (1e308, 700.0) for the callers in this file;
// the wire refuses a pole with the generic failure and answers the C
// library's value where the Lanczos kernels cannot give one (off a pole yet
// inside the marker's threshold, or where the Lanczos product overflows
// although Gamma is finite). Other domain problems answer fixed values (0.0,
// 1.0) or a non-finite result.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/special.h"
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

// Gamma has a pole at zero and at every negative whole number.
bool is_pole(double x) { return x <= 0.0 && std::floor(x) == x; }

// The sign of Gamma off its poles: negative on (-1, 0), (-3, -2), ...
bool gamma_negative(double x) { return x < 0.0 && std::fmod(std::floor(x), 2.0) != 0.0; }

// The Lanczos kernels' pole markers (numeric/special_pinned.h).
constexpr double kGammaPole = 1e308;
constexpr double kLogGammaPole = 700.0;

// Gamma(x) where the Lanczos kernel has it, else the C library's: off a pole
// the kernel answers its marker where |sin(pi x)| < 1e-15 (|x| below about
// 3.2e-16, x within two units in the last place of -1), +inf or NaN where
// t^(x - 1/2) overflows (x above about 142.2) and 0 where the reflection
// divides by that (x below about -141.2), although Gamma is finite and
// nonzero there. At a pole the marker stays.
double gamma_value(double x) {
  const double g = numeric::gamma_lanczos_g7_split(x);
  if ((std::isfinite(g) && g != 0.0 && !(x < 0.5 && g == kGammaPole)) || is_pole(x)) return g;
  return numeric::gamma(x);
}

// ln |Gamma(x)| as log_gamma, with lgamma where log_gamma answers its marker
// off a pole.
double log_gamma_value(double x) {
  const double g = numeric::log_gamma_lanczos_g7_split(x);
  if (x < 0.5 && g == kLogGammaPole && !is_pole(x)) return numeric::log_gamma(x);
  return g;
}

}  // namespace

// Gamma function by the Lanczos approximation (g = 7), with the reflection formula below 1/2: relative
// error up to about 2e-8 on [0.1, 30] (median 4e-10), growing with |x| to about 1e-7 near 142 (the
// runtime's exp and power). Above about x = 142.2, where the Lanczos product overflows, and below about
// -141.2, where the reflection divides by that, the value is the C library's tgamma (within 5e-16
// relative), up to 171.6 where Gamma itself overflows; so it is as well for |x| below about 3.2e-16
// and within an ulp or two of -1, where sin(pi x) is too small to divide by. A pole (zero or a negative
// whole number) is refused with the generic failure.
// Returns: Gamma(x).
double gamma_function_wire(double x) {
  if (is_pole(x)) {
    vorn::fail("gamma_function: x = " + num::format_float64(x) +
               " is a pole of Gamma (zero or a negative whole number)");
  }
  return gamma_value(x);
}

// Natural logarithm of |Gamma(x)| by the Lanczos approximation (g = 7), reflected below 1/2: absolute
// error up to about 1.5e-8 on [0.1, 30] (log_gamma(1) is 1.3e-10, not 0; log_gamma(5) is 1.8e-9 below
// ln 24), relative error up to about 1.4e-9 from 3 on (8e-7 absolute near 1000). For |x| below about
// 3.2e-16 and within an ulp or two of -1, where sin(pi x) is too small to divide by, the value is the C
// library's lgamma. A pole (zero or a negative whole number) is refused with the generic failure.
// Returns: ln |Gamma(x)|.
double log_gamma_wire(double x) {
  if (is_pole(x)) {
    vorn::fail("log_gamma: x = " + num::format_float64(x) + " is a pole of Gamma (zero or a negative whole number)");
  }
  return log_gamma_value(x);
}

// Digamma function psi(x), the derivative of ln Gamma: the upward recurrence to x >= 6, then the
// asymptotic series. At a pole (zero or a negative whole number) the result is infinite and the call
// answers non_finite_result; so far below zero that the recurrence uses up the call's work budget, it
// answers the generic failure.
// Returns: psi(x).
double digamma(double x) {
  // The recurrence through a pole at or below -1 meets 1/0 at x = 0 and
  // ends at -inf: answered without it, so a pole far below zero (where
  // adding 1 may not move x) is no work.
  if (x <= -1.0 && is_pole(x)) return -std::numeric_limits<double>::infinity();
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

// Beta function B(a, b) = Gamma(a) Gamma(b) / Gamma(a + b): its magnitude is exp of the sum of
// `special_functions.log_gamma` values, so with their error (relative error up to about 5e-8 for a, b
// in (0.1, 20): B(2, 3) is 1.7e-9 above 1/12), its sign that of Gamma(a) Gamma(b) / Gamma(a + b), which
// is negative on (-1, 0), (-3, -2), ... An a or b at a pole of Gamma (zero or a negative whole number)
// is refused with the generic failure; where only a + b is at one, 1 / Gamma(a + b) is 0 and so is B.
// Returns: B(a, b).
double beta_function(double a, double b) {
  if (is_pole(a) || is_pole(b)) vorn::fail("beta_function: a or b is at a pole of Gamma");
  if (is_pole(a + b)) return 0.0;
  const double m = rt::exp((log_gamma_value(a) + log_gamma_value(b)) - log_gamma_value(a + b));
  return (gamma_negative(a) != gamma_negative(b)) != gamma_negative(a + b) ? -m : m;
}

// Error function erf(x) = 2 / sqrt(pi) times the integral of e^(-t^2) from 0 to x, by the C library's
// erf: relative error below 2.5e-16 (odd, 0 at 0, +-1 from about |x| = 5.9).
// Returns: erf(x), in [-1, 1].
double erf(double x) { return numeric::erf(x); }

// Complementary error function 1 - erf(x) by the C library's erfc, without the cancellation of 1 -
// erf(x): relative error below 3.5e-16, and the upper tail keeps its digits into the subnormals
// (erfc(26) is about 5.7e-296, erfc(27.2) the subnormal 1e-323), reaching 0.0 only past about x = 27.23.
// Returns: erfc(x), in [0, 2].
double erfc(double x) { return numeric::erfc(x); }

// Lower incomplete gamma function gamma(s, x) = integral of t^(s-1) e^-t from 0 to x, not regularised,
// by its power series (up to 200 terms), switching to Gamma(s) (as `special_functions.gamma_function`)
// minus the upper function's continued fraction where the series would be cut short; relative error up
// to about 5e-8 for s up to 50 (the runtime's exp and ln, scaled by s). s is not checked: x <= 0
// answers 0.0, and an s where the result is not finite (s = 0, a negative whole s, Gamma(s) overflowing
// above about 171.6) answers the non-finite-result reply.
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
    const double g = gamma_value(s);
    if (!std::isfinite(g)) return g;  // +inf from s of about 171.6
    return g - rt::exp(s * rt::ln(x) - x) * numeric::gamma_upper_fraction_lentz(s, x);
  }
  return rt::exp(s * rt::ln(x) - x) * sum;
}

// Regularised lower incomplete gamma function P(s, x) = gamma(s, x) / Gamma(s), the chi-squared and
// gamma distribution function, from `special_functions.incomplete_gamma_lower` and
// `special_functions.gamma_function`: absolute error up to about 1e-9 for s below 1, growing with s to
// about 7e-9 at 10, 1e-7 at 100 (the runtime's exp and ln, scaled by s); for s > 0 a quotient that this
// rounding puts outside [0, 1] answers the bound (P(1.5, 25) is 1 - 8e-11). From s of about 142.2 on,
// where the Lanczos product overflows, P comes from the incomplete gamma kernel of the C library's
// functions (1e-15 relative). x <= 0 answers 0.0; s <= 0 is not checked: the quotient is then the
// continuation of P, not a probability (a negative s can give a value above 1), and non-finite at
// s = 0 and the negative whole numbers.
// Returns: P(s, x), in [0, 1] for s > 0.
double regularized_gamma(double s, double x) {
  if (x <= 0.0) return 0.0;
  const double g = numeric::gamma_lanczos_g7_split(s);
  if (s > 0.0 && !std::isfinite(g)) return numeric::regularized_gamma_p(s, x);
  const double p = incomplete_gamma_lower(s, x) / gamma_value(s);
  if (s > 0.0 && p > 1.0) return 1.0;
  if (s > 0.0 && p < 0.0) return 0.0;
  return p;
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
// to the whole number, not exact: relative error about 1e-9 for small n (choose(5, 2) is 10.000000003,
// choose(10, 5) is 251.9999994), growing with ln C(n, k) to about 1e-6 for n near 1,000. k < 0 or
// k > n answers 0.0; k = 0 or k = n answers exactly 1.0.
// Returns: n choose k, approximately.
double binomial_coefficient(int64_t n, int64_t k) {
  if (k < 0 || k > n) return 0.0;
  if (k == 0 || k == n) return 1.0;
  const double nd = static_cast<double>(n), kd = static_cast<double>(k), rest = static_cast<double>(n - k);
  return rt::exp((numeric::log_gamma_lanczos_g7_split(nd + 1.0) - numeric::log_gamma_lanczos_g7_split(kd + 1.0)) -
                 numeric::log_gamma_lanczos_g7_split(rest + 1.0));
}

// The factorial of n as a Float64: the exact product for n up to 20,
// `special_functions.gamma_function`(n + 1) above: relative error up to about 1e-7 (the Lanczos
// approximation) from 21 to 141, and within one unit in the last place (the C library's tgamma) from
// 142 to 170. A negative n, where Gamma(n + 1) has a pole, is refused with the generic failure as
// `special_functions.gamma_function` refuses its poles (it answered 0.0); from n = 171 on n!
// overflows and the call answers the non-finite-result reply.
// Returns: n factorial.
double factorial_float(int64_t n) {
  if (n < 0) vorn::fail("factorial_float: a negative n is a pole of Gamma(n + 1)");
  if (n <= 1) return 1.0;
  if (n <= 20) {
    double r = 2.0;
    for (int64_t i = 3; i <= n; ++i) r = r * static_cast<double>(i);
    return r;
  }
  return gamma_value(static_cast<double>(n) + 1.0);
}

// The double factorial of n, the product n (n - 2) (n - 4) ... down to 1 or 2, multiplied out in
// Float64 (exact while below 2^53). 0 and -1 answer 1.0, the empty product; a lower n is refused
// with the generic failure (it answered 1.0, where (-3)!! is -1 and an even negative n has none);
// from n = 301 on the product overflows and the call answers the non-finite-result reply.
// Returns: the double factorial of n.
//
// Once the product is infinite it stays so: the loop stops there, which
// bounds it for any n.
double double_factorial(int64_t n) {
  if (n < -1) vorn::fail("double_factorial: n below -1");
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
                            fn("gamma_function", &gamma_function_wire),
                            fn("log_gamma", &log_gamma_wire),
                            fn("digamma", &digamma),
                            fn("beta_function", &beta_function),
                            fn("erf", &erf),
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
