#include "numeric/special.h"
#include "numeric/special_pinned.h"

#include <cmath>
#include <limits>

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
  for (std::size_t i = 1; i < N; ++i) p = std::fma(p, x, c[i]);
  return p;
}

// Acklam's tail branch, C(q) / fma(D(q), q, 1).
double acklam_tail_fma(double q) { return horner_fma(kAcklamC, q) / std::fma(horner_fma(kAcklamD, q), q, 1.0); }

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
template <bool Fused>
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
    const double den = Fused ? std::fma(num, d, 1.0) : 1.0 + num * d;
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
  const double lg = (log_gamma(b) + log_gamma(a)) - log_gamma(a + b);
  return rt::exp((a * rt::ln(x) + b * rt::ln(1.0 - x)) - lg) / a;
}

// The swap, the Lentz product and the checks of the result shared by the
// grouped and fused variants.
template <bool Fused>
double beta_lentz_grouped(double x, double a, double b, double big) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const bool swapped = x > (a + 1.0) / ((a + b) + 2.0);
  const double xs = swapped ? 1.0 - x : x;
  const double as = swapped ? b : a;
  const double bs = swapped ? a : b;
  const double front = beta_front_grouped(xs, as, bs);
  if (std::isinf(front)) return kNaN;
  double r = front * (beta_lentz_product<Fused>(xs, as, bs, big) - 1.0);
  if (!std::isfinite(r)) return kNaN;
  if (swapped) r = 1.0 - r;
  if (r < -kResultSlack || r > 1.0 + kResultSlack) return kNaN;
  return r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
}

// A quantity below 1e-300 in magnitude becomes 1e-300 before it divides.
double floored(double v) { return std::fabs(v) < 1e-300 ? 1e-300 : v; }

}  // namespace

// ---- Error function ---------------------------------------------------------

double erf(double x) {
  double t = 1.0 / std::fma(0.3275911, std::fabs(x), 1.0);
  double q = std::fma(t, 1.061405429, -1.453152027);
  q = std::fma(t, q, 1.421413741);
  q = std::fma(t, q, -0.284496736);
  q = std::fma(t, q, 0.254829592);
  double p = t * q;
  double y = std::fma(-p, rt::exp(-(x * x)), 1.0);
  return -x <= x ? y : -y;
}

double erf_as(double x) {
  const double ax = std::fabs(x);
  const double k = 1.0 / (1.0 + 0.3275911 * ax);
  const double poly = 0.254829592 + k * (-0.284496736 + k * (1.421413741 + k * (-1.453152027 + k * 1.061405429)));
  const double e = 1.0 - k * poly * rt::exp(-(ax * ax));
  return x < 0.0 ? -e : e;
}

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
  const double t = 1.0 / std::fma(std::fabs(x), 0.2316419, 1.0);
  const double e = rt::exp(x * (x * -0.5));
  const double w = t * (e * kInvSqrtTwoPi);
  double poly = std::fma(t, 1.330274429, -1.821255978);
  poly = std::fma(t, poly, 1.781477937);
  poly = std::fma(t, poly, -0.356563782);
  poly = std::fma(t, poly, 0.31938153);
  const double tail = poly * w;
  return x >= 0 ? 1.0 - tail : tail;
}

double normal_cdf_hastings_powers(double x) {
  if (x < -8.0) return 0.0;
  if (x > 8.0) return 1.0;
  const double a = std::fabs(x);
  const double t = 1.0 / std::fma(0.2316419, a, 1.0);
  const double density = rt::exp(a * (-0.5 * a)) / kSqrtTwoPi;
  const double t2 = t * t, t3 = t * t2, t4 = t * t3, t5 = t * t4;
  double poly = -0.356563782 * t2;
  poly = std::fma(0.31938153, t, poly);
  poly = std::fma(1.781477937, t3, poly);
  poly = std::fma(-1.821255978, t4, poly);
  poly = std::fma(1.330274429, t5, poly);
  const double c = std::fma(-density, poly, 1.0);
  return x >= 0 ? c : 1.0 - c;
}

double normal_cdf_erf_as_fma(double x) { return (erf(x / 1.4142135623730951) + 1.0) * 0.5; }

double normal_cdf_erf_as(double x) { return (erf_as(x / 1.4142135623730951) + 1.0) * 0.5; }

double normal_sf_two_sided(double z) {
  return 2.0 * std::fma(-0.5, 1.0 + erf(std::fabs(z) / 1.4142135623730951), 1.0);
}

double normal_sf_two_sided_erf_as(double z) {
  return 2.0 * std::fma(-0.5, 1.0 + erf_as(std::fabs(z) / 1.4142135623730951), 1.0);
}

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
  const double num = std::fma(t, t * 0.010328, std::fma(t, 0.802853, 2.515517));
  const double den = std::fma(t, t * (t * 0.001308), std::fma(t, t * 0.189269, std::fma(t, 1.432788, 1.0)));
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
    return (q * horner_fma(kAcklamA, r)) / std::fma(horner_fma(kAcklamB, r), r, 1.0);
  }
  return -acklam_tail_fma(std::sqrt(-2.0 * rt::ln(1.0 - p)));
}

double normal_quantile(double p) {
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

double gamma(double x) {
  if (x < 0.5) return kPi / (std::sin(kPi * x) * gamma(1.0 - x));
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

double log_gamma(double x) {
  if (x < 0.5) {
    const double s = std::fabs(std::sin(kPi * x));
    if (s < kPoleThreshold) return kLogGammaPole;
    return rt::ln(kPi / s) - log_gamma(1.0 - x);  // 1 - x > 1/2: one level deep
  }
  const double a = x - 1.0;
  const double t = a + 7.5;
  const double sum = lanczos_sum(a);
  return (std::fma(a + 0.5, rt::ln(t), kLogGammaOffset) - t) + rt::ln(sum);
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
  return (std::fma(xm1 + 0.5, rt::ln(t), kLogGammaOffset) - t) + rt::ln(a);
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

double incomplete_beta(double x, double a, double b) {
  if (!std::isfinite(x) || !std::isfinite(a) || !(a > 0.0)) return kNaN;
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const bool swapped = x > (a + 1.0) / ((a + b) + 2.0);
  const double xs = swapped ? 1.0 - x : x;
  const double as = swapped ? b : a;
  const double bs = swapped ? a : b;
  const double exponent = (((as * rt::ln(xs) + bs * rt::ln(1.0 - xs)) + log_gamma(as + bs)) -
                           log_gamma(as)) -
                          log_gamma(bs);
  const double front = rt::exp(exponent) / as;
  double r = front * (beta_lentz_product<false>(xs, as, bs, 1.0 / 1e-30) - 1.0);
  if (swapped) r = 1.0 - r;
  if (!std::isfinite(r) || r < -kResultSlack || r > 1.0 + kResultSlack) return kNaN;
  return r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
}

// (rt::exp already holds its argument within [-709.436139303, 709.437].)
double incomplete_beta_lentz_grouped(double x, double a, double b) {
  if (std::isnan(x) || x == std::numeric_limits<double>::infinity() || !(a > 0.0)) return kNaN;
  return beta_lentz_grouped<false>(x, a, b, 1e30);
}

double incomplete_beta_lentz_fma(double x, double a, double b) {
  if (!std::isfinite(a) || !(a > 0.0) || !std::isfinite(x)) return kNaN;
  return beta_lentz_grouped<true>(x, a, b, 9.999999999999999e29);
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

double regularized_gamma_p(double a, double x) {
  if (x <= 0) return 0.0;
  if (x > a + 200 && (a <= 25 || x - a >= 40.0 * std::sqrt(a))) return 1.0;
  double sum = 1.0 / a;
  double term = 1.0 / a;
  bool converged = false;
  for (int i = 1; i <= 299; ++i) {
    term = term * x / (a + static_cast<double>(i));
    sum = sum + term;
    if (std::fabs(sum) * 1e-12 > std::fabs(term)) {
      converged = true;
      break;
    }
  }
  if (!converged && std::fabs(term) > 1e-8 * std::fabs(sum)) {
    // Large a: the terms fall off only after about x - a + 8 sqrt(x) of them
    // and may first grow past the double range, so above a + 1 the upper
    // tail comes from its continued fraction instead.
    if (x >= a + 1.0)
      return 1.0 - rt::exp(a * rt::ln(x) - x - log_gamma_lanczos_g7_unfused(a)) * gamma_upper_fraction_lentz(a, x);
    constexpr int kMaxTerms = 1 << 24;
    for (int i : guard::passes(300, kMaxTerms, guard::kFewOps)) {
      term = term * x / (a + static_cast<double>(i));
      sum = sum + term;
      if (std::fabs(sum) * 1e-12 > std::fabs(term)) break;
    }
  }
  return rt::exp(a * rt::ln(x) - x - log_gamma_lanczos_g7_unfused(a)) * sum;
}

// ---- Student's t --------------------------------------------------------------

double t_central_series(double t, double df) {
  if (!std::isfinite(t) || t < 0.0 || !std::isfinite(df) || !(df > 0.0)) return kNaN;
  const double g = (df + 1.0) / 2.0;
  double c;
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
    if (std::fabs(s) * 1e-18 >= std::fabs(term)) {
      const double r = c * s;
      if (!std::isfinite(r) || r < -kResultSlack || r > 0.5 + kResultSlack) return kNaN;
      return r < 0.0 ? 0.0 : (r > 0.5 ? 0.5 : r);
    }
  }
  return kNaN;
}

namespace {

// Both Student-t CDFs: the tails through the given incomplete beta, the
// far centre through erf, the near centre through the series (which never
// answers an infinity, so its NaN passes through the sum unchanged).
double student_t_cdf_through(double x, double df, double (*beta)(double, double, double)) {
  if (!std::isfinite(x) || !std::isfinite(df) || !(df > 0.0)) return kNaN;
  const double c = x * x;
  const double s = c + df;
  if (!std::isfinite(c) || s == 0.0 || !std::isfinite(s) || c / s >= 1e-8) {
    const double p = beta(df / s, df / 2.0, 0.5);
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

}  // namespace

double student_t_cdf(double x, double df) { return student_t_cdf_through(x, df, incomplete_beta); }

double student_t_cdf_grouped(double x, double df) {
  return student_t_cdf_through(x, df, incomplete_beta_lentz_grouped);
}

}  // namespace vorn::numeric
