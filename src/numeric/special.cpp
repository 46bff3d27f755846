#include "numeric/special.h"
#include "numeric/special_pinned.h"

#include <cmath>
#include <limits>
#include <utility>

#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::numeric {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
constexpr double kSqrtTwoPi = 2.5066282746310002;
constexpr double kInvSqrtTwoPi = 0.3989422804014327;
constexpr double kResultSlack = 0x1p-44;

// Acklam's coefficients.
constexpr double kAcklamA[] = {-39.69683028665376, 220.9460984245205, -275.9285104469687,
                               138.357751867269,   -30.66479806614716, 2.506628277459239};
constexpr double kAcklamB[] = {-54.47609879822406, 161.5858368580409, -155.6989798598866, 66.80131188771972,
                               -13.28068155288572};
constexpr double kAcklamC[] = {-0.007784894002430293, -0.3223964580411365, -2.400758277161838,
                               -2.549732539343734,    4.374664141464968,   2.938163982698783};
constexpr double kAcklamD[] = {0.007784695709041462, 0.3224671290700398, 2.445134137142996, 3.754408661907416};
constexpr double kAcklamLow = 0.02425;
constexpr double kAcklamHigh = 0.97575;

// Horner's rule from the first coefficient, one fused step each.
template <std::size_t N>
double horner_fma(const double (&c)[N], double x) {
  double p = c[0];
  for (std::size_t i = 1; i < N; ++i) p = rt::fma(p, x, c[i]);
  return p;
}

// Acklam's tail branch, C(q) / fma(D(q), q, 1).
double acklam_tail_fma(double q) { return horner_fma(kAcklamC, q) / rt::fma(horner_fma(kAcklamD, q), q, 1.0); }

// Acklam's tail branch unfused.
double acklam_tail(double q) {
  const double* c = kAcklamC;
  const double* d = kAcklamD;
  return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
         ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
}

// Lanczos g = 7.
constexpr double kLanczos[9] = {0.99999999999980993,  676.5203681218851,    -1259.1392167224028,
                                771.3234287776531,    -176.6150291621406,   12.507343278686905,
                                -0.13857109526572012, 9.984369578019572e-6, 1.5056327351493116e-7};
// Stands where 1/2 ln(2 pi) = 0.9189385332046727 would.
constexpr double kLogGammaOffset = 0.9189385333314124;
constexpr double kPoleThreshold = 1e-15;
constexpr double kLogGammaPole = 700.0;

// The Lanczos sum A for z = x - 1, in index order.
double lanczos_sum(double z) {
  double a = kLanczos[0];
  for (int k = 1; k <= 8; ++k) a = a + kLanczos[k] / (z + static_cast<double>(k));
  return a;
}

// A pole at every non-positive integer, and wherever the computed
// sin(pi x) is too small to divide by.
bool at_pole_split(double x, double s) { return (x <= 0.0 && std::floor(x) == x) || std::fabs(s) < kPoleThreshold; }

// The Lentz product of the continued fraction of I_x(a, b) for x in (0, 1),
// the shapes already swapped; big stands for 1 / den at a vanishing den.
double beta_lentz_product(double x, double a, double b, double big) {
  double f = 1.0;
  double c = 1.0;
  double d = 0.0;
  for (int i = 0; i <= 200; ++i) {
    double num = 1.0;
    if (i > 0) {
      const double m = static_cast<double>(i / 2);
      const double h = a + 2.0 * m;
      num = i % 2 == 1 ? ((-(a + m)) * ((a + b) + m)) * x / (h * (h + 1.0)) : (m * (b - m)) * x / ((h - 1.0) * h);
    }
    const double den = 1.0 + num * d;
    d = std::fabs(den) < 1e-30 ? big : 1.0 / den;
    c = 1.0 + num / c;
    if (std::fabs(c) < 1e-30) c = 1e-30;
    const double cd = c * d;
    f = f * c * d;
    if (std::fabs(cd - 1.0) < 1e-14) break;
  }
  return f;
}

// exp((a ln x + b ln(1 - x)) - ((lg(b) + lg(a)) - lg(a + b))) / a.
double beta_front_grouped(double x, double a, double b) {
  const double lg = (log_gamma_lanczos_g7(b) + log_gamma_lanczos_g7(a)) - log_gamma_lanczos_g7(a + b);
  return rt::exp((a * rt::ln(x) + b * rt::ln(1.0 - x)) - lg) / a;
}

// The swap, the Lentz product and the checks of the result.
double beta_lentz_grouped(double x, double a, double b, double big) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const bool swapped = x > (a + 1.0) / ((a + b) + 2.0);
  const double xs = swapped ? 1.0 - x : x;
  const double as = swapped ? b : a;
  const double bs = swapped ? a : b;
  const double front = beta_front_grouped(xs, as, bs);
  if (std::isinf(front)) return kNaN;
  double r = front * (beta_lentz_product(xs, as, bs, big) - 1.0);
  if (!std::isfinite(r)) return kNaN;
  if (swapped) r = 1.0 - r;
  if (r < -kResultSlack || r > 1.0 + kResultSlack) return kNaN;
  return r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
}

// A quantity below 1e-300 in magnitude becomes 1e-300 before it divides.
double floored(double v) { return std::fabs(v) < 1e-300 ? 1e-300 : v; }

}  // namespace

// ---- Error function ---------------------------------------------------------

double erf_as_fma(double x) {
  double t = 1.0 / rt::fma(0.3275911, std::fabs(x), 1.0);
  double q = rt::fma(t, 1.061405429, -1.453152027);
  q = rt::fma(t, q, 1.421413741);
  q = rt::fma(t, q, -0.284496736);
  q = rt::fma(t, q, 0.254829592);
  double p = t * q;
  double y = rt::fma(-p, rt::exp(-(x * x)), 1.0);
  return -x <= x ? y : -y;
}

double erf_as(double x) {
  const double ax = std::fabs(x);
  const double k = 1.0 / (1.0 + 0.3275911 * ax);
  const double poly = 0.254829592 + k * (-0.284496736 + k * (1.421413741 + k * (-1.453152027 + k * 1.061405429)));
  const double e = 1.0 - k * poly * rt::exp(-(ax * ax));
  return x < 0.0 ? -e : e;
}

// Error function erf(x) by the Abramowitz and Stegun 7.1.26 rational approximation, an approximation to
// about 7 digits: absolute error below 1.5e-7 everywhere (measured 1.4e-7), and erf(0) is about 1e-9,
// not 0. Odd in x.
// Returns: erf(x), in [-1, 1].
double erf_as_powers(double x) {
  const double t = 1.0 / (1.0 + 0.3275911 * std::fabs(x));
  const double q = -0.284496736 * rt::pow(t, 2.0) + 0.254829592 * t + 1.421413741 * rt::pow(t, 3.0) -
                   1.453152027 * rt::pow(t, 4.0) + 1.061405429 * rt::pow(t, 5.0);
  const double y = 1.0 - q * rt::exp(-rt::pow(x, 2.0));
  return x < 0.0 ? -y : y;
}

// ---- Normal distribution function -------------------------------------------

double normal_cdf_hastings(double x) {
  const double t = 1.0 / (1.0 + 0.2316419 * std::fabs(x));
  const double phi = rt::exp(-(x * x) / 2.0) * kInvSqrtTwoPi;
  const double tail =
      t * (0.31938153 + t * (-0.356563782 + t * (1.781477937 + t * (-1.821255978 + t * 1.330274429)))) * phi;
  return x >= 0.0 ? 1.0 - tail : tail;
}

double normal_cdf_hastings_clamped(double x) {
  if (x < -8) return 0;
  if (x > 8) return 1;
  const double a = std::fabs(x);
  const double t = 1 / (1 + 0.2316419 * a);
  const double p =
      t * (0.31938153 + t * (-0.356563782 + t * (1.781477937 + t * (-1.821255978 + t * 1.330274429))));
  const double q = 1 - (rt::exp(-a * a / 2) / kSqrtTwoPi) * p;
  return x >= 0 ? q : 1 - q;
}

double normal_cdf_hastings_fma(double x) {
  if (x > 8) return 1.0;
  if (x < -8) return 0.0;
  const double t = 1.0 / rt::fma(std::fabs(x), 0.2316419, 1.0);
  const double e = rt::exp(x * (x * -0.5));
  const double w = t * (e * kInvSqrtTwoPi);
  double poly = rt::fma(t, 1.330274429, -1.821255978);
  poly = rt::fma(t, poly, 1.781477937);
  poly = rt::fma(t, poly, -0.356563782);
  poly = rt::fma(t, poly, 0.31938153);
  const double tail = poly * w;
  return x >= 0 ? 1.0 - tail : tail;
}

double normal_cdf_hastings_powers(double x) {
  if (x < -8.0) return 0.0;
  if (x > 8.0) return 1.0;
  const double a = std::fabs(x);
  const double t = 1.0 / rt::fma(0.2316419, a, 1.0);
  const double density = rt::exp(a * (-0.5 * a)) / kSqrtTwoPi;
  const double t2 = t * t, t3 = t * t2, t4 = t * t3, t5 = t * t4;
  double poly = -0.356563782 * t2;
  poly = rt::fma(0.31938153, t, poly);
  poly = rt::fma(1.781477937, t3, poly);
  poly = rt::fma(-1.821255978, t4, poly);
  poly = rt::fma(1.330274429, t5, poly);
  const double c = rt::fma(-density, poly, 1.0);
  return x >= 0 ? c : 1.0 - c;
}

double normal_cdf_erf(double x) { return (std::erf(x / 1.4142135623730951) + 1.0) * 0.5; }

double normal_cdf_erf_as_fma(double x) { return (erf_as_fma(x / 1.4142135623730951) + 1.0) * 0.5; }

double normal_cdf_erf_as(double x) { return (erf_as(x / 1.4142135623730951) + 1.0) * 0.5; }

// ---- Normal quantile ----------------------------------------------------------

double normal_quantile_hastings_raw(double p) {
  const double q = p < 0.5 ? p : 1.0 - p;
  const double t = std::sqrt(-2.0 * rt::ln(q));
  const double x = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                           (1.0 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
  return p >= 0.5 ? x : -x;
}

double normal_quantile_hastings(double p) {
  if (std::isnan(p)) return kNaN;
  if (p <= 0.0) return -6.0;
  if (p >= 1.0) return 6.0;
  if (p == 0.5) return 0.0;
  return normal_quantile_hastings_raw(p);
}

double normal_quantile_hastings_libm(double p) {
  if (p <= 0) return -8.0;
  if (p >= 1) return 8.0;
  if (std::fabs(p - 0.5) < 1e-15) return 0.0;
  double q = p < 0.5 ? 1.0 - (1.0 - p) : 1.0 - p;
  if (q < 1e-300) q = 1e-300;
  const double t = std::sqrt(-2.0 * std::log(q));
  const double tt = t * t;
  const double x =
      t - (2.515517 + 0.802853 * t + 0.010328 * tt) / (1.0 + 1.432788 * t + 0.189269 * tt + 0.001308 * (tt * t));
  return p < 0.5 ? -x : x;
}

double normal_quantile_hastings_fma(double p) {
  if (p < 1e-10) p = 1e-10;
  if (p > 0.9999999999) p = 0.9999999999;
  if (p == 0.5) return 0.0;
  const double r = p > 0.5 ? 1.0 - p : p;
  const double t = std::sqrt(rt::ln(r) * -2.0);
  const double num = rt::fma(t, t * 0.010328, rt::fma(t, 0.802853, 2.515517));
  const double den = rt::fma(t, t * (t * 0.001308), rt::fma(t, t * 0.189269, rt::fma(t, 1.432788, 1.0)));
  const double x = t - num / den;
  return p > 0.5 ? x : -x;
}

double normal_quantile_acklam_fma(double p, double edge) {
  if (p <= 0.0) return -edge;
  if (p >= 1.0) return edge;
  if (p == 0.5) return 0.0;
  if (p < kAcklamLow) return acklam_tail_fma(std::sqrt(-2.0 * rt::ln(p)));
  if (p <= kAcklamHigh) {
    const double q = p - 0.5;
    const double r = q * q;
    return (q * horner_fma(kAcklamA, r)) / rt::fma(horner_fma(kAcklamB, r), r, 1.0);
  }
  return -acklam_tail_fma(std::sqrt(-2.0 * rt::ln(1.0 - p)));
}

double normal_quantile_acklam(double p) {
  const double* a = kAcklamA;
  const double* b = kAcklamB;
  if (p <= 0) return -1e300;
  if (p >= 1) return 1e300;
  if (p == 0.5) return 0.0;
  if (p < kAcklamLow) return acklam_tail(std::sqrt(-2.0 * rt::ln(p)));
  if (p <= kAcklamHigh) {
    const double q = p - 0.5;
    const double r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
  }
  return -acklam_tail(std::sqrt(-2.0 * rt::ln(1.0 - p)));
}

double normal_quantile_bsm(double p) {
  if (p <= 0) p = 1e-10;
  if (p >= 1) p = 0.9999999999;
  const double y = p - 0.5;
  if (std::fabs(y) < 0.42) {
    const double r = y * y;
    const double num =
        2.506628277459 + r * (-18.61500062529 + r * (41.39119773534 + r * (-25.44106049637)));
    const double den =
        1 + r * (-8.4735109309 + r * (23.08336743743 + r * (-21.06224101826 + r * 3.13082909833)));
    return y * num / den;
  }
  const double q = y > 0 ? 1 - p : p;
  const double s = rt::ln(-rt::ln(q));
  const double x =
      0.3374754822726147 +
      s * (0.9761690190917186 +
           s * (0.1607979714918209 +
                s * (0.0276438810333863 +
                     s * (0.0038405729373609 +
                          s * (0.0003951896511919 +
                               s * (0.0000321767881768 + s * (0.0000002888167364 + s * 0.0000003960315187)))))));
  return y >= 0 ? x : -x;
}

// ---- Gamma and log-gamma ------------------------------------------------------

double gamma_lanczos_g7(double x) {
  if (x < 0.5) return kPi / (std::sin(kPi * x) * gamma_lanczos_g7(1.0 - x));
  const double z = x - 1.0;
  const double t = z + 7.5;
  const double a = lanczos_sum(z);
  return ((rt::pow(t, z + 0.5) * kSqrtTwoPi) * rt::exp(-t)) * a;
}

double gamma_lanczos_g7_split(double x) {
  if (x < 0.5) {
    const double s = std::sin(kPi * x);
    if (at_pole_split(x, s)) return 1e308;
    return kPi / (s * gamma_lanczos_g7_split(1.0 - x));  // 1 - x > 1/2: one level deep
  }
  const double xm1 = x - 1.0;
  const double t = (xm1 + 7.0) + 0.5;
  const double a = lanczos_sum(xm1);
  return ((rt::pow(t, xm1 + 0.5) * kSqrtTwoPi) * rt::exp(-t)) * a;
}

double log_gamma_lanczos_g7(double x) {
  if (x < 0.5) {
    const double s = std::fabs(std::sin(kPi * x));
    if (s < kPoleThreshold) return kLogGammaPole;
    return rt::ln(kPi / s) - log_gamma_lanczos_g7(1.0 - x);  // 1 - x > 1/2: one level deep
  }
  const double a = x - 1.0;
  const double t = a + 7.5;
  const double sum = lanczos_sum(a);
  return (rt::fma(a + 0.5, rt::ln(t), kLogGammaOffset) - t) + rt::ln(sum);
}

double log_gamma_lanczos_g7_split(double x) {
  if (x < 0.5) {
    const double s = std::sin(kPi * x);
    if (at_pole_split(x, s)) return kLogGammaPole;
    return rt::ln(kPi / std::fabs(s)) - log_gamma_lanczos_g7_split(1.0 - x);
  }
  const double xm1 = x - 1.0;
  const double t = (xm1 + 7.0) + 0.5;
  const double a = lanczos_sum(xm1);
  return (rt::fma(xm1 + 0.5, rt::ln(t), kLogGammaOffset) - t) + rt::ln(a);
}

double log_gamma_lanczos_g7_unfused(double x) {
  if (x <= 0) return 1e300;
  if (x < 0.5) return rt::ln(kPi / std::sin(kPi * x)) - log_gamma_lanczos_g7_unfused(1.0 - x);
  const double y = x - 1.0;
  const double s = lanczos_sum(y);
  const double t = y + 7.5;
  return 0.9189385332046727 + (y + 0.5) * rt::ln(t) - t + rt::ln(s);
}

// ---- Regularised incomplete beta ---------------------------------------------

// (rt::exp already holds its argument within [-709.436139303, 709.437].)
double incomplete_beta_lentz_grouped(double x, double a, double b) {
  if (std::isnan(x) || x == std::numeric_limits<double>::infinity() || !(a > 0.0)) return kNaN;
  return beta_lentz_grouped(x, a, b, 1e30);
}

double beta_continued_fraction_nr(double a, double b, double x) {
  double c = 1.0;
  double d = 1.0 / floored(1.0 - (a + b) * x / (a + 1.0));
  double h = d;
  for (int m = 1; m <= 200; ++m) {
    const double md = static_cast<double>(m);
    const double m2 = 2.0 * md;
    double aa = md * (b - md) * x / ((a - 1.0 + m2) * (a + m2));
    d = floored(1.0 + aa * d);
    c = floored(1.0 + aa / c);
    d = 1.0 / d;
    h = h * d * c;
    aa = -(a + md) * (a + b + md) * x / ((a + m2) * (a + 1.0 + m2));
    d = floored(1.0 + aa * d);
    c = floored(1.0 + aa / c);
    d = 1.0 / d;
    const double delta = d * c;
    h = h * delta;
    if (std::fabs(delta - 1.0) < 1e-15) break;
  }
  return h;
}

double incomplete_beta_nr(double x, double a, double b) {
  if (x <= 0) return 0.0;
  if (x >= 1) return 1.0;
  const double lg =
      log_gamma_lanczos_g7_unfused(a) + log_gamma_lanczos_g7_unfused(b) - log_gamma_lanczos_g7_unfused(a + b);
  const double bt = rt::exp(a * rt::ln(x) + b * rt::ln(1.0 - x) - lg);
  if (x < (a + 1.0) / (a + b + 2.0)) return bt * beta_continued_fraction_nr(a, b, x) / a;
  return 1.0 - bt * beta_continued_fraction_nr(b, a, 1.0 - x) / b;
}

// ---- Incomplete gamma ---------------------------------------------------------

double gamma_upper_fraction_lentz(double a, double x) {
  constexpr int kMaxSteps = 1 << 24;
  double b = x + 1.0 - a;
  double c = 1.0 / 1e-300;
  double d = 1.0 / floored(b);
  double h = d;
  for (int i : guard::passes(1, kMaxSteps + 1, guard::kFormula)) {
    const double an = -static_cast<double>(i) * (static_cast<double>(i) - a);
    b = b + 2.0;
    d = floored(an * d + b);
    c = floored(b + an / c);
    d = 1.0 / d;
    const double delta = d * c;
    h = h * delta;
    if (std::fabs(delta - 1.0) < 1e-15) break;
  }
  return h;
}

// ---- Student's t --------------------------------------------------------------

double t_central_series(double t, double df) {
  if (!std::isfinite(t) || t < 0.0 || !std::isfinite(df) || !(df > 0.0)) return kNaN;
  const double g = (df + 1.0) / 2.0;
  double c;
  if (df >= 10000.0) {
    c = ((1.0 - 0.25 / df) + 0.03125 / (df * df)) * kInvSqrtTwoPi;
  } else {
    c = rt::exp((log_gamma_lanczos_g7(g) - log_gamma_lanczos_g7(df / 2.0)) - 0.5 * rt::ln(kPi * df));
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
    if (std::fabs(s) * 1e-18 >= std::fabs(term)) {
      const double r = c * s;
      if (!std::isfinite(r) || r < -kResultSlack || r > 0.5 + kResultSlack) return kNaN;
      return r < 0.0 ? 0.0 : (r > 0.5 ? 0.5 : r);
    }
  }
  return kNaN;
}

// The tails through incomplete_beta_lentz_grouped, the far centre through
// erf_as, the near centre through the series (which never answers an
// infinity, so its NaN passes through the sum unchanged).
double student_t_cdf_grouped(double x, double df) {
  if (!std::isfinite(x) || !std::isfinite(df) || !(df > 0.0)) return kNaN;
  const double c = x * x;
  const double s = c + df;
  if (!std::isfinite(c) || s == 0.0 || !std::isfinite(s) || c / s >= 1e-8) {
    const double p = incomplete_beta_lentz_grouped(df / s, df / 2.0, 0.5);
    if (!std::isfinite(p)) return kNaN;
    return x >= 0.0 ? 1.0 - p / 2.0 : p / 2.0;
  }
  if (std::fabs(x) > 3.0) {
    const double f = (1.0 + erf_as(x / 1.4142135623730951)) / 2.0;
    if (!std::isfinite(f)) return kNaN;
    return f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
  }
  const double u = t_central_series(std::fabs(x), df);
  return x >= 0.0 ? 0.5 + u : 0.5 - u;
}


// ---- The accurate forms -----------------------------------------------------
// Everything below takes exp, log, pow, erf and the gamma functions from the
// C library.

namespace {

constexpr double kSqrtHalf = 0.7071067811865476;
// The doubles nearest sqrt(2 pi) and ln sqrt(2 pi).
constexpr double kSqrtTwoPiNearest = 2.5066282746310007;
constexpr double kLnSqrtTwoPi = 0.9189385332046728;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDblMin = std::numeric_limits<double>::min();
constexpr double kDblMax = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

double lgamma_c(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

}  // namespace

double log1pmx(double x) {
  if (!(std::fabs(x) <= 0.5)) return std::log1p(x) - x;
  const double r = x / (2.0 + x);
  const double r2 = r * r;
  // r2 / 3 + r2^2 / 5 + ... + r2^17 / 35 (r2 <= 1/9).
  double s = 0.0;
  for (int k = 17; k >= 1; --k) s = (s + 1.0 / (2.0 * k + 1.0)) * r2;
  return rt::fma(-r, x, 2.0 * r * s);
}

double log_gamma_1p_over(double a) {
  constexpr double kZetaOverK[] = {0.8224670334241132,  0.4006856343865314,  0.2705808084277845,
                                   0.20738555102867399, 0.16955717699740818, 0.14404989676884612};
  double h = kZetaOverK[5];
  for (int k = 4; k >= 0; --k) h = kZetaOverK[k] - a * h;
  return -0.5772156649015329 + a * h;
}

namespace {

// ln Gamma(z) - ((z - 1/2) ln z - z + ln sqrt(2 pi)) for z >= 10: Stirling's
// series to eight terms (error below 2e-18).
double stirling_tail(double z) {
  constexpr double c[] = {1.0 / 12.0,   -1.0 / 360.0,      1.0 / 1260.0, -1.0 / 1680.0,
                          1.0 / 1188.0, -691.0 / 360360.0, 1.0 / 156.0,  -3617.0 / 122400.0};
  const double w = 1.0 / (z * z);
  double s = c[7];
  for (int k = 6; k >= 0; --k) s = s * w + c[k];
  return s / z;
}

// The digamma function to a few digits: enough to carry the rounding of an
// argument into a log-gamma.
double digamma_rough(double s) {
  double r = 0.0;
  for (; s < 6.0; s += 1.0) r -= 1.0 / s;
  return r + std::log(s) - 0.5 / s - 1.0 / (12.0 * s * s);
}

// ln Gamma(1 + a) for |a| <= 1, with the rounding of 1 + a carried.
double log_gamma_1p(double a) {
  const double s = 1.0 + a;
  const double s_lo = (1.0 - s) + a;
  return lgamma_c(s) + digamma_rough(s) * s_lo;
}

// A point of (0, 1) as hi + lo, with its logarithm.
struct Unit {
  double hi, lo, log;
};

// A probability and its complement.
struct Tails {
  double lower, upper;
};

// x^a e^-x / Gamma(a + 1) for a, x > 0, given e^-x as ex: by pow and
// tgamma while each stays in range, else through logarithms (Stirling's
// form from a = 10).
double gamma_front(double a, double x, double ex) {
  if (a < 170.0 && ex >= kDblMin) {
    const double px = std::pow(x, a);
    const double g = a * std::tgamma(a);
    if (px >= kDblMin && px <= kDblMax && std::isfinite(g)) {
      const double f = (px / g) * ex;
      if (f >= kDblMin) return f;
    }
  }
  if (a >= 10.0) return std::exp((a * log1pmx((x - a) / a) - 0.5 * std::log(kTwoPi * a)) - stirling_tail(a));
  return std::exp(((a * std::log(x) - x) - lgamma_c(a)) - std::log(a));
}

// 1 + x / (a + 1) + x^2 / ((a + 1) (a + 2)) + ..., to the last bit: the
// series of P(a, x) without its front factor.
double lower_gamma_series(double a, double x) {
  double term = 1.0;
  double sum = 1.0;
  for (int n : guard::passes(1, 1 << 24, guard::kFewOps)) {
    term = term * x / (a + static_cast<double>(n));
    sum = sum + term;
    if (term <= sum * 0x1p-54) break;
  }
  return sum;
}

// Q(a, x) for 0 < a < 1 and 0 < x < a + 1 given ln(x^a / Gamma(a + 1)) as
// lead: 1 - x^a / Gamma(a + 1) (1 + a sum_(n >= 1) (-x)^n / (n! (a + n))),
// about a E1(x) for small a (1 - x^a / Gamma(a + 1) by expm1).
double small_shape_upper(double a, double x, double lead) {
  double alt = 0.0;
  double term = 1.0;
  for (int n = 1; n < 60; ++n) {
    term = term * -x / static_cast<double>(n);
    const double t = term / (a + static_cast<double>(n));
    alt = alt + t;
    if (std::fabs(t) <= std::fabs(alt) * 0x1p-56) break;
  }
  const double e1 = std::expm1(lead);
  return -e1 - (1.0 + e1) * (a * alt);
}

// P(a, x) and Q(a, x) for finite a > 0 and x > 0, given front = x^a e^-x /
// Gamma(a + 1): below a + 1 the series of P, and for a < 1 Q from 1 - x^a /
// Gamma(a + 1) (by expm1) and its power series; above, the continued
// fraction of Q. The other side is the complement.
Tails gamma_tails(double a, double x, double front) {
  if (x == kInf) return {1.0, 0.0};
  if (!(x < a + 1.0)) {
    const double q = (front * a) * gamma_upper_fraction_lentz(a, x);
    return {1.0 - q, q};
  }
  const double p = front * lower_gamma_series(a, x);
  if (!(a < 1.0)) return {p, 1.0 - p};
  return {p, small_shape_upper(a, x, a * std::log(x) - log_gamma_1p(a))};
}


// x^a e^-x / Gamma(a + 1) for a >= 170 where it is below 1e-40 and x < a + 1,
// as (x / a)^a e^(a - x) / (sqrt(2 pi a) e^S(a)) with S Stirling's tail: the
// power and the exponential each split into k equal factors (k a power of
// two keeping each in range), their product h <= 1 raised to the k-th by
// squaring, the roundings of x / a and a - x carried beside. The logarithmic
// form loses about a (a - x) / x units in the last place here, through the
// rounding of (x - a) / a; this one about 2k.
double gamma_front_by_powers(double a, double x) {
  const double r = x / a;
  const double r_lo = rt::fma(-r, a, x) / a;
  const double d = a - x;
  const double z = d - a;
  const double d_lo = (a - (d - z)) - (x + z);
  const double span = std::fmax(a * -std::log(r), std::fabs(d));
  int halvings = 0;
  double k = 1.0;
  while (span > 600.0 * k && halvings < 30) {
    k = 2.0 * k;
    ++halvings;
  }
  double h = std::pow(r, a / k) * std::exp(d / k);
  // 2^512 h^k keeps a subnormal front to its one rounding at the end.
  const int scale = halvings <= 9 ? 512 >> halvings : 0;
  h = std::ldexp(h, scale);
  for (int i = 0; i < halvings; ++i) h = h * h;
  const double corr = std::exp(a * (r_lo / r) + d_lo);
  const double denom = std::sqrt(kTwoPi * a) * std::exp(stirling_tail(a));
  return std::ldexp((h * corr) / denom, -(scale << halvings));
}

// The front factor of P and Q: gamma_front, or gamma_front_by_powers where
// gamma_front's logarithms lose digits.
double incomplete_gamma_front(double a, double x) {
  const double f = gamma_front(a, x, std::exp(-x));
  if (a >= 170.0 && a <= 1e6 && x < a + 1.0 && f < 1e-40 && f > 0.0) return gamma_front_by_powers(a, x);
  return f;
}

// x^a y^b / B(a, b) for y = 1 - x: by pow and tgamma below a + b = 170 while
// each stays in range (the rounding of a + b carried) and x and y are normal
// (a subnormal point carried in two doubles has lost its low part; its
// logarithm has not), else through logarithms, with Stirling's form for the
// shapes from 10 on.
double beta_front(double a, double b, const Unit& x, const Unit& y) {
  const double s = a + b;
  const double s_b = s - a;
  const double s_lo = (a - (s - s_b)) + (b - s_b);
  const double shift = digamma_rough(s) * s_lo;  // ln Gamma(a + b) - ln Gamma(s)
  if (s < 170.0 && x.hi >= kDblMin && y.hi >= kDblMin) {
    const double g = ((std::tgamma(s) / std::tgamma(a)) / std::tgamma(b)) * (1.0 + shift);
    const double px = std::pow(x.hi, a) * (1.0 + a * (x.lo / x.hi));
    const double py = std::pow(y.hi, b) * (1.0 + b * (y.lo / y.hi));
    const double f = (px * g) * py;
    if (std::isfinite(g) && g > 0.0 && px >= kDblMin && py >= kDblMin && f >= kDblMin && f <= kDblMax) return f;
  }
  if (a >= 10.0 && b >= 10.0) {
    // sqrt(a b / (2 pi (a + b))) exp(a (ln(1 + u) - u) + b (ln(1 + v) - v)
    // + tails) with 1 + u = x (a + b) / a, 1 + v = y (a + b) / b, a u + b v
    // = 0.
    const double u = (rt::fma(x.hi, s, -a) + (x.hi * s_lo + x.lo * s)) / a;
    const double v = -(a / b) * u;
    const double lu = std::fabs(u) <= 0.5 ? log1pmx(u) : (x.log + std::log(s / a) + s_lo / s) - u;
    const double lv = std::fabs(v) <= 0.5 ? log1pmx(v) : (y.log + std::log(s / b) + s_lo / s) - v;
    const double e = (a * lu + b * lv) + ((stirling_tail(s) - stirling_tail(a)) - stirling_tail(b));
    return std::sqrt((a / kTwoPi) * (b / s)) * std::exp(e);
  }
  if (a >= 10.0 || b >= 10.0) {
    // The smaller shape c at p, the larger d at q: exp(c ln(p (c + d)) + d
    // ln q + (d ln(1 + c / d) - c) - 1/2 ln(1 + c / d) - ln Gamma(c) +
    // tail(c + d) - tail(d)).
    const bool a_small = a < b;
    const double c = a_small ? a : b;
    const double d = a_small ? b : a;
    const Unit& p = a_small ? x : y;
    const Unit& q = a_small ? y : x;
    const double ps = p.hi * s;
    const double lps = p.hi >= kDblMin && ps >= kDblMin && ps <= 1e300 ? std::log(ps) + (p.lo / p.hi + s_lo / s)
                                                                       : p.log + std::log(s);
    const double e = ((c * lps + d * q.log) + (d * log1pmx(c / d) - 0.5 * std::log1p(c / d))) -
                     (lgamma_c(c) - (stirling_tail(s) - stirling_tail(d)));
    return std::exp(e);
  }
  return std::exp((a * x.log + b * y.log) + (((lgamma_c(s) + shift) - lgamma_c(a)) - lgamma_c(b)));
}

// The continued fraction of I_x(a, b) a B(a, b) / (x^a (1 - x)^b), by
// modified Lentz (floor 1e-300) to two units in the last place; quick below
// (a + 1) / (a + b + 2), slower above.
double beta_fraction(double a, double b, double x) {
  constexpr double kFloor = 1e-300;
  const auto floored = [](double v) { return std::fabs(v) < kFloor ? kFloor : v; };
  const double s = a + b;
  double c = 1.0;
  double d = 1.0 / floored(rt::fma(-s, x, a + 1.0) / (a + 1.0));
  double h = d;
  for (int m : guard::passes(1, 1 << 24, guard::kFormula)) {
    const double md = static_cast<double>(m);
    const double m2 = 2.0 * md;
    double aa = (md / (a - 1.0 + m2)) * ((b - md) * x / (a + m2));
    d = 1.0 / floored(1.0 + aa * d);
    c = floored(1.0 + aa / c);
    h = h * (d * c);
    aa = -((a + md) / (a + m2)) * ((s + md) / (a + 1.0 + m2)) * x;
    d = 1.0 / floored(1.0 + aa * d);
    c = floored(1.0 + aa / c);
    const double delta = d * c;
    h = h * delta;
    if (std::fabs(delta - 1.0) <= 0x1p-51) break;
  }
  return h;
}

// I_x(a, b) by the continued fraction at x.
double beta_by_fraction(double a, double b, const Unit& x, const Unit& y) {
  const double front = beta_front(a, b, x, y);
  return front == 0.0 ? 0.0 : front * beta_fraction(a, b, x.hi) / a;
}

// B_2k / (2k (2k)!), k = 1 .. 20: ln(sinh(s / 2) / (s / 2)) is their sum
// times s^2k.
constexpr double kSinhLogSeries[] = {
    0.041666666666666664,   -0.00034722222222222224, 5.5114638447971785e-06, -1.033399470899471e-07,
    2.08767569878681e-09,   -4.403491782239578e-11,  9.55895466477477e-13,   -2.1185501852016142e-14,
    4.770034475709914e-16,  -1.087434349279031e-17,  2.5040921947091955e-19, -5.814360285755218e-21,
    1.3595027075497952e-22, -3.1976847953705525e-24, 7.559841507792277e-26,  -1.7952470840225633e-27,
    4.279919045926073e-29,  -1.0238874835181417e-30, 2.4570353308144855e-32, -5.912556039251575e-34};
constexpr int kLargeATerms = 20;

// I_x(a, b) and its complement for a >= 15 with b <= 1 or a >= 1000 b^1.5
// (b up to 1e6), and -ln x <= 2, where the fraction converges slowly and
// loses digits (or its point 1 - x no longer holds x): with T = a + (b - 1)
// / 2, e^(-a s) (1 - e^-s)^(b - 1) = e^(-T s) s^(b - 1) f(s), f(s) =
// (sinh(s / 2) / (s / 2))^(b - 1) = sum c_n s^2n, so I_x(a, b) = Gamma(a +
// b) / (Gamma(a) T^b) sum c_n (b)_2n Q(b + 2n, u) / T^2n with u = -T ln x
// (P for the complement).
Tails beta_large_a(double a, double b, const Unit& x) {
  const double t = a + 0.5 * (b - 1.0);
  const double u = t * -x.log;
  const double w = 1.0 / (t * t);
  // e^-u as x^T, so that the rounding of u does not reach it (unless lo
  // moves it by more than a factor e).
  const double shift = t * std::log1p(x.lo / x.hi);
  const double xt = std::fabs(shift) < 1.0 ? std::pow(x.hi, t) * std::exp(shift) : std::exp(-u);
  const double h = std::exp(((a * log1pmx(b / a) - 0.5 * std::log1p(b / a)) + b * std::log1p(0.5 * (b + 1.0) / t)) +
                            (stirling_tail(a + b) - stirling_tail(a)));
  // c_n (b)_2n / T^2n: f = exp(g) with g_k = (b - 1) kSinhLogSeries[k - 1].
  double c[kLargeATerms];
  double g[kLargeATerms];
  double weight[kLargeATerms];
  c[0] = 1.0;
  for (int n = 1; n < kLargeATerms; ++n) {
    g[n] = (b - 1.0) * kSinhLogSeries[n - 1];
    double acc = 0.0;
    for (int k = 1; k <= n; ++k) acc += static_cast<double>(k) * g[k] * c[n - k];
    c[n] = acc / static_cast<double>(n);
  }
  double rising = 1.0;
  for (int n = 0; n < kLargeATerms; ++n) {
    weight[n] = c[n] * rising;
    rising = rising * ((b + 2.0 * n) * (b + 2.0 * n + 1.0) * w);
  }
  // D_k = e^-u u^(b + k) / Gamma(b + k + 1): Q(s + 1, u) = Q(s, u) + D.
  double dk[2 * kLargeATerms];
  dk[0] = gamma_front(b, u, xt);
  for (int k = 1; k < 2 * kLargeATerms; ++k) dk[k] = dk[k - 1] * u / (b + static_cast<double>(k));
  const Tails g0 = gamma_tails(b, u, dk[0]);
  double sum = 0.0;
  if (g0.upper <= 0.5) {
    double q = g0.upper;
    for (int n = 0; n < kLargeATerms; ++n) {
      const double term = weight[n] * q;
      sum = sum + term;
      if (n > 0 && std::fabs(term) <= 0x1p-60 * sum) break;
      q = q + dk[2 * n] + dk[2 * n + 1];
    }
    const double lower = h * sum;
    return {lower, 1.0 - lower};
  }
  // P(b + 2n, u) downwards from its series at b + 2N (u is below about b
  // here).
  const double top = b + 2.0 * kLargeATerms;
  const double series = lower_gamma_series(top, u);
  double p = dk[2 * kLargeATerms - 1] * u / top * series;
  double terms[kLargeATerms];
  for (int n = kLargeATerms - 1; n >= 0; --n) {
    p = p + dk[2 * n + 1] + dk[2 * n];
    terms[n] = weight[n] * p;
  }
  for (int n = kLargeATerms - 1; n >= 0; --n) sum = sum + terms[n];
  const double upper = h * sum;
  return {1.0 - upper, upper};
}

// Where beta_large_a serves.
bool large_a(double a, double b, const Unit& x) {
  return a >= 15.0 && (b <= 1.0 || (b <= 1e6 && a >= 1000.0 * b * std::sqrt(b))) && -x.log <= 2.0;
}

// I_x(a, b) and its complement for finite a, b > 0, y = 1 - x, each point
// in (0, 1). The continued fraction at x below (a + 1) / (a + b + 2), else
// at y with the shapes swapped; a side it finds above 0.9 leaves the other
// to a fraction of its own while that one's point is at most 0.9999.
Tails beta_tails(double a, double b, const Unit& x, const Unit& y) {
  if (large_a(a, b, x)) return beta_large_a(a, b, x);
  if (large_a(b, a, y)) {
    const Tails t = beta_large_a(b, a, y);
    return {t.upper, t.lower};
  }
  const bool swapped = x.hi > (a + 1.0) / (a + b + 2.0);
  const double v = swapped ? beta_by_fraction(b, a, y, x) : beta_by_fraction(a, b, x, y);
  double rest = 1.0 - v;
  if (v > 0.9 && (swapped ? x.hi : y.hi) <= 0.9999)
    rest = swapped ? beta_by_fraction(a, b, x, y) : beta_by_fraction(b, a, y, x);
  return swapped ? Tails{rest, v} : Tails{v, rest};
}

double clamp_unit(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// The lower tail's quantile for r in (0, 1/2): one Halley step on erfc(-x /
// sqrt 2) / 2 = r from Acklam's value; for subnormal r, Newton steps on ln
// Phi(x) = ln r with Phi(x) = phi(x) (1 - 1/t^2 + 3/t^4 - ...) / t, t = -x
// above 37.5.
double normal_quantile_lower(double r) {
  double x = normal_quantile_acklam_fma(r, 1e300);  // runtime seed
  if (r >= kDblMin) {
    const double e = 0.5 * std::erfc(-x * kSqrtHalf) - r;
    const double u = e * kSqrtTwoPiNearest * std::exp(0.5 * (x * x));
    return x - u / (1.0 + 0.5 * x * u);
  }
  const double lr = std::log(r);
  for (int i = 0; i < 3; ++i) {
    const double t = -x;
    const double w = 1.0 / (t * t);
    double s = 0.0;
    for (int k = 8; k >= 1; --k) s = -(s + 1.0) * (2.0 * k - 1.0) * w;
    const double lphi = ((-0.5 * (x * x) - kLnSqrtTwoPi) - std::log(t)) + std::log1p(s);
    x = x - (lphi - lr) * ((1.0 + s) / t);
  }
  return x;
}

}  // namespace

double normal_quantile(double p) {
  if (std::isnan(p)) return p;
  if (p <= 0.0) return -1e300;
  if (p >= 1.0) return 1e300;
  if (p == 0.5) return 0.0;
  const double q = p - 0.5;
  if (std::fabs(q) <= 0.25) {
    // One Halley step on erf(x / sqrt 2) / 2 = p - 1/2 from Acklam's value.
    const double x = normal_quantile_acklam_fma(p, 1e300);  // runtime seed
    const double e = 0.5 * std::erf(x * kSqrtHalf) - q;
    const double u = e * kSqrtTwoPiNearest * std::exp(0.5 * (x * x));
    return x - u / (1.0 + 0.5 * x * u);
  }
  const double x = normal_quantile_lower(q < 0.0 ? p : 1.0 - p);
  return q < 0.0 ? x : -x;
}

double log_gamma(double x) { return lgamma_c(x); }

double incomplete_beta(double x, double a, double b) {
  if (!std::isfinite(x) || !std::isfinite(a) || !(a > 0.0) || !std::isfinite(b) || !(b > 0.0)) return kNaN;
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const double y = 1.0 - x;
  return clamp_unit(beta_tails(a, b, {x, 0.0, std::log(x)}, {y, (1.0 - y) - x, std::log1p(-x)}).lower);
}

double incomplete_beta_upper(double x, double a, double b) {
  if (!std::isfinite(x) || !std::isfinite(a) || !(a > 0.0) || !std::isfinite(b) || !(b > 0.0)) return kNaN;
  if (x <= 0.0) return 1.0;
  if (x >= 1.0) return 0.0;
  const double y = 1.0 - x;
  return clamp_unit(beta_tails(a, b, {x, 0.0, std::log(x)}, {y, (1.0 - y) - x, std::log1p(-x)}).upper);
}

double regularized_gamma_p(double a, double x) {
  if (std::isnan(x) || !std::isfinite(a) || !(a > 0.0)) return kNaN;
  if (x <= 0.0) return 0.0;
  return clamp_unit(gamma_tails(a, x, incomplete_gamma_front(a, x)).lower);
}

double regularized_gamma_q(double a, double x) {
  if (std::isnan(x) || !std::isfinite(a) || !(a > 0.0)) return kNaN;
  if (x <= 0.0) return 1.0;
  // For small a, ln Gamma(1 + a) by its series: log_gamma_1p carries the
  // rounding of 1 + a by a digamma good to a few digits, 1e-9 of Q at 1e-12.
  if (a < 1e-3 && x < a + 1.0)
    return clamp_unit(small_shape_upper(a, x, a * (std::log(x) - log_gamma_1p_over(a))));
  return clamp_unit(gamma_tails(a, x, incomplete_gamma_front(a, x)).upper);
}

namespace {

// 1 / (1 + r) and r / (1 + r) as Units, for r = rh + rl (a double-double
// ratio at most 1) whose logarithm is l_r.
std::pair<Unit, Unit> ratio_units(double rh, double rl, double l_r) {
  const double sh = 1.0 + rh;
  const double sl = ((1.0 - sh) + rh) + rl;
  const double bh = 1.0 / sh;
  const double bl = (rt::fma(-bh, sh, 1.0) - bh * sl) / sh;
  const double mh = rh / sh;
  const double ml = ((rt::fma(-mh, sh, rh) + rl) - mh * sl) / sh;
  const double l_big = -(std::log1p(rh) + rl / sh);
  return {Unit{bh, bl, l_big}, Unit{mh, ml, l_r + l_big}};
}

// P(|T| > ax) and P(|T| < ax) for ax > 0 finite and df > 0.
Tails t_abs_tails(double ax, double df) {
  // With r = min(x^2, df) / max(x^2, df) as rh + rl, z = df / (df + x^2)
  // and 1 - z are 1 / (1 + r) and r / (1 + r) in one order or the other.
  double rh = 0.0;
  double rl = 0.0;
  bool z_big = false;
  if (ax > 1e150) {
    rh = (df / ax) / ax;
  } else {
    const double x2 = ax * ax;
    const double x2_lo = rt::fma(ax, ax, -x2);
    z_big = x2 <= df;
    if (z_big) {
      rh = x2 / df;
      rl = (rt::fma(-rh, df, x2) + x2_lo) / df;
    } else {
      rh = df / x2;
      rl = (rt::fma(-rh, x2, df) - rh * x2_lo) / x2;
    }
  }
  // ln r, from the operands where r is tiny or lost (df tiny, |x| huge).
  const double l_r = rh >= 0x1p-1000 ? std::log(rh) + rl / rh
                                     : (z_big ? 2.0 * std::log(ax) - std::log(df) : std::log(df) - 2.0 * std::log(ax));
  if (z_big && !(rh > 0.0)) return {1.0, 0.0};
  const auto [big, small] = ratio_units(rh, rl, l_r);
  // I_z(df / 2, 1 / 2) = P(|T| > |x|).
  return beta_tails(0.5 * df, 0.5, z_big ? big : small, z_big ? small : big);
}

// F's w = d1 f / (d2 + d1 f) and 1 - w as Units, from r = min(d1 f, d2) /
// max(d1 f, d2); w_small says which order. Tiny r (below 2^-1000) keeps only
// its logarithm.
struct FPoint {
  Unit w, v;
  bool w_small, lost;
};

FPoint f_point(double f, double d1, double d2) {
  const double nh = d1 * f;
  FPoint out{};
  double rh = 0.0;
  double rl = 0.0;
  double l_r = 0.0;
  if (!std::isfinite(nh)) {
    out.w_small = false;
    rh = (d2 / f) / d1;
    l_r = std::log(d2) - std::log(d1) - std::log(f);
  } else {
    const double nl = rt::fma(d1, f, -nh);
    out.w_small = nh <= d2;
    if (out.w_small) {
      rh = nh / d2;
      rl = (rt::fma(-rh, d2, nh) + nl) / d2;
    } else {
      rh = d2 / nh;
      rl = (rt::fma(-rh, nh, d2) - rh * nl) / nh;
    }
    l_r = out.w_small ? std::log(d1) + std::log(f) - std::log(d2) : std::log(d2) - std::log(d1) - std::log(f);
  }
  if (rh >= 0x1p-1000) l_r = std::log(rh) + rl / rh;
  out.lost = !(rh >= 0x1p-1000);
  const auto [big, small] = ratio_units(rh, rl, l_r);
  out.w = out.w_small ? small : big;
  out.v = out.w_small ? big : small;
  return out;
}

// P(F <= f) and P(F > f) for f > 0 finite and d1, d2 > 0 finite.
Tails f_tails(double f, double d1, double d2) {
  const FPoint pt = f_point(f, d1, d2);
  const double a = 0.5 * d1;
  const double b = 0.5 * d2;
  if (pt.lost) {
    // The small side is below 2^-1000: the first term of its series, w^a (1
    // - w)^b / (a B(a, b)) (or the mirror), to relative O(w).
    if (pt.w_small) {
      const double tiny = beta_front(a, b, pt.w, pt.v) / a;
      return {tiny, 1.0 - tiny};
    }
    const double tiny = beta_front(b, a, pt.v, pt.w) / b;
    return {1.0 - tiny, tiny};
  }
  return beta_tails(a, b, pt.w, pt.v);
}

}  // namespace

double student_t_cdf(double x, double df) {
  if (!std::isfinite(x) || !std::isfinite(df) || !(df > 0.0)) return kNaN;
  if (x == 0.0) return 0.5;
  const Tails t = t_abs_tails(std::fabs(x), df);
  if (x < 0.0) return 0.5 * t.lower;
  return t.lower <= 0.5 ? 1.0 - 0.5 * t.lower : 0.5 + 0.5 * t.upper;
}

double student_t_central(double x, double df) {
  if (!std::isfinite(x) || !std::isfinite(df) || !(df > 0.0)) return kNaN;
  if (x == 0.0) return 0.0;
  return clamp_unit(t_abs_tails(std::fabs(x), df).upper);
}

double f_distribution_cdf(double f, double d1, double d2) {
  if (std::isnan(f) || !std::isfinite(d1) || !(d1 > 0.0) || !std::isfinite(d2) || !(d2 > 0.0)) return kNaN;
  if (f <= 0.0) return 0.0;
  if (std::isinf(f)) return 1.0;
  return clamp_unit(f_tails(f, d1, d2).lower);
}

double f_distribution_sf(double f, double d1, double d2) {
  if (std::isnan(f) || !std::isfinite(d1) || !(d1 > 0.0) || !std::isfinite(d2) || !(d2 > 0.0)) return kNaN;
  if (f <= 0.0) return 1.0;
  if (std::isinf(f)) return 0.0;
  return clamp_unit(f_tails(f, d1, d2).upper);
}

double normal_sf(double x) {
  if (std::isnan(x)) return x;
  // y + dy = x / sqrt 2 to about 2^-106 relative; erfc(y + dy) = erfc(y)
  // (1 - dy R(y)) with R = 2 e^-y^2 / (sqrt(pi) erfc(y)).
  constexpr double kHalfRootHi = 0.7071067811865476;
  constexpr double kHalfRootLo = -4.833646656726457e-17;
  const double y = x * kHalfRootHi;
  const double dy = rt::fma(x, kHalfRootHi, -y) + x * kHalfRootLo;
  const double e = std::erfc(y);
  if (!(e > 0.0) || !std::isfinite(y)) return 0.5 * e;
  double r = 0.0;
  if (y > 3.0) {
    const double w = 1.0 / (y * y);
    r = 2.0 * y * (1.0 + 0.5 * w * (1.0 - w * (1.0 - 2.5 * w)));
  } else {
    r = 1.1283791670955126 * std::exp(-y * y) / e;
  }
  return 0.5 * (e - e * (dy * r));
}

}  // namespace vorn::numeric
