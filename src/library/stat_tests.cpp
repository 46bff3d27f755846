// Module stat_tests: t, chi-squared, Kolmogorov-Smirnov, Anderson-Darling
// and Shapiro-Wilk tests and Pearson and Spearman correlation; shared
// behaviour in stat_tests.h.
//
// Expressions are evaluated left to right with the nesting written, one
// rounding per operation. The p-values are upper tails computed as such (the
// t tail as an incomplete beta, the chi-squared tail as Q(a, x), the
// one-sample Kolmogorov tail from its finite-n law), so a small one keeps its
// digits; the limiting Kolmogorov tail is 1 below lambda 0.04, where its
// series is not accurate.
#include "library/stat_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/members.h"
#include "core/numtext.h"
#include "core/reply.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/binomial.h"
#include "numeric/descriptive.h"
#include "numeric/kolmogorov.h"
#include "numeric/ranks.h"
#include "numeric/sort.h"
#include "numeric/special.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::stat_tests {

namespace {

// Limits that keep a NaN (which the record encoder then refuses).
double limit(double v, double lo, double hi) {
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  return v;
}

bool has_nan(const double* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (std::isnan(v[i])) return true;
  return false;
}

TestResult test_result(double statistic, double p) { return {statistic, p, p < 0.05}; }

std::size_t checked_count(const std::vector<double>& values, int64_t n) {
  if (n > 0 && static_cast<uint64_t>(n) > values.size()) fail("count beyond the list");
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

// ---- Kernels ----------------------------------------------------------------

double stat_tests_t_two_sided_p(double t, double df) {
  // The tail itself, 2 P(T <= -|t|) = I_z(df / 2, 1 / 2), so that a small
  // one keeps its digits; the doubling is exact.
  if (std::isfinite(t) && std::isfinite(df) && df > 0.0) {
    const double p = 2.0 * numeric::student_t_cdf(-std::fabs(t), df);
    return p > 1.0 ? 1.0 : p;
  }
  const double i = numeric::incomplete_beta_nr(df / (df + t * t), df / 2.0, 0.5);
  const double f = std::isnan(t) ? 0.5 * i : 1.0 - 0.5 * i;
  double p = 2.0 * (1.0 - f);
  if (p > 1) p = 1.0;
  if (p < 0) p = 0.0;
  return p;
}

double stat_tests_kolmogorov_limit_sf(double lambda) {
  // Below 0.04 the hundred terms no longer reach the limit 1, which the true
  // tail already rounds to.
  if (lambda < 0.04) return 1.0;
  const double l2 = lambda * lambda;
  // From 2 lambda^2 = 708 on, where the runtime's exp stops short of the
  // subnormals, the tail is its first term (the next is below e^-2124 of
  // it), by the C library's exp so that it reaches the smallest double.
  if (l2 >= 354.0) return std::exp(0.6931471805599453 - 2.0 * l2);
  double sum = 0.0;
  for (int k = 1; k <= 100; ++k) {
    const double e = rt::exp(-2.0 * static_cast<double>(k * k) * l2);
    sum = (k % 2 == 1) ? sum + e : sum - e;
  }
  double p = 2.0 * sum;
  if (p < 0) p = 0.0;
  if (p > 1) p = 1.0;
  return p;
}

double stat_tests_ks_p_value(double d, uint64_t n) { return numeric::kolmogorov_two_sided_sf(d, n); }

double stat_tests_sample_std(const std::vector<double>& values) {
  if (values.size() < 2) return 0.0;
  return std::sqrt(numeric::sample_variance_unfused(values));
}

int64_t first_non_finite_index(const std::vector<double>& values, int64_t n) {
  const std::size_t count = checked_count(values, n);
  for (std::size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return static_cast<int64_t>(i);
  return -1;
}

std::vector<double> average_ranks(const std::vector<double>& values, int64_t n) {
  const std::size_t count = checked_count(values, n);
  return numeric::average_ranks_nan_segments(std::span<const double>(values.data(), count));
}

// ---- Tests ------------------------------------------------------------------

// One-sample Student t test of whether the mean of `values` equals mu0, two-sided, with n - 1
// degrees of freedom. Fewer than 2 values answer (0, 1, false); values that are all equal answer
// (0, 1, false) when they equal mu0 and (1e10, 0, true) otherwise, whichever side mu0 lies (1e10
// stands for the infinite |t|, which a reply cannot carry; the p_value 0 is exact). The p_value is
// the tail I_z((n - 1) / 2, 1 / 2), z = (n - 1) / (n - 1 + t^2), computed as a tail: within 2e-13
// relative of SciPy's 2 t.sf(|t|) down to 1e-300, subnormal below and 0.0 only below the smallest
// double.
// Returns: a TestResult: statistic t = (mean - mu0) / (s / sqrt(n)) with s the sample standard
// deviation, the two-sided p_value, and significant = p_value < 0.05.
TestResult t_test_1sample(const std::vector<double>& values, double mu0) {
  const std::size_t n = values.size();
  if (n < 2) return {0.0, 1.0, false};
  const double m = numeric::mean(values);
  const double s = stat_tests_sample_std(values);
  if (s == 0) return m == mu0 ? TestResult{0.0, 1.0, false} : TestResult{1e10, 0.0, true};
  const double nd = static_cast<double>(n);
  const double t = (m - mu0) / (s / std::sqrt(nd));
  return test_result(t, stat_tests_t_two_sided_p(t, nd - 1.0));
}

// Two-sample t test of equal means by Welch's method (variances not assumed equal), two-sided, with
// the Welch-Satterthwaite degrees of freedom kept fractional; it is not Student's pooled test. A
// sample of fewer than 2 values answers (0, 1, false); two samples with no spread answer (0, 1,
// false) for equal means and (1e10, 0, true) otherwise, whichever mean is larger (1e10 stands for
// the infinite |t|, which a reply cannot carry; the p_value 0 is exact). The p_value is the tail
// I_z(df / 2, 1 / 2), z = df / (df + t^2), computed as a tail: within 2e-13 relative of SciPy's 2
// t.sf(|t|, df) down to 1e-300, subnormal below and 0.0 only below the smallest double.
// Returns: a TestResult: statistic t = (mean(a) - mean(b)) / sqrt(var(a)/n_a + var(b)/n_b), the
// two-sided p_value, and significant = p_value < 0.05.
TestResult t_test_2sample(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() < 2 || b.size() < 2) return {0.0, 1.0, false};
  const double na = static_cast<double>(a.size());
  const double nb = static_cast<double>(b.size());
  const double ma = numeric::mean(a);
  const double mb = numeric::mean(b);
  const double va = numeric::sample_variance_unfused(a);
  const double vb = numeric::sample_variance_unfused(b);
  const double se2 = va / na + vb / nb;
  if (se2 == 0) return ma == mb ? TestResult{0.0, 1.0, false} : TestResult{1e10, 0.0, true};
  const double t = (ma - mb) / std::sqrt(se2);
  const double q = va * va / (na * na * (na - 1.0)) + vb * vb / (nb * nb * (nb - 1.0));
  const double df = q > 0 ? se2 * se2 / q : na + nb - 2.0;
  return test_result(t, stat_tests_t_two_sided_p(t, df));
}

// Pearson chi-squared goodness-of-fit test of `observed` counts against `expected` counts that the
// caller supplies cell by cell, with k - 1 degrees of freedom (k the shorter length; cells beyond it
// are ignored, at least 1 degree). It is not a test of independence: a contingency table flattened
// into these lists is tested with the wrong degrees of freedom and gives a wrong p. A cell whose
// expected count is not positive adds nothing but still counts in k; empty lists answer (0, 1, false).
// The p_value is the regularised upper incomplete gamma Q(df / 2, chi2 / 2), computed as a tail
// (its continued fraction, not 1 - P): within 2e-13 relative of SciPy's chi2.sf down to 1e-300
// (chi-squared 50 on 3 degrees answers 7.9891792449515e-11), subnormal below and 0.0 only below the
// smallest double.
// Returns: a TestResult: statistic sum of (observed - expected)^2 / expected, the upper-tail p_value,
// and significant = p_value < 0.05.
TestResult chi_squared_test(const std::vector<double>& observed, const std::vector<double>& expected) {
  const std::size_t k = std::min(observed.size(), expected.size());
  if (k == 0) return {0.0, 1.0, false};
  const double df = k > 1 ? static_cast<double>(k - 1) : 1.0;
  double chi2 = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    const double e = expected[i];
    if (!(e > 0)) continue;
    const double diff = observed[i] - e;
    chi2 = chi2 + diff * diff / e;
  }
  double p = 1.0;
  if (!(chi2 <= 0)) p = limit(numeric::regularized_gamma_q(df / 2.0, chi2 / 2.0), 0.0, 1.0);
  return test_result(chi2, p);
}

// One-sample Kolmogorov-Smirnov test of `values` against a normal law with the sample's own mean and
// sample standard deviation (1 when there is no spread), as SciPy's kstest(x, 'norm', args=(mean,
// std)) answers it. D takes Phi from the C library's erfc (relative error below (1 + z^2) 3e-16),
// so it is kstest's statistic to within a few units in the last place of 1 (within 2e-14 up to
// n = 100,000, where the mean and spread round differently from NumPy's pairwise sums). The p-value is
// P(D_n >= D) for n draws (not Lilliefors-corrected for the fitted mean and spread) as SciPy's
// kstwo.sf(D, n), kstest's default, takes it region by region: exact by Durbin's matrix, the closed
// forms near D = 1/(2n) and D = 1 and twice Smirnov's one-sided tail from D = 1/2 on; where SciPy
// approximates, as it does: twice Smirnov's tail in the far tail, the Pelz-Good expansion for
// n > 140 (numeric/kolmogorov.h). Within 6e-12 relative of kstwo.sf on 3,897 points, n from 1 to
// 100,000 and p from 1 down to 1e-280; 0.0 where kstwo.sf is 0 (n > 140 and n D^2 >= 370). An
// empty list answers (0, 1, false).
// Returns: a TestResult: statistic D, the largest distance between the empirical and the fitted
// normal distribution function, the p_value, and significant = p_value < 0.05.
TestResult ks_test_normal(const std::vector<double>& values) {
  const std::size_t n = values.size();
  if (n == 0) return {0.0, 1.0, false};
  if (has_nan(values.data(), n)) fail("ks_test_normal: NaN value");
  const std::vector<double> x = numeric::nan_segment_sorted(values);
  const double m = numeric::mean(values);
  double s = stat_tests_sample_std(values);
  if (s == 0) s = 1.0;
  const double nd = static_cast<double>(n);
  double d = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double f = numeric::normal_cdf((x[i] - m) / s);
    const double above = std::fabs(static_cast<double>(i + 1) / nd - f);
    if (above > d) d = above;
    const double below = std::fabs(f - static_cast<double>(i) / nd);
    if (below > d) d = below;
  }
  return test_result(d, stat_tests_ks_p_value(d, n));
}

// Two-sample Kolmogorov-Smirnov test of whether `a` and `b` come from the same distribution, the
// p-value from the Kolmogorov distribution at Stephens' corrected lambda = (sqrt(e) + 0.12 + 0.11 /
// sqrt(e)) D, e = n_a n_b / (n_a + n_b) the effective size (the large-sample law, approximate for
// small samples), that tail within 3e-10 relative of SciPy's kstwobign.sf down to 1e-300 (the
// runtime's exp), subnormal below and 0.0 only below the smallest double. An empty sample answers
// (0, 1, false).
// Returns: a TestResult: statistic D, the largest gap between the two empirical distribution
// functions, the p_value, and significant = p_value < 0.05.
TestResult ks_test_2sample(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t na = a.size();
  const std::size_t nb = b.size();
  if (na == 0 || nb == 0) return {0.0, 1.0, false};
  // A NaN would stop the merge walk: neither side could advance past it.
  if (has_nan(a.data(), na) || has_nan(b.data(), nb)) fail("ks_test_2sample: NaN value");
  const std::vector<double> x = numeric::nan_segment_sorted(a);
  const std::vector<double> y = numeric::nan_segment_sorted(b);
  const double nad = static_cast<double>(na);
  const double nbd = static_cast<double>(nb);
  std::size_t i = 0;
  std::size_t j = 0;
  double d = 0.0;
  while (i < na && j < nb) {
    const double u = x[i];
    const double w = y[j];
    if (w <= u) ++j;
    if (u <= w) ++i;
    const double gap = std::fabs(static_cast<double>(i) / nad - static_cast<double>(j) / nbd);
    if (gap > d) d = gap;
  }
  const double e = static_cast<double>(static_cast<uint64_t>(na) * static_cast<uint64_t>(nb)) /
                   static_cast<double>(static_cast<uint64_t>(na) + static_cast<uint64_t>(nb));
  const double re = std::sqrt(e);
  const double lambda = (re + 0.12 + 0.11 / re) * d;
  return test_result(d, stat_tests_kolmogorov_limit_sf(lambda));
}

// Anderson-Darling test of normality against a normal law with the sample's mean and sample standard
// deviation, the statistic scaled by (1 + 0.75/n + 2.25/n^2) and the p-value from the piecewise
// formulas of D'Agostino and Stephens (0 from 13 on), a fit to the statistic's law rather than its
// exact tail, whose accuracy bounds the p_value's. Fewer than 3 values or no spread answer
// (0, 1, false).
// Returns: a TestResult: statistic the adjusted A^2, the p_value, and significant = p_value < 0.05.
TestResult anderson_darling_normal(const std::vector<double>& values) {
  const std::size_t n = values.size();
  if (n < 3) return {0.0, 1.0, false};
  const std::vector<double> x = numeric::nan_segment_sorted(values);
  const double m = numeric::mean(values);
  const double s = stat_tests_sample_std(values);
  if (s == 0) return {0.0, 1.0, false};
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double lo = limit(numeric::normal_cdf_erf_as((x[i] - m) / s), 1e-15, 0.999999999999999);
    const double hi = limit(numeric::normal_cdf_erf_as((x[n - 1 - i] - m) / s), 1e-15, 0.999999999999999);
    sum = sum + static_cast<double>(2 * i + 1) * (rt::ln(lo) + rt::ln(1.0 - hi));
  }
  const double nd = static_cast<double>(n);
  const double a2 = -nd - sum / nd;
  const double a = (0.75 / nd + 1.0 + 2.25 / (nd * nd)) * a2;
  const double aa = a * a;
  double p;
  if (a < 0.2)
    p = 1.0 - rt::exp(-13.436 + 101.14 * a - 223.73 * aa);
  else if (a < 0.34)
    p = 1.0 - rt::exp(-8.318 + 42.796 * a - 59.938 * aa);
  else if (a < 0.6)
    p = rt::exp(0.9177 - 4.279 * a - 1.38 * aa);
  else if (a < 13)
    p = rt::exp(1.2937 - 5.709 * a + 0.0186 * aa);
  else
    p = 0.0;
  return test_result(a, limit(p, 0.0, 1.0));
}

namespace {

// c[0] + c[1] x + ... + c[k-1] x^(k-1) by Horner's rule, unfused.
double poly(const double* c, int k, double x) {
  double r = c[k - 1];
  for (int i = k - 2; i >= 0; --i) r = r * x + c[i];
  return r;
}

// Royston's approximations: the corrections to the two largest coefficients
// (in 1/sqrt(n)), and the normal law of ln(1 - W): for n up to 11 of
// -ln(gamma - ln(1 - W)) with gamma, mean and log sd polynomials in n, from
// 12 on of ln(1 - W) itself with mean and log sd polynomials in ln n.
constexpr double kA1[6] = {0.0, 0.221157, -0.147981, -2.071190, 4.434685, -2.706056};
constexpr double kA2[6] = {0.0, 0.042981, -0.293762, -1.752461, 5.682633, -3.582633};
constexpr double kSmallGamma[2] = {-2.273, 0.459};
constexpr double kSmallMean[4] = {0.544, -0.39978, 0.025054, -6.714e-4};
constexpr double kSmallLogSd[4] = {1.3822, -0.77857, 0.062767, -0.0020322};
constexpr double kLargeMean[4] = {-1.5861, -0.31082, -0.083751, 0.0038915};
constexpr double kLargeLogSd[3] = {-0.4803, -0.082676, 0.0030302};

}  // namespace

// Shapiro-Wilk test of normality by Royston's approximation (1995): the coefficients are the normal
// scores at Blom's positions (i - 3/8) / (n + 1/4), scaled to unit length, with the two largest on
// each side replaced by Royston's polynomial corrections (the largest alone for n up to 5; n = 3
// uses the exact (-1/sqrt 2, 0, 1/sqrt 2)). The p-value is the upper tail of Royston's normal law
// for ln(1 - W) (n from 12 on; below, of -ln(gamma - ln(1 - W))), by erfc, and for n = 3 the exact
// law of W, within 3e-16 relative of it (mpmath) at the statistic's value however near 3/4; p agrees
// with SciPy's shapiro to a few per cent for n up to 5,000, the range the approximation was fitted
// on. Fewer than 3 values or no spread answer (1, 1, false).
// Returns: a TestResult: statistic W (up to 1, near 1 for a normal-looking sample), the p_value
// (small when the sample departs from normality), and significant = p_value < 0.05.
TestResult shapiro_wilk_approx(const std::vector<double>& values) {
  const std::size_t n = values.size();
  if (n < 3) return {1.0, 1.0, false};
  const std::vector<double> x = numeric::nan_segment_sorted(values);
  const double m = numeric::mean(values);
  double ss = 0.0;
  for (double v : x) ss = ss + (v - m) * (v - m);
  if (ss == 0) return {1.0, 1.0, false};
  const double nd = static_cast<double>(n);
  // a[i] weighs x[n - 1 - i] - x[i], i below n / 2: the upper half of the antisymmetric coefficients.
  const std::size_t half = n / 2;
  std::vector<double> a(half);
  if (n == 3) {
    a[0] = std::sqrt(0.5);
  } else {
    double sum2 = 0.0;
    for (std::size_t i = 0; i < half; ++i) {
      a[i] = -numeric::normal_quantile((static_cast<double>(i + 1) - 0.375) / (nd + 0.25));
      sum2 = sum2 + a[i] * a[i];
    }
    sum2 = sum2 * 2.0;
    const double root = std::sqrt(sum2);
    const double u = 1.0 / std::sqrt(nd);
    const double m1 = a[0];
    const double a1 = m1 / root + poly(kA1, 6, u);
    std::size_t first = 1;
    double scale;
    if (n > 5) {
      const double m2 = a[1];
      const double a2 = m2 / root + poly(kA2, 6, u);
      scale = std::sqrt((sum2 - 2.0 * (m1 * m1) - 2.0 * (m2 * m2)) / (1.0 - 2.0 * (a1 * a1) - 2.0 * (a2 * a2)));
      a[1] = a2;
      first = 2;
    } else {
      scale = std::sqrt((sum2 - 2.0 * (m1 * m1)) / (1.0 - 2.0 * (a1 * a1)));
    }
    a[0] = a1;
    for (std::size_t i = first; i < half; ++i) a[i] = a[i] / scale;
  }
  double b = 0.0;
  for (std::size_t i = 0; i < half; ++i) b = b + a[i] * (x[n - 1 - i] - x[i]);
  // W <= 1 (the coefficients have unit length); rounding may carry it past.
  double w = b * b / ss;
  if (w > 1.0) w = 1.0;
  double p;
  if (n == 3) {
    // The exact law: W = 3/4 at the least, and P(W <= w) = (6 / pi) (asin(sqrt w) - pi / 3), the
    // difference of arcsines taken as one, asin((4w - 3) / (2 (sqrt w + sqrt(3 - 3w)))), with 4w - 3
    // exact, so that a small tail near W = 3/4 keeps its digits.
    p = limit(6.0 / 3.141592653589793 *
                  std::asin((4.0 * w - 3.0) / (2.0 * (std::sqrt(w) + std::sqrt(3.0 - 3.0 * w)))),
              0.0, 1.0);
  } else {
    const double y = rt::ln(1.0 - w);
    double z;
    if (n <= 11) {
      const double gamma = poly(kSmallGamma, 2, nd);
      // ln(1 - W) at or past gamma lies beyond the transform, in the far lower tail of W.
      if (y >= gamma) return test_result(w, 0.0);
      z = (-rt::ln(gamma - y) - poly(kSmallMean, 4, nd)) / rt::exp(poly(kSmallLogSd, 4, nd));
    } else {
      const double ln_n = rt::ln(nd);
      z = (y - poly(kLargeMean, 4, ln_n)) / rt::exp(poly(kLargeLogSd, 3, ln_n));
    }
    p = numeric::normal_cdf(-z);
  }
  return test_result(w, p);
}

// Pearson product-moment correlation of x and y with its two-sided t-test p-value on k - 2 degrees
// of freedom, k the shorter length (values beyond it are ignored); the p_value is the t tail computed
// as a tail, within 2e-13 relative of SciPy's 2 t.sf(|t|, k - 2) down to 1e-300 and 0.0 only below
// the smallest double. Fewer than 3 pairs or a list with no spread answer (0, 1); a perfect
// correlation answers p = 0.
// Returns: a CorrResult: r in [-1, 1] and the two-sided p_value of r = 0.
CorrResult pearson_r(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t k = std::min(x.size(), y.size());
  if (k < 3) return {0.0, 1.0};
  const double mx = numeric::mean(std::span<const double>(x.data(), k));
  const double my = numeric::mean(std::span<const double>(y.data(), k));
  double sxx = 0.0;
  double syy = 0.0;
  double sxy = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    const double dx = x[i] - mx;
    const double dy = y[i] - my;
    sxx = sxx + dx * dx;
    syy = syy + dy * dy;
    sxy = sxy + dx * dy;
  }
  if (sxx * syy == 0) return {0.0, 1.0};
  const double r = limit(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
  if (r * r >= 1) return {r, 0.0};
  const double df = static_cast<double>(k - 2);
  const double t = r * std::sqrt(df) / std::sqrt(1.0 - r * r);
  return {r, stat_tests_t_two_sided_p(t, df)};
}

// Spearman rank correlation: the Pearson correlation of the average ranks (ties share their mean
// rank) of the first k values of x and y, k the shorter length, with the same t-based two-sided
// p-value (within 2e-13 relative of SciPy's t tail down to 1e-300). Fewer than 3 pairs answer (0, 1).
// Returns: a CorrResult: rho as r in [-1, 1] and the two-sided p_value of rho = 0.
CorrResult spearman_r(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t k = std::min(x.size(), y.size());
  if (k < 3) return {0.0, 1.0};
  // A NaN would stop the ranking sort and give the values around it wrong ranks.
  if (has_nan(x.data(), k) || has_nan(y.data(), k)) fail("spearman_r: NaN value");
  const auto kn = static_cast<int64_t>(k);
  return pearson_r(average_ranks(x, kn), average_ranks(y, kn));
}

namespace {

// The strict variants' refusals, in the order they are tested. The texts name
// the function and the position; the reply is still the generic failure.
struct StrictTexts {
  const char* name;
  const char* x_count;  // what "(of <n> ...)" counts for x
  const char* y_count;
  const char* statistic;
};

void check_strict(const StrictTexts& t, const std::vector<double>& x, const std::vector<double>& y) {
  const std::string f = t.name;
  if (x.size() != y.size())
    fail(f + ": x has " + std::to_string(x.size()) + " values but y has " + std::to_string(y.size()) +
         "; both must be aligned to the same rows before correlating -- pass values from the same index space, "
         "not two independently-filtered columns");
  const std::string n = std::to_string(x.size());
  const std::string tail =
      "; NaN and \u00b1Inf are rejected at ingest, never aggregated into " + std::string(t.statistic) + " or p_value";
  const auto count = static_cast<int64_t>(x.size());
  if (const int64_t i = first_non_finite_index(x, count); i >= 0)
    fail(f + ": x[" + std::to_string(i) + "] is not finite (of " + n + " " + t.x_count + ")" + tail);
  if (const int64_t i = first_non_finite_index(y, count); i >= 0)
    fail(f + ": y[" + std::to_string(i) + "] is not finite (of " + n + " " + t.y_count + ")" + tail);
}

}  // namespace

// `stat_tests.pearson_r` for callers that want misaligned data refused: lists of different lengths
// or any NaN or infinite value are refused with the generic failure instead of being cut to the
// shorter length. Otherwise it answers what `stat_tests.pearson_r` answers (fewer than 3 pairs give
// (0, 1)).
// Returns: a CorrResult: r in [-1, 1] and the two-sided p_value of r = 0.
CorrResult pearson_r_strict(const std::vector<double>& x, const std::vector<double>& y) {
  check_strict({"pearson_r_strict", "values in x", "values in y", "r"}, x, y);
  return pearson_r(x, y);
}

// `stat_tests.spearman_r` for callers that want misaligned data refused: lists of different lengths
// or any NaN or infinite value are refused with the generic failure instead of being cut to the
// shorter length. Otherwise it answers what `stat_tests.spearman_r` answers.
// Returns: a CorrResult: rho as r in [-1, 1] and the two-sided p_value of rho = 0.
CorrResult spearman_r_strict(const std::vector<double>& x, const std::vector<double>& y) {
  check_strict({"spearman_r_strict", "compared values", "compared values", "rho"}, x, y);
  return spearman_r(x, y);
}

struct ContingencyResult {
  double statistic = 0;
  double p_value = 1;
  int64_t dof = 0;
  std::vector<std::vector<double>> expected;
};
VORN_RECORD(ContingencyResult, statistic, p_value, dof, expected)

struct FisherResult {
  double odds_ratio = 0;
  bool odds_ratio_finite = true;
  double p_value = 1;
};
VORN_RECORD(FisherResult, odds_ratio, odds_ratio_finite, p_value)

namespace {

constexpr double kMinNormal = std::numeric_limits<double>::min();
constexpr double kMaxDouble = std::numeric_limits<double>::max();

std::string cell_name(std::size_t i, std::size_t j) {
  return "table[" + std::to_string(i) + "][" + std::to_string(j) + "]";
}

}  // namespace

// Pearson's chi-squared test of independence of the rows and columns of a contingency table of
// counts, as scipy.stats.chi2_contingency: expected counts row sum x column sum / total, (r - 1)(c - 1)
// degrees of freedom and, when that is 1 and `correction` holds (the default), Yates' continuity
// correction (each observed count moved by 0.5, or by its whole distance when nearer, towards its
// expected count). Counts need not be whole. Refused, naming the cell or the line: a ragged table,
// fewer than 2 rows or 2 columns, a negative count, and a row or column of zeros (an expected count
// of 0), a total past the largest double; a statistic past it fails as a non-finite result. The
// statistic and expected counts are within 5e-16 relative of SciPy's, the p_value, the upper tail
// Q(dof / 2, chi2 / 2) computed as a tail, within 1e-15 relative of mpmath's (SciPy's chi2.sf is within
// 1.1e-13) on 746 random tables from 2 x 2 to 5 x 6, counts up to 5,000, down to 1e-300: the 3 x 4
// table [[648, 324, 243, 405], [162, 486, 324, 648], [405, 243, 648, 162]] answers p =
// 4.0200602486879935e-189 to its last digits. Subnormal below, 0.0 only below the smallest double.
// Returns: a ContingencyResult: statistic chi2 (corrected when the correction applied), the upper-tail
// p_value, dof, and expected, the table of expected counts under independence.
ContingencyResult chi2_contingency(const std::vector<std::vector<double>>& table, bool correction) {
  const std::string f = "stat_tests.chi2_contingency: ";
  const std::size_t r = table.size();
  if (r < 2) refuse_invalid(f + "table has " + std::to_string(r) + " rows; a test of independence needs at least 2");
  const std::size_t c = table[0].size();
  if (c < 2)
    refuse_invalid(f + "table has " + std::to_string(c) + " columns; a test of independence needs at least 2");
  for (std::size_t i = 1; i < r; ++i)
    if (table[i].size() != c)
      refuse_invalid(f + "table row " + std::to_string(i) + " has " + std::to_string(table[i].size()) +
                     " values but row 0 has " + std::to_string(c));
  guard::charge(r, c, guard::kFewOps);
  std::vector<double> row(r, 0.0);
  std::vector<double> col(c, 0.0);
  double total = 0.0;
  for (std::size_t i = 0; i < r; ++i)
    for (std::size_t j = 0; j < c; ++j) {
      const double v = table[i][j];
      if (!std::isfinite(v)) refuse_invalid(f + cell_name(i, j) + " = " + num::format_float64(v) + " is not finite");
      if (v < 0) refuse_invalid(f + cell_name(i, j) + " = " + num::format_float64(v) + " must not be negative");
      row[i] += v;
      col[j] += v;
      total += v;
    }
  if (!std::isfinite(total)) refuse_invalid(f + "the table's total is past the largest double");
  for (std::size_t i = 0; i < r; ++i)
    if (row[i] == 0)
      refuse_invalid(f + "table row " + std::to_string(i) + " is all zeros, so its expected counts are 0");
  for (std::size_t j = 0; j < c; ++j)
    if (col[j] == 0)
      refuse_invalid(f + "table column " + std::to_string(j) + " is all zeros, so its expected counts are 0");
  const uint64_t dof = static_cast<uint64_t>(r - 1) * static_cast<uint64_t>(c - 1);
  const bool yates = correction && dof == 1;
  ContingencyResult out;
  out.dof = static_cast<int64_t>(dof);
  out.expected.assign(r, std::vector<double>(c, 0.0));
  double chi2 = 0.0;
  for (std::size_t i = 0; i < r; ++i)
    for (std::size_t j = 0; j < c; ++j) {
      // SciPy's (row x column) / total, but row x (column / total) where the product leaves the
      // normal range, and likewise (d / e) d for d^2.
      const double rc = row[i] * col[j];
      const double e = rc >= kMinNormal && rc <= kMaxDouble ? rc / total : row[i] * (col[j] / total);
      out.expected[i][j] = e;
      double d = table[i][j] - e;
      if (yates) d = d > 0 ? std::fmax(d - 0.5, 0.0) : std::fmin(d + 0.5, 0.0);
      const double dd = d * d;
      chi2 += (dd >= kMinNormal && dd <= kMaxDouble) || d == 0 ? dd / e : d / e * d;
    }
  out.statistic = chi2;
  out.p_value = chi2 > 0 ? limit(numeric::regularized_gamma_q(static_cast<double>(dof) / 2.0, chi2 / 2.0), 0.0, 1.0)
                         : 1.0;
  return out;
}

namespace {

// The hypergeometric law of the top-left count x of a 2 x 2 table with the margins held: rows
// k and total - k, first column n. ln P(x) is ln C(k, x) q^.. + ln C(total - k, n - x) q^.. - ln
// C(total, n) q^.. by Loader's saddle-point form (numeric/binomial.h) with one p for all three, which
// cancels whatever p is; p is n / total on a grid of 2^-53 so that 1 - p is exact.
struct Hypergeometric {
  double k, rest, n, total, p, log_norm;
  int64_t lo, hi, top;

  Hypergeometric(int64_t k_, int64_t rest_, int64_t n_) {
    k = static_cast<double>(k_);
    rest = static_cast<double>(rest_);
    n = static_cast<double>(n_);
    total = k + rest;
    double steps = std::nearbyint(std::ldexp(n / total, 53));
    steps = std::fmin(std::fmax(steps, 1.0), 0x1p53 - 1.0);
    p = std::ldexp(steps, -53);
    log_norm = binomial_term(total, n);
    lo = n_ > rest_ ? n_ - rest_ : 0;
    hi = n_ < k_ ? n_ : k_;
    // The most likely x (the larger when two are), floor((n + 1)(k + 1) / (total + 2)), in integers.
    using Wide = unsigned __int128;
    top = static_cast<int64_t>(static_cast<Wide>(n_ + 1) * static_cast<Wide>(k_ + 1) /
                               static_cast<Wide>(k_ + rest_ + 2));
    if (top < lo) top = lo;
    if (top > hi) top = hi;
  }

  double binomial_term(double m, double i) const {
    if (m == 0) return 0.0;
    if (i == 0) return m * std::log1p(-p);
    if (i == m) return m * std::log(p);
    return numeric::binomial_log_pmf(m, i, p);
  }

  double log_pmf(int64_t x) const {
    const double xd = static_cast<double>(x);
    return (binomial_term(k, xd) + binomial_term(rest, n - xd)) - log_norm;
  }
  double pmf(int64_t x) const { return std::exp(log_pmf(x)); }

  int64_t mode() const { return top; }
};

constexpr uint64_t kTermSteps = 4 * guard::kElementary;

// P(X <= a) for a at or below the mode (terms fall away from a), summed from a down until a term
// no longer changes the sum.
double lower_sum(const Hypergeometric& h, int64_t a) {
  double s = 0.0;
  int64_t x = a;
  for ([[maybe_unused]] int64_t pass : guard::passes(a - h.lo + 1, kTermSteps)) {
    const double t = h.pmf(x);
    if (t <= s * 0x1p-60) break;
    s += t;
    --x;
  }
  return s;
}

// P(X >= a) for a at or above the mode.
double upper_sum(const Hypergeometric& h, int64_t a) {
  double s = 0.0;
  int64_t x = a;
  for ([[maybe_unused]] int64_t pass : guard::passes(h.hi - a + 1, kTermSteps)) {
    const double t = h.pmf(x);
    if (t <= s * 0x1p-60) break;
    s += t;
    ++x;
  }
  return s;
}

// P(X <= a) for any a in the support.
double cdf(const Hypergeometric& h, int64_t a) {
  if (a >= h.hi) return 1.0;
  if (a <= h.mode()) return std::fmin(lower_sum(h, a), 1.0);
  return std::fmax(1.0 - upper_sum(h, a + 1), 0.0);
}

// P(X >= a).
double sf(const Hypergeometric& h, int64_t a) {
  if (a <= h.lo) return 1.0;
  if (a >= h.mode()) return std::fmin(upper_sum(h, a), 1.0);
  return std::fmax(1.0 - lower_sum(h, a - 1), 0.0);
}

// Whether P(x) counts as no more likely than P(a): P(x) <= P(a) (1 + 1e-14), SciPy's tolerance for
// ties, widened by the rounding of the logarithms (a few units in the last place of each term).
bool no_more_likely(double log_px, double log_pa) {
  const double slack = 1e-14 + 0x1p-46 * std::fmax(1.0, std::fabs(log_pa));
  return log_px <= log_pa + slack;
}

// The two-sided p: P(a) and every table no more likely, the tail beyond a and, past the mode on
// the other side, the tail from the first x no more likely than a (found by bisection: P falls
// away from the mode).
double two_sided(const Hypergeometric& h, int64_t a) {
  const int64_t m = h.mode();
  const double la = h.log_pmf(a);
  if (no_more_likely(h.log_pmf(m), la)) return 1.0;
  if (a < m) {
    const double low = lower_sum(h, a);
    if (!no_more_likely(h.log_pmf(h.hi), la)) return std::fmin(low, 1.0);
    int64_t in = m, out = h.hi;  // P(in) is above P(a), P(out) is not
    for ([[maybe_unused]] int64_t pass : guard::passes(64, kTermSteps)) {
      if (out - in <= 1) break;
      const int64_t mid = in + (out - in) / 2;
      (no_more_likely(h.log_pmf(mid), la) ? out : in) = mid;
    }
    return std::fmin(low + upper_sum(h, out), 1.0);
  }
  const double high = upper_sum(h, a);
  if (!no_more_likely(h.log_pmf(h.lo), la)) return std::fmin(high, 1.0);
  int64_t in = m, out = h.lo;
  for ([[maybe_unused]] int64_t pass : guard::passes(64, kTermSteps)) {
    if (in - out <= 1) break;
    const int64_t mid = out + (in - out) / 2;
    (no_more_likely(h.log_pmf(mid), la) ? out : in) = mid;
  }
  return std::fmin(high + lower_sum(h, out), 1.0);
}

}  // namespace

// Fisher's exact test of a 2 x 2 table [[a, b], [c, d]] of counts, as scipy.stats.fisher_exact: the
// margins held, a follows the hypergeometric law. `alternative` "two-sided" (the default) sums the
// probabilities of the tables no more likely than the observed one (within SciPy's relative 1e-14
// for ties); "less" is P(X <= a), "greater" P(X >= a). The probabilities are taken in logs by
// Loader's saddle-point form and summed from the observed table outwards: p is within 5e-13 relative
// of the exact sum of the hypergeometric probabilities (Python's integer binomials; SciPy agrees with
// it to 1e-15) on 1,155 random tables and alternatives, counts from 0 to 5,000, p down to 1e-300
// (subnormal below, 0.0 only below the smallest double). The walk costs a term per table that still
// adds to p: a table whose law spreads over millions of values (counts near 1e15) passes the call's
// budget. The odds ratio is the
// sample one, a d / (b c): infinite (odds_ratio_finite false) when b c = 0 and a d > 0. Refused,
// naming the cell or line: a table that is not 2 x 2, a negative count, a row or column of zeros
// (the odds ratio is 0 / 0), a total above 2^53, and an unknown alternative.
// Returns: a FisherResult: odds_ratio (the largest double when it is infinite), odds_ratio_finite, and
// the p_value.
FisherResult fisher_exact(const std::vector<std::vector<int64_t>>& table, const std::string& alternative) {
  const std::string f = "stat_tests.fisher_exact: ";
  if (table.size() != 2)
    refuse_invalid(f + "table has " + std::to_string(table.size()) + " rows; Fisher's exact test takes a 2 x 2 table");
  for (std::size_t i = 0; i < 2; ++i)
    if (table[i].size() != 2)
      refuse_invalid(f + "table row " + std::to_string(i) + " has " + std::to_string(table[i].size()) +
                     " values; Fisher's exact test takes a 2 x 2 table");
  static constexpr std::string_view kAlternatives[] = {"two-sided", "less", "greater"};
  if (alternative != "two-sided" && alternative != "less" && alternative != "greater")
    refuse_invalid(f + "unknown alternative '" + reply::quoted_text(alternative) + "' for alternative (argument 1)" +
                   json::known_names_note(alternative, kAlternatives, "alternatives"));
  constexpr int64_t kMaxTotal = int64_t{1} << 53;
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 2; ++j) {
      const int64_t v = table[i][j];
      if (v < 0) refuse_invalid(f + cell_name(i, j) + " = " + num::format_int(v) + " must not be negative");
      if (v > kMaxTotal)
        refuse_invalid(f + cell_name(i, j) + " = " + num::format_int(v) + " is above 2^53, where counts stop being exact");
    }
  const int64_t a = table[0][0], b = table[0][1], c = table[1][0], d = table[1][1];
  if (a + b + c + d > kMaxTotal)
    refuse_invalid(f + "the table's total " + num::format_int(a + b + c + d) + " is above 2^53, where counts stop being exact");
  if (a + b == 0 || c + d == 0)
    refuse_invalid(f + "table row " + std::to_string(a + b == 0 ? 0 : 1) + " is all zeros, so the odds ratio is 0 / 0");
  if (a + c == 0 || b + d == 0)
    refuse_invalid(f + "table column " + std::to_string(a + c == 0 ? 0 : 1) + " is all zeros, so the odds ratio is 0 / 0");
  FisherResult out;
  const double bc = static_cast<double>(b) * static_cast<double>(c);
  if (bc == 0) {
    out.odds_ratio = std::numeric_limits<double>::max();
    out.odds_ratio_finite = false;
  } else {
    out.odds_ratio = static_cast<double>(a) * static_cast<double>(d) / bc;
  }
  const Hypergeometric h(a + b, c + d, a + c);
  if (alternative == "less")
    out.p_value = cdf(h, a);
  else if (alternative == "greater")
    out.p_value = sf(h, a);
  else
    out.p_value = two_sided(h, a);
  return out;
}

const Module& module() {
  static const Module m{"stat_tests",
                        {
                            fn("t_test_1sample", &t_test_1sample),
                            fn("t_test_2sample", &t_test_2sample),
                            fn("chi_squared_test", &chi_squared_test),
                            fn("ks_test_normal", &ks_test_normal),
                            fn("ks_test_2sample", &ks_test_2sample),
                            fn("anderson_darling_normal", &anderson_darling_normal),
                            fn("shapiro_wilk_approx", &shapiro_wilk_approx),
                            fn("pearson_r", &pearson_r),
                            fn("spearman_r", &spearman_r),
                            fn("pearson_r_strict", &pearson_r_strict),
                            fn("spearman_r_strict", &spearman_r_strict),
                            fn("chi2_contingency", &chi2_contingency, true),
                            fn("fisher_exact", &fisher_exact, std::string("two-sided")),
                        }};
  return m;
}

}  // namespace vorn::lib::stat_tests
