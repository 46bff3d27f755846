// Tails and inverses of six laws; see distribution_tails.h.
#include "numeric/distribution_tails.h"

#include <cmath>
#include <limits>

#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/binomial.h"
#include "numeric/special.h"

namespace vorn::numeric {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLnPi = 1.1447298858494002;
constexpr int kMaxEvaluations = 200;
// A discrete quantile compares a tail with q within this relative slack, so
// that q given as a tail value (computed elsewhere to its last digits) finds
// its own k although the two tails differ in the last digits; against 1 - q
// also half a unit of q near 1.
constexpr double kSlackBelow = 1.0 - 1e-12;
constexpr double kSlackAbove = 1.0 + 1e-12;

// A law on x > 0 as the solver sees it: the tail solved on, x times the
// density of that tail (its derivative, up to sign), and whether the tail
// rises with x (a lower tail).
struct Law {
  double (*tail)(double x, double a, double b);
  double (*xpdf)(double x, double a, double b);
  double a, b;
  bool rising;
};

// The x > 0 with law.tail(x) = q for q in (0, 1): Newton steps on
// ln tail(x) - ln q in ln x from x0, inside a bracket that starts as all
// positive doubles and bisects (geometrically) when a step would leave it.
// 0 when the root lies below the smallest double, +inf above the largest.
double solve(const Law& law, double q, double x0) {
  double lo = std::numeric_limits<double>::denorm_min();
  double hi = std::numeric_limits<double>::max();
  const double t_lo = law.tail(lo, law.a, law.b);
  const double t_hi = law.tail(hi, law.a, law.b);
  if (law.rising ? t_lo >= q : t_lo <= q) return 0.0;
  if (law.rising ? t_hi < q : t_hi > q) return kInf;
  const double lq = std::log(q);
  double x = (x0 > lo && x0 < hi) ? x0 : 1.0;
  for (int it = 0; it < kMaxEvaluations; ++it) {
    const double t = law.tail(x, law.a, law.b);
    if (t == q) return x;
    const bool root_below = law.rising ? t > q : t < q;
    if (root_below)
      hi = x;
    else
      lo = x;
    double next = kNaN;
    if (t > 0.0) {
      const double slope = law.xpdf(x, law.a, law.b) / t;
      const double step = (std::log(t) - lq) / (law.rising ? slope : -slope);
      if (std::isfinite(step)) {
        if (std::fabs(step) <= 2e-16) return x * std::exp(-step);
        next = x * std::exp(-step);
      }
    }
    if (!(next > lo && next < hi)) {
      next = std::exp(0.5 * (std::log(lo) + std::log(hi)));
      if (!(next > lo && next < hi)) return x;
    }
    if (hi - lo <= 4e-16 * lo) return next;
    x = next;
  }
  return x;
}

// The standard normal quantile, infinite at the ends.
double z_lower(double p) {
  if (p <= 0.0) return -kInf;
  if (p >= 1.0) return kInf;
  return normal_quantile(p);
}

// ---- the gamma law at a large shape.

// Past this shape the incomplete gamma's fraction and series drift (their
// error grows as sqrt(a): 2.6e-13 near the mean at a = 1e9, 1e-12 at 1e10)
// and the tails take Temme's uniform expansion instead.
constexpr double kTemmeFromShape = 1e9;

// d - ln(1 + d), by its series for small d where the difference cancels.
double gamma_half_eta2(double d) {
  if (std::fabs(d) >= 0.05) return d - std::log1p(d);
  double s = 0.0;
  double p = d * d;
  for (int k = 2; k < 40; ++k) {
    const double t = p / k;
    s += (k % 2 == 0) ? t : -t;
    if (std::fabs(t) <= 1e-18 * s) break;
    p *= d;
  }
  return s;
}

// Q(a, x) (upper) or P(a, x) by Temme's uniform expansion, x - a given
// apart (exact where the caller has it, as a Poisson k + 1 past 2^53 is
// not): with d = x / a - 1 and eta = sign(d) sqrt(2 (d - ln(1 + d))),
// Q = erfc(eta sqrt(a / 2)) / 2 + R and P = erfc(-eta sqrt(a / 2)) / 2 - R,
// R = exp(-a eta^2 / 2) / sqrt(2 pi a) (c0(eta) + c1(eta) / a). The next
// term is below 1e-20 of the tail from a = 1e9 on; near eta = 0, where the
// closed forms of c0 and c1 cancel, their Taylor series.
double gamma_tail_large(double a, double x_minus_a, bool upper) {
  const double d = x_minus_a / a;
  const double half_eta2 = gamma_half_eta2(d);
  const double eta = std::copysign(std::sqrt(2.0 * half_eta2), d);
  double c0 = 0.0;
  double c1 = 0.0;
  if (std::fabs(eta) < 0.01) {
    c0 = -1.0 / 3.0 + eta * (1.0 / 12.0 + eta * (-2.0 / 135.0 + eta * (1.0 / 864.0 + eta * (1.0 / 2835.0))));
    c1 = -1.0 / 540.0 + eta * (-1.0 / 288.0 + eta * (1.0 / 378.0));
  } else {
    c0 = 1.0 / d - 1.0 / eta;
    c1 = 1.0 / (eta * eta * eta) - 1.0 / (d * d * d) - 1.0 / (d * d) - 1.0 / (12.0 * d);
  }
  const double z = eta * std::sqrt(a);
  const double r = std::exp(-a * half_eta2) / std::sqrt(2.0 * 3.141592653589793 * a) * (c0 + c1 / a);
  const double v = upper ? normal_sf(z) + r : normal_sf(-z) - r;
  return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// ---- chi-squared: a = df / 2.

// Solved in y = x / 2, the gamma law's own variable, so that the bracket
// reaches the smallest doubles.
double chi2_upper(double y, double a, double) {
  return a > kTemmeFromShape && std::isfinite(y) ? gamma_tail_large(a, y - a, true) : regularized_gamma_q(a, y);
}
double chi2_lower(double y, double a, double) {
  return a > kTemmeFromShape && std::isfinite(y) ? gamma_tail_large(a, y - a, false) : regularized_gamma_p(a, y);
}
// y^a e^-y / Gamma(a); at a large shape by Stirling's series, exp(-a (d - ln(1 + d))) sqrt(a / (2 pi)) / (1 +
// 1 / (12 a)), d = y / a - 1, where the logarithms would cancel.
double chi2_ypdf(double y, double a, double) {
  if (a > kTemmeFromShape)
    return std::exp(-a * gamma_half_eta2((y - a) / a)) * std::sqrt(a / (2.0 * 3.141592653589793)) /
           (1.0 + 1.0 / (12.0 * a));
  return std::exp(a * std::log(y) - y - log_gamma(a));
}

// Wilson-Hilferty from the lower-tail normal quantile z; near 0 the first
// term of the lower series, P(a, y) ~ y^a / Gamma(a + 1).
double chi2_start(double df, double z, double lower_p) {
  const double c = 2.0 / (9.0 * df);
  const double base = 1.0 - c + z * std::sqrt(c);
  const double wh = base > 0.0 ? df * base * base * base : 0.0;
  if (lower_p > 0.0 && lower_p < 0.5) {
    const double a = 0.5 * df;
    const double small = 2.0 * std::exp((std::log(lower_p) + log_gamma(a + 1.0)) / a);
    return wh > small ? wh : small;
  }
  return wh;
}

// ---- Student's t: a = df.

double t_log_pdf(double x, double df) {
  const double u = x * x / df;
  const double l = std::isfinite(u) ? std::log1p(u) : 2.0 * std::log(x) - std::log(df);
  return log_gamma(0.5 * (df + 1.0)) - log_gamma(0.5 * df) - 0.5 * (std::log(df) + kLnPi) - 0.5 * (df + 1.0) * l;
}
double t_upper(double x, double df, double) { return student_t_cdf(-x, df); }
double t_central(double x, double df, double) { return student_t_central(x, df); }
double t_xpdf(double x, double df, double) { return std::exp(std::log(x) + t_log_pdf(x, df)); }
double t_xpdf2(double x, double df, double) { return 2.0 * std::exp(std::log(x) + t_log_pdf(x, df)); }

// Cornish-Fisher from the upper normal quantile z, or where the tail is
// heavy its power law P(T > t) ~ K t^-df; the closed forms for df 1 and 2.
double t_start(double q, double df) {
  if (df == 1.0) return 1.0 / std::tan(3.141592653589793 * q);
  if (df == 2.0) return (1.0 - 2.0 * q) / std::sqrt(2.0 * q * (1.0 - q));
  const double z = -normal_quantile(q);
  const double z2 = z * z;
  const double cf = z + z * (z2 + 1.0) / (4.0 * df) + z * ((5.0 * z2 + 16.0) * z2 + 3.0) / (96.0 * df * df);
  const double lk =
      log_gamma(0.5 * (df + 1.0)) - log_gamma(0.5 * df) + 0.5 * (df - 1.0) * std::log(df) - 0.5 * kLnPi - std::log(df);
  const double la = (lk - std::log(q)) / df;
  const double heavy = la < 700.0 ? std::exp(la) : 1e300;
  return heavy * heavy > 4.0 * df ? heavy : cf;
}

// P(T > x) for x >= 0 solved for x, q in (0, 1/2).
double t_upper_root(double q, double df) {
  if (q >= 0.25) {
    const Law law{&t_central, &t_xpdf2, df, 0.0, true};
    return solve(law, 1.0 - 2.0 * q, t_start(q, df));
  }
  const Law law{&t_upper, &t_xpdf, df, 0.0, false};
  return solve(law, q, t_start(q, df));
}

// ---- F: a = dfn, b = dfd.

double f_upper(double x, double d1, double d2) { return f_distribution_sf(x, d1, d2); }
double f_lower(double x, double d1, double d2) { return f_distribution_cdf(x, d1, d2); }
double f_xpdf(double x, double d1, double d2) {
  const double a = 0.5 * d1;
  const double b = 0.5 * d2;
  const double lw = -std::log1p(d2 / (d1 * x));
  const double lv = -std::log1p(d1 * x / d2);
  return std::exp(a * lw + b * lv - (log_gamma(a) + log_gamma(b) - log_gamma(a + b)));
}

// ln F is roughly normal with variance 2 / dfn + 2 / dfd.
double f_start(double z, double d1, double d2) { return std::exp(z * std::sqrt(2.0 / d1 + 2.0 / d2)); }

// ---- discrete search: the smallest integer k in (lo, hi] with ok(k), ok
// false at lo and true at hi, monotone.
template <class Ok>
double smallest_true(double lo, double hi, const Ok& ok) {
  for (int it = 0; it < 2200 && hi - lo > 1.0; ++it) {
    const double mid = std::floor(lo + 0.5 * (hi - lo));
    if (mid <= lo || mid >= hi) break;
    if (ok(mid))
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

}  // namespace

double chi2_sf(double x, double df) {
  if (x <= 0.0) return 1.0;
  if (0.5 * df > kTemmeFromShape && std::isfinite(df) && std::isfinite(x))
    return gamma_tail_large(0.5 * df, 0.5 * (x - df), true);
  return regularized_gamma_q(0.5 * df, 0.5 * x);
}
double chi2_cdf(double x, double df) {
  if (x <= 0.0) return 0.0;
  if (0.5 * df > kTemmeFromShape && std::isfinite(df) && std::isfinite(x))
    return gamma_tail_large(0.5 * df, 0.5 * (x - df), false);
  return regularized_gamma_p(0.5 * df, 0.5 * x);
}

double chi2_isf(double q, double df) {
  if (std::isnan(q) || !(df > 0.0)) return kNaN;
  if (q <= 0.0) return kInf;
  if (q >= 1.0) return 0.0;
  const double a = 0.5 * df;
  if (q <= 0.5) {
    const Law law{&chi2_upper, &chi2_ypdf, a, 0.0, false};
    return 2.0 * solve(law, q, 0.5 * chi2_start(df, -normal_quantile(q), 0.0));
  }
  const Law law{&chi2_lower, &chi2_ypdf, a, 0.0, true};
  return 2.0 * solve(law, 1.0 - q, 0.5 * chi2_start(df, normal_quantile(1.0 - q), 1.0 - q));
}

double chi2_ppf(double q, double df) {
  if (std::isnan(q) || !(df > 0.0)) return kNaN;
  if (q <= 0.0) return 0.0;
  if (q >= 1.0) return kInf;
  if (q >= 0.5) return chi2_isf(1.0 - q, df);
  const Law law{&chi2_lower, &chi2_ypdf, 0.5 * df, 0.0, true};
  return 2.0 * solve(law, q, 0.5 * chi2_start(df, normal_quantile(q), q));
}

double t_sf(double x, double df) { return student_t_cdf(-x, df); }
double t_cdf(double x, double df) { return student_t_cdf(x, df); }

double t_isf(double q, double df) {
  if (std::isnan(q) || !(df > 0.0)) return kNaN;
  if (q <= 0.0) return kInf;
  if (q >= 1.0) return -kInf;
  if (q == 0.5) return 0.0;
  if (q > 0.5) return -t_upper_root(1.0 - q, df);
  return t_upper_root(q, df);
}

double t_ppf(double q, double df) { return q == 0.5 ? 0.0 : -t_isf(q, df); }

double f_sf(double x, double dfn, double dfd) { return f_distribution_sf(x, dfn, dfd); }
double f_cdf(double x, double dfn, double dfd) { return f_distribution_cdf(x, dfn, dfd); }

double f_isf(double q, double dfn, double dfd) {
  if (std::isnan(q) || !(dfn > 0.0) || !(dfd > 0.0)) return kNaN;
  if (q <= 0.0) return kInf;
  if (q >= 1.0) return 0.0;
  if (q <= 0.5) {
    const Law law{&f_upper, &f_xpdf, dfn, dfd, false};
    return solve(law, q, f_start(-normal_quantile(q), dfn, dfd));
  }
  const Law law{&f_lower, &f_xpdf, dfn, dfd, true};
  return solve(law, 1.0 - q, f_start(normal_quantile(1.0 - q), dfn, dfd));
}

double f_ppf(double q, double dfn, double dfd) {
  if (std::isnan(q) || !(dfn > 0.0) || !(dfd > 0.0)) return kNaN;
  if (q <= 0.0) return 0.0;
  if (q >= 1.0) return kInf;
  if (q >= 0.5) return f_isf(1.0 - q, dfn, dfd);
  const Law law{&f_lower, &f_xpdf, dfn, dfd, true};
  return solve(law, q, f_start(normal_quantile(q), dfn, dfd));
}

double norm_sf(double x) { return normal_sf(x); }
double norm_cdf(double x) { return normal_sf(-x); }
double norm_isf(double q) { return -z_lower(q); }
double norm_ppf(double q) { return z_lower(q); }

namespace {

// From n = 20,000 on the incomplete beta (its fraction's error about 2e-17
// n near the mean, its front factor's a few units of c ln(p (a + b)) in the
// tails) gives way to the sum of the probabilities from k away from the
// mean, by Loader's pmf at k and the ratio of neighbours: at most this many
// terms, else the incomplete beta still answers.
constexpr double kSumFromN = 20000.0;
constexpr int kMaxSumTerms = 200000;

// What binomial_log_pmf's deviance d(x, m) = x ln(x / m) + m - x misses
// at the true m + dm: near m (its series) the move (1 - x / m) dm; where it
// takes the direct form (|x - m| >= (x + m) / 10) the direct form again in
// two doubles (the rounding of x / m, of x ln(x / m) and of the sums, each
// about a unit of d's largest term), less the direct form as it rounds.
double deviance_rounding(double x, double m, double dm) {
  if (std::fabs(x - m) < 0.1 * (x + m)) return dm * (1.0 - x / m);
  const double r = x / m;
  const double r_lo = rt::fma(-r, m, x) / m;
  const double l = std::log(r);
  const double ph = x * l;
  const double pl = rt::fma(x, l, -ph);
  const double a = m - x;
  const double a_b = a - m;
  const double a_lo = (m - (a - a_b)) + (-x - a_b);
  const double sh = ph + a;
  const double s_lo = (ph - (sh - (sh - ph))) + (a - (sh - ph));
  const double exact = sh + (((s_lo + pl) + a_lo) + (x * (r_lo / r - dm / m) + dm));
  const double rounded = (x * std::log(x / m) + m) - x;
  return exact - rounded;
}

// Loader's logarithm of the pmf with those roundings taken back.
double binom_log_pmf(double j, double n, double p) {
  if (j == 0.0) return n * std::log1p(-p);
  if (j == n) return n * std::log(p);
  const double q = 1.0 - p;
  const double q_lo = (1.0 - q) - p;
  const double m1 = n * p;
  const double m2 = n * q;
  const double d1 = rt::fma(n, p, -m1);
  const double d2 = rt::fma(n, q, -m2) + n * q_lo;
  return binomial_log_pmf(n, j, p) - (deviance_rounding(j, m1, d1) + deviance_rounding(n - j, m2, d2));
}

// P(X <= k) (down) for k <= n p, or P(X > k) (up) for k + 1 >= n p, X ~
// Binomial(n, p) with 0 < p < 1: the terms from k (or k + 1) outwards, each
// from the last by j (1 - p) / ((n - j + 1) p) or its mirror; the rounding
// of (1 - p) / p, which the m-th term carries m times, is put back at the
// end. NaN when the terms do not settle within kMaxSumTerms.
double binom_tail_sum(double k, double n, double p, bool down) {
  const double q_hi = 1.0 - p;
  const double q_lo = (1.0 - q_hi) - p;
  double c = 0.0;
  double c_rel = 0.0;  // c (1 + c_rel) is the exact ratio of the two probabilities
  if (down) {
    c = q_hi / p;
    c_rel = ((rt::fma(-c, p, q_hi) + q_lo) / p) / c;
  } else {
    c = p / q_hi;
    c_rel = ((rt::fma(-c, q_hi, p) - c * q_lo) / q_hi) / c;
  }
  double j = down ? k : k + 1.0;
  const double lp = binom_log_pmf(j, n, p);
  if (!std::isfinite(lp)) return std::numeric_limits<double>::quiet_NaN();
  // The terms relative to the first, so that none is subnormal on the way.
  double term = 1.0;
  double sum = 1.0;
  double moment = 0.0;  // sum of m term_m
  double m = 0.0;
  bool settled = false;
  for (int it : guard::passes(0, kMaxSumTerms, guard::kFewOps)) {
    (void)it;
    if (down ? j <= 0.0 : j >= n) {
      settled = true;
      break;
    }
    term = down ? term * (j / (n - j + 1.0)) * c : term * ((n - j) / (j + 1.0)) * c;
    j = down ? j - 1.0 : j + 1.0;
    m += 1.0;
    sum += term;
    moment += m * term;
    if (term <= sum * 0x1p-60) {
      settled = true;
      break;
    }
  }
  if (!settled) return std::numeric_limits<double>::quiet_NaN();
  const double total = sum + c_rel * moment;
  return lp > -700.0 ? std::exp(lp) * total : std::exp(lp + std::log(total));
}

// The two tails of a large binomial by the sum on the side of k that holds
// no mode; NaN where the sum does not serve.
bool binom_large_tails(double kf, double nf, double p, double& lower, double& upper) {
  if (!(nf >= kSumFromN) || !(p > 0.0 && p < 1.0)) return false;
  const double mean = nf * p;
  if (kf < mean) {
    lower = binom_tail_sum(kf, nf, p, true);
    upper = 1.0 - lower;
  } else {
    upper = binom_tail_sum(kf, nf, p, false);
    lower = 1.0 - upper;
  }
  return std::isfinite(lower) && std::isfinite(upper);
}

}  // namespace

double binom_sf(double k, int64_t n, double p) {
  const double kf = std::floor(k);
  const double nf = static_cast<double>(n);
  if (kf < 0.0) return 1.0;
  if (kf >= nf) return 0.0;
  double lower = 0.0;
  double upper = 0.0;
  if (binom_large_tails(kf, nf, p, lower, upper)) return upper;
  return incomplete_beta(p, kf + 1.0, nf - kf);
}

double binom_cdf(double k, int64_t n, double p) {
  const double kf = std::floor(k);
  const double nf = static_cast<double>(n);
  if (kf < 0.0) return 0.0;
  if (kf >= nf) return 1.0;
  double lower = 0.0;
  double upper = 0.0;
  if (binom_large_tails(kf, nf, p, lower, upper)) return lower;
  return incomplete_beta_upper(p, kf + 1.0, nf - kf);
}

double binom_ppf(double q, int64_t n, double p) {
  if (std::isnan(q) || std::isnan(p)) return kNaN;
  const double nf = static_cast<double>(n);
  if (q <= 0.0) return -1.0;
  if (q >= 1.0) return nf;
  // cdf(k) >= q, read on the small side (1 - q is exact above 1/2).
  if (q <= 0.5) return smallest_true(-1.0, nf, [&](double k) { return binom_cdf(k, n, p) >= q * kSlackBelow; });
  const double r = 1.0 - q;
  return smallest_true(-1.0, nf, [&](double k) { return binom_sf(k, n, p) <= r * kSlackAbove + 0x1p-54; });
}

double binom_isf(double q, int64_t n, double p) {
  if (std::isnan(q) || std::isnan(p)) return kNaN;
  const double nf = static_cast<double>(n);
  if (q <= 0.0) return nf;
  if (q >= 1.0) return -1.0;
  if (q <= 0.5) return smallest_true(-1.0, nf, [&](double k) { return binom_sf(k, n, p) <= q * kSlackAbove; });
  const double r = 1.0 - q;
  return smallest_true(-1.0, nf, [&](double k) { return binom_cdf(k, n, p) >= r * kSlackBelow - 0x1p-54; });
}

double poisson_sf(double k, double mu) {
  const double kf = std::floor(k);
  if (kf < 0.0) return 1.0;
  if (kf + 1.0 > kTemmeFromShape && mu > 0.0 && std::isfinite(mu) && std::isfinite(kf))
    return gamma_tail_large(kf + 1.0, (mu - kf) - 1.0, false);
  return regularized_gamma_p(kf + 1.0, mu);
}

double poisson_cdf(double k, double mu) {
  const double kf = std::floor(k);
  if (kf < 0.0) return 0.0;
  if (kf + 1.0 > kTemmeFromShape && mu > 0.0 && std::isfinite(mu) && std::isfinite(kf))
    return gamma_tail_large(kf + 1.0, (mu - kf) - 1.0, true);
  return regularized_gamma_q(kf + 1.0, mu);
}

namespace {

// The smallest k >= 0 with ok(k), from a start near it by doubling steps
// out to a bracket, then bisection; ok is monotone and true far enough up.
template <class Ok>
double poisson_search(double start, const Ok& ok) {
  double k0 = std::floor(start);
  if (!(k0 >= 0.0)) k0 = 0.0;
  if (ok(k0)) {
    double hi = k0;
    double step = 1.0;
    double lo = hi - step;
    for (int it = 0; it < 1100 && lo >= 0.0 && ok(lo); ++it) {
      hi = lo;
      step *= 2.0;
      lo = hi - step;
    }
    if (lo < 0.0) lo = -1.0;
    return smallest_true(lo, hi, ok);
  }
  double lo = k0;
  double step = 1.0;
  double hi = lo + step;
  for (int it = 0; it < 1100 && !ok(hi); ++it) {
    lo = hi;
    step *= 2.0;
    hi = lo + step;
    if (!std::isfinite(hi)) return kInf;
  }
  return smallest_true(lo, hi, ok);
}

double poisson_start(double z, double mu) { return mu + z * std::sqrt(mu) + (z * z - 1.0) / 6.0; }

}  // namespace

double poisson_ppf(double q, double mu) {
  if (std::isnan(q) || std::isnan(mu)) return kNaN;
  if (q <= 0.0) return -1.0;
  if (q >= 1.0) return kInf;
  if (q <= 0.5)
    return poisson_search(poisson_start(normal_quantile(q), mu),
                          [&](double k) { return poisson_cdf(k, mu) >= q * kSlackBelow; });
  const double r = 1.0 - q;
  return poisson_search(poisson_start(-normal_quantile(r), mu),
                        [&](double k) { return poisson_sf(k, mu) <= r * kSlackAbove + 0x1p-54; });
}

double poisson_isf(double q, double mu) {
  if (std::isnan(q) || std::isnan(mu)) return kNaN;
  if (q <= 0.0) return kInf;
  if (q >= 1.0) return -1.0;
  if (q <= 0.5)
    return poisson_search(poisson_start(-normal_quantile(q), mu),
                          [&](double k) { return poisson_sf(k, mu) <= q * kSlackAbove; });
  const double r = 1.0 - q;
  return poisson_search(poisson_start(normal_quantile(r), mu),
                        [&](double k) { return poisson_cdf(k, mu) >= r * kSlackBelow - 0x1p-54; });
}

}  // namespace vorn::numeric
