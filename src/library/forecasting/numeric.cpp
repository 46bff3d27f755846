// Numerical routines shared by the forecasting modules.
#include "library/forecasting/numeric.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/guard.h"
#include "core/rtmath.h"
#include "library/detail/arima_core.h"

namespace vorn::lib::forecasting {

namespace {

// Marks both bad arguments and a failed computation in incomplete_beta, t_central_probability and
// student_t_cdf, so a caller needs one isfinite test.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
constexpr double kLogGammaOffset = 0.9189385333314124;
constexpr double kLogGammaPole = 700.0;
constexpr double kLanczos[9] = {0.99999999999980993,  676.5203681218851,   -1259.1392167224028,
                                771.3234287776531,    -176.6150291621406,  12.507343278686905,
                                -0.13857109526572012, 9.984369578019572e-6, 1.5056327351493116e-7};
// A result outside its range by at most this much counts as rounding and is clamped; a larger
// excess becomes NaN.
constexpr double kResultSlack = 0x1p-44;
constexpr double kInvSqrtTwoPi = 0.3989422804014327;

double abs_value(double x) { return std::fabs(x); }

// The continued fraction of I_x(a, b) times its front factor, for x in (0, 1).
double beta_fraction(double x, double a, double b) {
  // The front factor is summed as logarithms because its powers and gamma values could overflow or
  // underflow one by one.
  const double exponent = (((a * rt::ln(x) + b * rt::ln(1.0 - x)) + log_gamma(a + b)) - log_gamma(a)) - log_gamma(b);
  const double front = rt::exp(exponent) / a;
  double f = 1.0;
  double c = 1.0;
  double d = 0.0;
  for (int i = 0; i <= 200; ++i) {
    double num;
    if (i == 0) {
      // The first pass only primes the recurrence: d becomes 1, c and f become 2. The true
      // fraction starts at i = 1, and the return takes the extra 1 off f again.
      num = 1.0;
    } else if (i % 2 == 1) {
      const double j = static_cast<double>((i - 1) / 2);
      const double a2j = a + 2.0 * j;
      num = ((-(a + j)) * ((a + b) + j)) * x / (a2j * (a2j + 1.0));
    } else {
      const double j = static_cast<double>(i / 2);
      const double a2j = a + 2.0 * j;
      num = (j * (b - j)) * x / ((a2j - 1.0) * a2j);
    }
    const double den = 1.0 + num * d;
    // d and c are kept away from zero, since the next pass divides by c and d is itself a
    // reciprocal.
    d = abs_value(den) < 1e-30 ? 1.0 / 1e-30 : 1.0 / den;
    c = 1.0 + num / c;
    if (abs_value(c) < 1e-30) c = 1e-30;
    const double cd = c * d;
    f = f * c * d;
    if (abs_value(cd - 1.0) < 1e-14) break;
  }
  return front * (f - 1.0);
}

// Abramowitz and Stegun 7.1.26, with the sign of z.
double erf_as(double z) {
  const double az = abs_value(z);
  const double k = 1.0 / (1.0 + 0.3275911 * az);
  const double poly = 0.254829592 + k * (-0.284496736 + k * (1.421413741 + k * (-1.453152027 + k * 1.061405429)));
  const double e = 1.0 - k * poly * rt::exp(-(az * az));
  return z < 0.0 ? -e : e;
}

}  // namespace

// Runs the smoothing recurrence from the first value and returns only the final level: 4, 8 with
// alpha 0.25 gives 0.75 * 4 + 2 = 5. The list has one element, or none for empty input or a
// non-finite level, so test empty() before reading [0].
std::vector<double> ses_level(std::span<const double> values, double alpha) {
  if (values.empty()) return {};
  double l = values[0];
  for (std::size_t t = 1; t < values.size(); ++t) l = std::fma(1.0 - alpha, l, alpha * values[t]);
  if (!std::isfinite(l)) return {};
  return {l};
}

// Solves the Yule-Walker equations by the Levinson-Durbin recursion, raising the order by one per
// pass. Autocovariances 4, 2, 0 give phi 0.5 and variance 3 at order 1, then phi 2/3, -1/3 and
// variance 8/3 at order 2.
YuleWalkerFit yule_walker_ar(std::span<const double> series, int64_t p) {
  YuleWalkerFit fit;
  if (p < 1 || series.empty()) return fit;
  guard::check_allocation(static_cast<uint64_t>(p), sizeof(double));
  const auto n = static_cast<int64_t>(series.size());
  const double m = arima_core::arima_mean(series);
  // Lags beyond n - 1 have no pairs. With p = 5 and n = 3 only two coefficients are estimated, and
  // the last three stay 0.
  const int64_t q = p < n - 1 ? p : n - 1;
  std::vector<double> gamma(static_cast<std::size_t>(q) + 1, 0.0);
  for (int64_t k = 0; k <= q; ++k) {
    double acc = 0.0;
    for (int64_t i = 0; i + k < n; ++i)
      acc = std::fma(series[static_cast<std::size_t>(i)] - m, series[static_cast<std::size_t>(i + k)] - m, acc);
    // Dividing by n at every lag, not by n - k, keeps the sequence positive semidefinite, so kappa
    // stays within [-1, 1] up to rounding.
    gamma[static_cast<std::size_t>(k)] = acc / static_cast<double>(n);
  }
  fit.phi.assign(static_cast<std::size_t>(p), 0.0);
  if (q == 0) {
    fit.variance = gamma[0];
    return fit;
  }
  // A practically constant series leaves all p coefficients at 0 instead of dividing by a
  // vanishing variance.
  if (gamma[0] <= 1e-300) return fit;
  // phi[i] holds phi(i) for i = 1 .. j; phi[0] is unused.
  std::vector<double> phi(static_cast<std::size_t>(q) + 1, 0.0);
  std::vector<double> prev(static_cast<std::size_t>(q) + 1, 0.0);
  double v = gamma[0];
  for (int64_t j = 1; j <= q; ++j) {
    double a = gamma[static_cast<std::size_t>(j)];
    for (int64_t i = 1; i < j; ++i)
      a = std::fma(-phi[static_cast<std::size_t>(i)], gamma[static_cast<std::size_t>(j - i)], a);
    const double kappa = v > 1e-300 ? a / v : 0.0;
    // The update pairs phi[i] with phi[j - i], so it must read the previous order's values, not
    // ones already overwritten.
    prev = phi;
    for (int64_t i = 1; i < j; ++i)
      phi[static_cast<std::size_t>(i)] =
          prev[static_cast<std::size_t>(i)] - kappa * prev[static_cast<std::size_t>(j - i)];
    phi[static_cast<std::size_t>(j)] = kappa;
    v = v * std::fma(-kappa, kappa, 1.0);
    v = rt::max(v, 0.0);
  }
  for (int64_t i = 1; i <= q; ++i) fit.phi[static_cast<std::size_t>(i - 1)] = phi[static_cast<std::size_t>(i)];
  fit.variance = v;
  return fit;
}

double log_gamma(double x) {
  // Below 1/2 the reflection formula maps x to 1 - x, where the Lanczos sum applies. The absolute
  // sine makes the result the logarithm of |gamma|.
  if (x < 0.5) {
    const double s = abs_value(std::sin(kPi * x));
    // Near zero or a negative integer the sine vanishes; a large finite value stands in for the
    // infinite logarithm.
    if (s < 1e-15) return kLogGammaPole;
    return rt::ln(kPi / s) - log_gamma(1.0 - x);  // 1 - x > 1/2: one level deep
  }
  const double a = x - 1.0;
  const double t = a + 7.5;
  double sum = kLanczos[0];
  for (int i = 1; i <= 8; ++i) sum = sum + kLanczos[i] / (a + static_cast<double>(i));
  return (std::fma(a + 0.5, rt::ln(t), kLogGammaOffset) - t) + rt::ln(sum);
}

double incomplete_beta(double x, double a, double b) {
  if (!std::isfinite(x) || !std::isfinite(a) || !(a > 0.0)) return kNaN;
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  // The fraction converges quickly only below this point, so above it I_x(a, b) = 1 - I_(1-x)(b,
  // a) is used. For a = 2, b = 0.5 the limit is 3 / 4.5 = 0.667, so x = 0.9 is evaluated at 0.1.
  const bool swapped = x > (a + 1.0) / ((a + b) + 2.0);
  double r = swapped ? beta_fraction(1.0 - x, b, a) : beta_fraction(x, a, b);
  if (swapped) r = 1.0 - r;
  if (!std::isfinite(r) || r < -kResultSlack || r > 1.0 + kResultSlack) return kNaN;
  return r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
}

// Probability between 0 and t, for t >= 0: the density's power series in t * t / df is integrated
// term by term and scaled by the constant c.
double t_central_probability(double t, double df) {
  if (!std::isfinite(t) || t < 0.0 || !std::isfinite(df) || !(df > 0.0)) return kNaN;
  const double g = (df + 1.0) / 2.0;
  double c;
  // For large df the two log-gamma values are huge and nearly equal, so their difference loses
  // digits; an expansion in 1 / df replaces it.
  if (df >= 10000.0) {
    c = ((1.0 - 0.25 / df) + 0.03125 / (df * df)) * kInvSqrtTwoPi;
  } else {
    c = rt::exp((log_gamma(g) - log_gamma(df / 2.0)) - 0.5 * rt::ln(kPi * df));
  }
  if (!std::isfinite(c) || !(c > 0.0)) return kNaN;
  const double t2 = t * t;
  double s = t;
  double m = 1.0;
  double w = t;
  for (int h = 1; h <= 64; ++h) {
    const double hd = static_cast<double>(h);
    m = m * (-((g + hd) - 1.0)) / (hd * df);
    w = w * t2;
    const double term = m * w / (2.0 * hd + 1.0);
    if (!std::isfinite(term)) return kNaN;
    s = s + term;
    // Stops once a term is too small to change the sum. The >= matters for t = 0, where both sides
    // are 0 and the answer is 0.
    if (abs_value(s) * 1e-18 >= abs_value(term)) {
      const double r = c * s;
      if (!std::isfinite(r) || r < -kResultSlack || r > 0.5 + kResultSlack) return kNaN;
      return r < 0.0 ? 0.0 : (r > 0.5 ? 0.5 : r);
    }
  }
  // 64 terms without convergence count as failure, not as an approximate answer.
  return kNaN;
}

double student_t_cdf(double x, double df) {
  if (!std::isfinite(x) || !std::isfinite(df) || !(df > 0.0)) return kNaN;
  const double c = x * x;
  const double s = c + df;
  // The incomplete beta gives both tails together, hence the halving: x = 2, df = 4 gives p =
  // 0.116 and a result of 0.942. An overflowing square also comes here, where df / s = 0 yields
  // exactly 0 or 1. For tiny c / s the argument is too close to 1 to keep x precisely.
  if (!std::isfinite(c) || s == 0.0 || !std::isfinite(s) || c / s >= 1e-8) {
    const double p = incomplete_beta(df / s, df / 2.0, 0.5);
    if (!std::isfinite(p)) return kNaN;
    return x >= 0.0 ? 1.0 - p / 2.0 : p / 2.0;
  }
  // Here c / s < 1e-8 with |x| > 3 implies df above roughly 9e8, so the normal distribution stands
  // in for Student's t.
  if (abs_value(x) > 3.0) {
    const double f = (1.0 + erf_as(x / 1.4142135623730951)) / 2.0;
    if (!std::isfinite(f)) return kNaN;
    return f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
  }
  const double u = t_central_probability(abs_value(x), df);
  return x >= 0.0 ? 0.5 + u : 0.5 - u;
}

}  // namespace vorn::lib::forecasting
