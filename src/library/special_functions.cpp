// Module special_functions: gamma and its relatives, the error function,
// the incomplete gamma functions, Bessel J0 and factorials.
//
// Outside the incomplete gamma functions for s > 0, every exp, ln and power
// is the runtime's (core/rtmath.h), sin and cos are the C library's, and
// each expression is evaluated in the order written, so results carry the
// runtime's ~1e-10 error to the last bit. The kernels answer markers at the
// poles (1e308, 700.0) for the callers in this file; the wire refuses a pole
// with the generic failure and answers the C library's value where the
// Lanczos kernels cannot give one (off a pole yet inside the marker's
// threshold, or where the Lanczos product overflows although Gamma is
// finite). Other domain problems answer fixed values (0.0, 1.0) or a
// non-finite result. The incomplete gamma functions for s > 0 use the
// incomplete gamma kernels and the C library's exp, log and pow, with
// x^s e^-x carried past the range of a double.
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


// A magnitude m 2^e (m in [0.5, 1), or 0, e whole) that may lie past the
// range of a double.
struct Scaled {
  double m;
  double e;
};

Scaled scaled(double v) {
  int e = 0;
  const double m = std::frexp(v, &e);
  return {m, static_cast<double>(e)};
}

Scaled times(Scaled a, Scaled b) {
  Scaled r = scaled(a.m * b.m);
  r.e = r.e + (a.e + b.e);
  return r;
}

// The double nearest m 2^e: +inf above the range, subnormal or 0 below it.
double to_double(Scaled a) {
  const double e = std::fmin(std::fmax(a.e, -2200.0), 2200.0);
  return std::ldexp(a.m, static_cast<int>(e));
}

// m^s for m in [0.7, 1.42) and s > 0: pow of s / 2^j (exact), squared j
// times, with 2^j the least power of two that keeps s ln m / 2^j within
// 512. The squarings multiply pow's rounding by 2^j: 64 at s = 1e5.
Scaled power_near_one(double m, double s) {
  double reduced = s * std::log(m);
  int j = 0;
  while (std::fabs(reduced) > 512.0 && j < 1100) {
    reduced = reduced / 2.0;
    ++j;
  }
  Scaled r = scaled(std::pow(m, std::ldexp(s, -j)));
  for ([[maybe_unused]] int pass : guard::passes(j, guard::kFewOps)) r = times(r, r);
  return r;
}

// ln 2 as a double and the rest of it.
constexpr double kLn2Hi = 0x1.62e42fefa39efp-1;
constexpr double kLn2Lo = 0x1.abc9e3b39803fp-56;

// x^s e^-x for x > 0 and s > 0 with s, x below 2^42, carried past the
// range of a double: x = m 2^E with m in [0.7, 1.42), x^s = 2^(E s) m^s
// with E s exact in two doubles, and e^-x = 2^-k e^-r with r = x - k ln 2
// by fused multiply-adds. Within a few units in the last place for s up to
// about 1000, 2^j of them above (see power_near_one).
Scaled power_times_exp(double s, double x) {
  int exponent = 0;
  double m = std::frexp(x, &exponent);
  if (m < 0.7071067811865476) {
    m = m * 2.0;
    exponent = exponent - 1;
  }
  const double es = static_cast<double>(exponent) * s;
  const double es_rest = std::fma(static_cast<double>(exponent), s, -es);
  const double whole = std::nearbyint(es);
  const double fraction = (es - whole) + es_rest;
  const double k = std::nearbyint(x / kLn2Hi);
  const double r = std::fma(-k, kLn2Lo, std::fma(-k, kLn2Hi, x));
  Scaled out = times(times(scaled(std::exp2(fraction)), power_near_one(m, s)), scaled(std::exp(-r)));
  out.e = out.e + (whole - k);
  return out;
}

// x^s e^-x times factor > 0, as a double: 0 or +inf where a rough ln of it
// is far past the range, exp of that rough ln where s or x is past 2^42.
double power_exp_times(double s, double x, double factor) {
  const double rough = (s * std::log(x) - x) + std::log(factor);
  if (rough > 800.0) return std::numeric_limits<double>::infinity();
  if (rough < -800.0) return 0.0;
  constexpr double kExact = 0x1p42;
  if (!(s < kExact && x < kExact)) return std::exp(rough);
  return to_double(times(power_times_exp(s, x), scaled(factor)));
}

// The sum over n >= 0 of x^n / ((s + 1) ... (s + n)) for 0 < x < s + 1,
// where the terms fall from the first: until the rest, at most
// term r / (1 - r) with r = x / (s + n + 1), is below 1e-17 of the sum
// (about 9 sqrt(s) passes near x = s).
double lower_series(double s, double x) {
  double term = 1.0;
  double sum = 1.0;
  for (int64_t n : guard::passes(guard::kNoCap, guard::kFewOps + 4 * guard::kOp)) {
    const double r = x / (s + static_cast<double>(n + 1));
    term = term * r;
    sum = sum + term;
    if (term * r <= 1e-17 * ((1.0 - r) * sum)) break;
  }
  return sum;
}

// Gamma(s) times a tail t of it (P or Q, s > 0): the product where Gamma(s)
// is finite, else exp(ln t + ln Gamma(s)), +inf past the range.
double gamma_times(double s, double t) {
  const double g = numeric::gamma(s);
  if (std::isfinite(g)) return g * t;
  if (!(t > 0.0)) return 0.0;
  return std::exp(std::log(t) + numeric::log_gamma(s));
}

// gamma(s, x) for s > 0 and x > 0: x^s e^-x / s times the series below
// s + 1, else Gamma(s) P(s, x) (P is above 1/2 there).
double lower_positive(double s, double x) {
  if (x < s + 1.0) {
    // The series is at least 1: far past the range the sum is not needed.
    if ((s * std::log(x) - x) - std::log(s) > 800.0) return std::numeric_limits<double>::infinity();
    return power_exp_times(s, x, lower_series(s, x) / s);
  }
  return gamma_times(s, numeric::regularized_gamma_p(s, x));
}

// (e^(s h) - 1) / s without losing s h to the subnormals.
double expm1_over(double s, double h) {
  const double t = s * h;
  return t == 0.0 ? h : h * (std::expm1(t) / t);
}

// Gamma(s, x) for 0 < s < 1e-3 and 0 < x < s + 1 as (Gamma(1 + s) - 1) / s
// - (x^s - 1) / s - x^s times the sum over k >= 1 of (-x)^k / (k! (s + k)),
// without the cancellation of Gamma(s) - gamma(s, x), both near 1 / s (the
// terms below 1e-25 of the first by k = 30).
double upper_small_shape(double s, double x) {
  const double head = expm1_over(s, numeric::log_gamma_1p_over(s)) - expm1_over(s, std::log(x));
  double term = 1.0;
  double sum = 0.0;
  for (int k : guard::passes(1, 31, guard::kFewOps + 3 * guard::kOp)) {
    const double kd = static_cast<double>(k);
    term = -term * x / kd;
    sum = sum + term / (s + kd);
  }
  return head - std::pow(x, s) * sum;
}

// Gamma(1 + s) for 0 < s < 1e-3.
double gamma_one_plus_small(double s) { return std::exp(s * numeric::log_gamma_1p_over(s)); }

// Gamma(s, x) for s > 0 and x > 0: x^s e^-x times the upper continued
// fraction from s + 1 on, below it Gamma(s) Q(s, x), or for s < 1e-3 its
// expansion in s.
double upper_positive(double s, double x) {
  if (s < 1e-3 && x < s + 1.0) return upper_small_shape(s, x);
  if (x >= s + 1.0) return power_exp_times(s, x, numeric::gamma_upper_fraction_lentz(s, x));
  return gamma_times(s, numeric::regularized_gamma_q(s, x));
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

// Lower incomplete gamma function gamma(s, x) = integral of t^(s-1) e^-t from 0 to x, not regularised
// (mpmath.gammainc(s, 0, x)). For s > 0: x^s e^-x / s times its power series below x = s + 1, Gamma(s)
// P(s, x) from there (through logarithms where Gamma(s) overflows), with x^s e^-x carried past the range
// of a double, so a value down to 1e-300 or near the top keeps its digits: relative error below 2e-15
// against mpmath (4,836 random points with the value in range, s from 1e-3 to 1e5, x around s and in
// both tails; 1,500 with s from 1e-300 to 1e-3). A value past the range of a double answers the
// non-finite-result reply; below it, 0.0. x <= 0 answers 0.0.
// For s <= 0 the call answers the continuation of the integral by the power series (up to 200 terms)
// or Gamma(s) minus the upper continued fraction, through the runtime's exp and ln (relative error up to
// about 5e-8, scaled by |s|), not checked: non-finite at s = 0 and the negative whole numbers.
// Returns: gamma(s, x).
double incomplete_gamma_lower(double s, double x) {
  if (x <= 0.0) return 0.0;
  if (s > 0.0) return lower_positive(s, x);
  // s <= 0: the power series, at most 200 terms. Where those terms leave a
  // material tail and x >= s + 1, the result is Gamma(s) - Gamma(s, x) with
  // the upper function from its continued fraction.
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
    if (!std::isfinite(g)) return g;
    return g - rt::exp(s * rt::ln(x) - x) * numeric::gamma_upper_fraction_lentz(s, x);
  }
  return rt::exp(s * rt::ln(x) - x) * sum;
}

// Upper incomplete gamma function Gamma(s, x) = integral of t^(s-1) e^-t from x to infinity, not
// regularised (mpmath.gammainc(s, x); scipy.special.gammaincc(s, x) * gamma(s)), for s > 0:
// x^s e^-x times the continued fraction from x = s + 1 on, below it Gamma(s) Q(s, x) (through logarithms
// where Gamma(s) overflows), or for s < 1e-3 its expansion in s (no cancellation of Gamma(s) - gamma(s,
// x)), with x^s e^-x carried past the range of a double: relative error below 1e-14 against mpmath
// (4,835 random points with the value in range, s from 1e-3 to 1e5, x around s and in both tails; 1,483
// with s from 1e-300 to 1e-3). A value past the range of a double answers the non-finite-result reply;
// below it, 0.0. x = 0 answers Gamma(s). An s <= 0 or a negative x is refused.
// Returns: Gamma(s, x).
double incomplete_gamma_upper(double s, double x) {
  if (!(s > 0.0)) {
    vorn::refuse_invalid("incomplete_gamma_upper: s = " + num::format_float64(s) + " is not above 0");
  }
  if (x < 0.0) vorn::refuse_invalid("incomplete_gamma_upper: x = " + num::format_float64(x) + " is below 0");
  if (x == 0.0) return numeric::gamma(s);
  return upper_positive(s, x);
}

// Regularised lower incomplete gamma function P(s, x) = gamma(s, x) / Gamma(s), the chi-squared and gamma
// distribution function (scipy.special.gammainc). For s > 0 the incomplete gamma kernel: the power series
// below x = s + 1, 1 - Q by the continued fraction above. Relative error against mpmath below 6e-13 (6,345
// random points, s from 1e-3 to 1e5, x around s and in the lower tail down to 1e-300; 1,500 with s from
// 1e-300 to 1e-3, below 4e-16); for s from 170 to 1e6 with P from 1e-322 to 1e-40 (x far below s, where the
// front factor is taken as powers) below 2.1e-14 (3,000 points). A value below the range of a
// double answers 0.0; x <= 0 answers 0.0. For s <= 0 the call answers, unchecked, the quotient of
// `special_functions.incomplete_gamma_lower` and `special_functions.gamma_function` (the runtime's exp and
// ln, about 1e-9 absolute): the continuation of P, not a probability (a negative s can give a value above
// 1), non-finite at s = 0 and the negative whole numbers.
// Returns: P(s, x), in [0, 1] for s > 0.
double regularized_gamma(double s, double x) {
  if (x <= 0.0) return 0.0;
  if (s > 0.0) return numeric::regularized_gamma_p(s, x);
  return incomplete_gamma_lower(s, x) / gamma_value(s);
}

// Regularised upper incomplete gamma function Q(s, x) = 1 - P(s, x) = Gamma(s, x) / Gamma(s), the
// chi-squared and gamma survival function (scipy.special.gammaincc), for s > 0: the continued fraction
// from x = s + 1 on, never 1 minus the lower tail, so a tail far below 1e-16 keeps its digits; below,
// the complement of the series, or for s < 1e-3 `special_functions.incomplete_gamma_upper`'s expansion
// in s times s / Gamma(1 + s). Relative error below 3e-13 against mpmath (6,992 random points, s from
// 1e-3 to 1e5, x around s and in the upper tail down to 1e-300; 1,346 with s from 1e-300 to 1e-3, below
// 1e-14); a value below the range of a double answers 0.0. x <= 0 answers 1.0. An s <= 0 is refused.
// Returns: Q(s, x), in [0, 1].
double regularized_gamma_upper(double s, double x) {
  if (!(s > 0.0)) {
    vorn::refuse_invalid("regularized_gamma_upper: s = " + num::format_float64(s) + " is not above 0");
  }
  if (x <= 0.0) return 1.0;
  if (s < 1e-3 && x < s + 1.0) return upper_small_shape(s, x) * (s / gamma_one_plus_small(s));
  return numeric::regularized_gamma_q(s, x);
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
                            fn("incomplete_gamma_upper", &incomplete_gamma_upper),
                            fn("regularized_gamma_upper", &regularized_gamma_upper),
                            fn("bessel_j0", &bessel_j0),
                            fn("binomial_coefficient", &binomial_coefficient),
                            fn("factorial_float", &factorial_float),
                            fn("double_factorial", &double_factorial),
                        }};
  return m;
}

}  // namespace vorn::lib::special_functions
