// Module inference.assume: assumption checks (equal variances, expected cell
// counts, normality of residuals) and two classical tests that verify their
// p-values against a reference and report the checks they rest on. Input
// problems come back as status codes in the records, never as failures.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"
#include "library/inference/core.h"
#include "library/stat_tests.h"
#include "library/stats_bootstrap.h"
#include "numeric/descriptive.h"
#include "numeric/proportions.h"
#include "numeric/sort.h"
#include "numeric/special.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::inference::assume {

using namespace inference::core;

struct AssumptionVerdict {
  int64_t status = kStatusOk;
  std::string method = "levene_brown_forsythe_median_centred";
  int64_t n = 0;
  int64_t group_count = 0;
  double alpha = 0;
  double statistic = 0;
  double p_value = -1;
  double df1 = -1;
  double df2 = -1;
  bool holds = false;
  double variance_ratio = -1;
  bool ratio_defined = false;
};
VORN_RECORD(AssumptionVerdict, status, method, n, group_count, alpha, statistic, p_value, df1, df2, holds,
            variance_ratio, ratio_defined)

struct CellCountVerdict {
  int64_t status = kStatusOk;
  std::string method = "chi_squared_minimum_expected_cell";
  int64_t cells = 0;
  double statistic = 0;
  double p_value = -1;
  double df = -1;
  int64_t cells_below_minimum = -1;
  double smallest_expected = -1;
  double minimum_expected = 0;
  double observed_total = 0;
  double expected_total = 0;
  bool totals_match = false;
  bool holds = false;
};
VORN_RECORD(CellCountVerdict, status, method, cells, statistic, p_value, df, cells_below_minimum, smallest_expected,
            minimum_expected, observed_total, expected_total, totals_match, holds)

struct NormalityVerdict {
  int64_t status = kStatusOk;
  std::string method = "shapiro_wilk_and_anderson_darling";
  int64_t n = 0;
  double alpha = 0;
  double sw_statistic = 0;
  double sw_p_value = -1;
  bool sw_normal = false;
  double ad_statistic = 0;
  double ad_p_value = -1;
  bool ad_normal = false;
  bool tests_agree = false;
  bool holds = false;
};
VORN_RECORD(NormalityVerdict, status, method, n, alpha, sw_statistic, sw_p_value, sw_normal, ad_statistic,
            ad_p_value, ad_normal, tests_agree, holds)

struct CheckedTest {
  int64_t status = kStatusOk;
  std::string method = "welch_two_sample_t";
  int64_t size1 = 0;
  int64_t size2 = 0;
  double alpha = 0;
  double mean1 = 0;
  double mean2 = 0;
  double variance1 = -1;
  double variance2 = -1;
  double statistic = 0;
  bool statistic_agrees = false;
  double df = -1;
  double p_value = -1;
  double reference_p_value = -1;
  bool p_value_agrees = false;
  bool reject = false;
  double variance_p_value = -1;
  bool variances_homogeneous = false;
  bool normality_checked = false;
  bool normal1 = false;
  bool normal2 = false;
  bool both_normal = false;
};
VORN_RECORD(CheckedTest, status, method, size1, size2, alpha, mean1, mean2, variance1, variance2, statistic,
            statistic_agrees, df, p_value, reference_p_value, p_value_agrees, reject, variance_p_value,
            variances_homogeneous, normality_checked, normal1, normal2, both_normal)

struct CheckedProportionTest {
  int64_t status = kStatusOk;
  std::string method = "two_proportion_pooled_z";
  int64_t trials1 = 0;
  int64_t trials2 = 0;
  double alpha = 0;
  double p1 = -1;
  double p2 = -1;
  double statistic = 0;
  double p_value = -1;
  double reference_p_value = -1;
  bool p_value_agrees = false;
  double smallest_cell = -1;
  bool large_sample = false;
  bool reject = false;
  double ci1_low = 0;
  double ci1_high = 0;
  double ci2_low = 0;
  double ci2_high = 0;
};
VORN_RECORD(CheckedProportionTest, status, method, trials1, trials2, alpha, p1, p2, statistic, p_value,
            reference_p_value, p_value_agrees, smallest_cell, large_sample, reject, ci1_low, ci1_high, ci2_low,
            ci2_high)

namespace {

bool open_unit(double a) { return std::isfinite(a) && a > 0.0 && a < 1.0; }

template <class R>
R failed(R r, int64_t status) {
  r.status = status;
  return r;
}

struct AdResult {
  double statistic = 0;
  double p_value = 1;
};

// Anderson-Darling normality test; the variance is summed in the given order.
AdResult anderson_darling_normal(const std::vector<double>& x) {
  const std::size_t n = x.size();
  if (n < 3) return {};
  const double mean = numeric::mean(x);
  double ss = 0.0;
  for (double v : x) ss = ss + (v - mean) * (v - mean);
  const double s2 = ss / static_cast<double>(n - 1);
  if (s2 == 0.0) return {};
  const double sd = std::sqrt(s2);
  const std::vector<double> y = numeric::nan_segment_sorted(x);
  double S = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double F = rt::max(numeric::normal_cdf_erf_as_fma((y[i] - mean) / sd), 1e-15);
    const double H = rt::max(numeric::normal_cdf_erf_as_fma((y[n - 1 - i] - mean) / sd), 1e-15);
    if (F > 0.999999999999999) F = 0.999999999999999;
    const double upper = H > 0.999999999999999 ? 9.992007221626409e-16 : 1.0 - H;
    S = S + static_cast<double>(2 * i + 1) * (rt::ln(F) + rt::ln(upper));
  }
  const double nd = static_cast<double>(n);
  const double a2 = -nd - S / nd;
  const double M = a2 * ((0.75 / nd + 1.0) + 2.25 / (nd * nd));
  const double M2 = M * M;
  double p;
  if (M < 0.2) p = 1.0 - rt::exp(-13.436 + 101.14 * M - 223.73 * M2);
  else if (M < 0.34) p = 1.0 - rt::exp(-8.318 + 42.796 * M - 59.938 * M2);
  else if (M < 0.6) p = rt::exp(0.9177 - 4.279 * M - 1.38 * M2);
  else if (M < 13.0) p = rt::exp(1.2937 - 5.709 * M + 0.0186 * M2);
  else p = 0.0;
  p = p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p);
  return {M, p};
}

}  // namespace

// Equal-variance check by the Brown-Forsythe (median-centred Levene) test: one-way ANOVA F on |x - group median|, with
// k - 1 and N - k degrees of freedom. values holds the groups one after another, group_sizes their lengths in order (at
// least 2 groups of at least 2 values, N = sum at most 4,096). Input problems answer a status, never a failure: fewer
// than 2 groups or a group under 2 values 332, alpha outside (0, 1) 326, a total over 4,096 322, sizes not summing to
// len(values) 321, a non-finite value 323, no spread around the medians 339. The p-value is
// `inference.core.inference_f_sf`'s upper tail, within 3e-12 relative of the F tail down to 1e-300.
// Returns: an AssumptionVerdict record: status (320 ok or a code above), method, n, group_count, alpha, statistic (F),
// p_value, df1, df2, holds (p_value >= alpha), variance_ratio (largest over smallest sample variance, -1 when the
// smallest is 0) and ratio_defined.
AssumptionVerdict variance_homogeneity_flat(const std::vector<double>& values, const std::vector<int64_t>& group_sizes,
                                            double alpha) {
  AssumptionVerdict r;
  r.n = static_cast<int64_t>(values.size());
  r.group_count = static_cast<int64_t>(group_sizes.size());
  r.alpha = alpha;
  const std::size_t k = group_sizes.size();
  if (k < 2) return failed(r, kStatusGroupLengths);
  if (!open_unit(alpha)) return failed(r, kStatusAlphaOutside);
  int64_t total = 0;
  for (int64_t s : group_sizes) {
    if (s < 2) return failed(r, kStatusGroupLengths);
    if (s > kMaxAssumeSample) return failed(r, kStatusCeiling);
    total += s;
    if (total > kMaxAssumeSample) return failed(r, kStatusCeiling);
  }
  if (static_cast<uint64_t>(total) != values.size()) return failed(r, kStatusShapeMismatch);
  for (double v : values)
    if (!std::isfinite(v)) return failed(r, kStatusNonFinite);

  const double N = static_cast<double>(total), kd = static_cast<double>(k);
  std::vector<double> z(values.size()), zbar(k), variances(k);
  double zsum_all = 0.0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t s = static_cast<std::size_t>(group_sizes[i]);
    const std::vector<double> group(values.begin() + at, values.begin() + at + s);
    const double m = stats_bootstrap::stats_bootstrap_median(group);
    double zs = 0.0;
    for (std::size_t j = 0; j < s; ++j) {
      z[at + j] = std::fabs(group[j] - m);
      zs = zs + z[at + j];
      zsum_all = zsum_all + z[at + j];
    }
    zbar[i] = zs / static_cast<double>(s);
    variances[i] = numeric::sample_variance_unfused(group);
    at += s;
  }
  const double zbar_all = zsum_all / N;
  double W = 0.0, B = 0.0;
  at = 0;
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t s = static_cast<std::size_t>(group_sizes[i]);
    for (std::size_t j = 0; j < s; ++j) W = W + (z[at + j] - zbar[i]) * (z[at + j] - zbar[i]);
    B = B + static_cast<double>(s) * ((zbar[i] - zbar_all) * (zbar[i] - zbar_all));
    at += s;
  }
  if (!(W > 0.0)) return failed(r, kStatusNoValue);
  const double F = ((N - kd) / (kd - 1.0)) * (B / W);
  if (!std::isfinite(F) || F < 0.0) return failed(r, kStatusNoValue);
  const double p = inference_f_sf(F, kd - 1.0, N - kd);
  if (!std::isfinite(p)) return failed(r, kStatusNoValue);
  r.statistic = F;
  r.p_value = p;
  r.holds = p >= alpha;
  double vmin = variances[0], vmax = variances[0];
  for (double v : variances) {
    vmin = v < vmin ? v : vmin;
    vmax = v > vmax ? v : vmax;
  }
  if (vmin > 0.0) {
    r.variance_ratio = vmax / vmin;
    r.ratio_defined = true;
  }
  r.df1 = kd - 1.0;
  r.df2 = N - kd;
  r.status = kStatusOk;
  return r;
}

// Expected-cell-count check behind a chi-squared goodness-of-fit test: counts the cells whose expected count (the
// caller's, same order as observed) is below min_expected, compares the totals, and runs the goodness-of-fit test with
// cells - 1 degrees of freedom. Status instead of a failure: no cells 324, lengths differ 321, over 4,096 cells 322,
// min_expected negative or not finite 326, a non-finite count 323, a negative count 331, an expected count of 0 339.
// The p-value is `stat_tests.chi_squared_test`'s, with the accuracy stated there.
// Returns: a CellCountVerdict record: status (320 ok or a code above), method, cells, statistic (chi-squared), p_value,
// df, cells_below_minimum, smallest_expected, minimum_expected, observed_total, expected_total, totals_match (within
// 2^-44 relative), holds (totals match and no cell below the minimum).
CellCountVerdict expected_counts_flat(const std::vector<double>& observed, const std::vector<double>& expected,
                                      double min_expected) {
  CellCountVerdict r;
  const std::size_t n = observed.size();
  r.cells = static_cast<int64_t>(n);
  r.minimum_expected = min_expected;
  if (n == 0) return failed(r, kStatusNoObservations);
  if (expected.size() != n) return failed(r, kStatusShapeMismatch);
  if (n > static_cast<std::size_t>(kMaxAssumeSample)) return failed(r, kStatusCeiling);
  if (!std::isfinite(min_expected) || min_expected < 0.0) return failed(r, kStatusAlphaOutside);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(observed[i]) || !std::isfinite(expected[i])) return failed(r, kStatusNonFinite);
    if (observed[i] < 0.0 || expected[i] < 0.0) return failed(r, kStatusResponseRange);
    if (expected[i] == 0.0) return failed(r, kStatusNoValue);
  }
  double smallest = expected[0], obs_total = 0.0, exp_total = 0.0;
  int64_t below = 0;
  for (std::size_t i = 0; i < n; ++i) {
    smallest = expected[i] < smallest ? expected[i] : smallest;
    if (expected[i] < min_expected) ++below;
    obs_total = obs_total + observed[i];
    exp_total = exp_total + expected[i];
  }
  const stat_tests::TestResult chi = stat_tests::chi_squared_test(observed, expected);
  if (!std::isfinite(chi.statistic)) return failed(r, kStatusNoValue);
  if (!std::isfinite(chi.p_value) || chi.p_value < 0.0 || chi.p_value > 1.0) return failed(r, kStatusNotProbability);
  const double M = obs_total > exp_total ? obs_total : exp_total;
  r.statistic = chi.statistic;
  r.p_value = chi.p_value;
  r.df = n > 1 ? static_cast<double>(n - 1) : 1.0;
  r.cells_below_minimum = below;
  r.smallest_expected = smallest;
  r.observed_total = obs_total;
  r.expected_total = exp_total;
  r.totals_match = std::isfinite(M) && std::fabs(obs_total - exp_total) <= M * kTwoPowMinus44;
  r.holds = r.totals_match && below == 0;
  r.status = kStatusOk;
  return r;
}

// Normality check of the first n residuals by an approximate Shapiro-Wilk test and the Anderson-Darling test
// (small-sample corrected statistic, D'Agostino-Stephens p-value), each against alpha. Status instead of a failure: n <
// 1 324, n above len(residuals) 321, n over 4,096 322, n < 3 325, alpha outside (0, 1) 326, a non-finite value 323.
// Returns: a NormalityVerdict record: status (320 ok or a code above), method, n, alpha, sw_statistic, sw_p_value,
// sw_normal (p >= alpha), ad_statistic, ad_p_value, ad_normal, tests_agree (both verdicts the same), holds (both say
// normal).
NormalityVerdict residual_normality_flat(const std::vector<double>& residuals, int64_t n, double alpha) {
  NormalityVerdict r;
  r.n = n;
  r.alpha = alpha;
  if (n < 1) return failed(r, kStatusNoObservations);
  if (static_cast<uint64_t>(n) > residuals.size()) return failed(r, kStatusShapeMismatch);
  if (n > kMaxAssumeSample) return failed(r, kStatusCeiling);
  if (n < 3) return failed(r, kStatusTooFew);
  if (!open_unit(alpha)) return failed(r, kStatusAlphaOutside);
  const std::vector<double> x(residuals.begin(), residuals.begin() + n);
  for (double v : x)
    if (!std::isfinite(v)) return failed(r, kStatusNonFinite);
  const stat_tests::TestResult sw = stat_tests::shapiro_wilk_approx(x);
  const AdResult ad = anderson_darling_normal(x);
  const auto probability = [](double p) { return std::isfinite(p) && p >= 0.0 && p <= 1.0; };
  if (!probability(sw.p_value) || !probability(ad.p_value)) return failed(r, kStatusNotProbability);
  r.sw_statistic = sw.statistic;
  r.sw_p_value = sw.p_value;
  r.sw_normal = sw.p_value >= alpha;
  r.ad_statistic = ad.statistic;
  r.ad_p_value = ad.p_value;
  r.ad_normal = ad.p_value >= alpha;
  r.tests_agree = r.sw_normal == r.ad_normal;
  r.holds = r.sw_normal && r.ad_normal;
  r.status = kStatusOk;
  return r;
}

// Welch's two-sample t test (unequal variances, Welch-Satterthwaite df, two-sided) with its p-value checked against
// `stat_tests.t_test_2sample`, plus the Brown-Forsythe variance check and a normality check of each group at the same
// alpha. values holds group 1 (size1 values) then group 2 (size2 values). Status instead of a failure: a group under 2
// values 325, over 4,096 322, len(values) not size1 + size2 321, alpha outside (0, 1) 326, non-finite 323, both groups
// constant 339. The p-value is `inference.core.inference_t_sf_two_sided`'s, within 2e-13 relative of the t tail down
// to 1e-300; the reference_p_value is `stat_tests.t_test_2sample`'s, with the accuracy stated there (they agree when
// within 1e-6 + 2^-44 p).
// Returns: a CheckedTest record: status, method, size1, size2, alpha, mean1, mean2, variance1, variance2 (sample),
// statistic (t), statistic_agrees, df, p_value (two-sided), reference_p_value, p_value_agrees (within 1e-6), reject (p
// < alpha), variance_p_value, variances_homogeneous, normality_checked, normal1, normal2, both_normal.
CheckedTest t_test_checked_flat(const std::vector<double>& values, int64_t size1, int64_t size2, double alpha) {
  CheckedTest r;
  r.size1 = size1;
  r.size2 = size2;
  r.alpha = alpha;
  if (size1 < 2 || size2 < 2) return failed(r, kStatusTooFew);
  if (size1 > kMaxAssumeSample || size2 > kMaxAssumeSample) return failed(r, kStatusCeiling);
  if (values.size() != static_cast<uint64_t>(size1 + size2)) return failed(r, kStatusShapeMismatch);
  if (!open_unit(alpha)) return failed(r, kStatusAlphaOutside);
  for (double v : values)
    if (!std::isfinite(v)) return failed(r, kStatusNonFinite);
  const std::vector<double> g1(values.begin(), values.begin() + size1), g2(values.begin() + size1, values.end());
  const double n1 = static_cast<double>(size1), n2 = static_cast<double>(size2);

  const stat_tests::TestResult ref = stat_tests::t_test_2sample(g1, g2);
  const double m1 = numeric::mean(g1), m2 = numeric::mean(g2);
  const double v1 = numeric::sample_variance_unfused(g1), v2 = numeric::sample_variance_unfused(g2);
  const double se2 = v1 / n1 + v2 / n2;
  if (!(se2 > 0.0) || !std::isfinite(std::sqrt(se2))) return failed(r, kStatusNoValue);
  const double t = (m1 - m2) / std::sqrt(se2);
  const double a1 = v1 / n1, a2 = v2 / n2;
  const double D = (a1 * a1) / (n1 - 1.0) + (a2 * a2) / (n2 - 1.0);
  const double df = D > 0.0 ? (se2 * se2) / D : n1 + n2 - 2.0;
  if (!std::isfinite(df) || !(df > 0.0)) return failed(r, kStatusNoValue);
  const double p = inference_t_sf_two_sided(ref.statistic, df);
  if (!std::isfinite(p)) return failed(r, kStatusNotProbability);

  r.mean1 = m1;
  r.mean2 = m2;
  r.variance1 = v1;
  r.variance2 = v2;
  r.statistic = ref.statistic;
  r.statistic_agrees = std::isfinite(ref.statistic) && std::fabs(t - ref.statistic) <= std::fabs(ref.statistic) * kTwoPowMinus44;
  r.df = df;
  r.p_value = p;
  r.reference_p_value = ref.p_value;
  r.p_value_agrees = std::isfinite(ref.p_value) && std::fabs(ref.p_value - p) <= std::fabs(p) * kTwoPowMinus44 + 1e-6;
  r.reject = p < alpha;
  const AssumptionVerdict var = variance_homogeneity_flat(values, {size1, size2}, alpha);
  if (var.status == kStatusOk) {
    r.variance_p_value = var.p_value;
    r.variances_homogeneous = var.holds;
  }
  const NormalityVerdict norm1 = residual_normality_flat(g1, size1, alpha);
  const NormalityVerdict norm2 = residual_normality_flat(g2, size2, alpha);
  r.normality_checked = norm1.status == kStatusOk && norm2.status == kStatusOk;
  if (r.normality_checked) {
    r.normal1 = norm1.holds;
    r.normal2 = norm2.holds;
    r.both_normal = r.normal1 && r.normal2;
  }
  r.status = kStatusOk;
  return r;
}

// Two-proportion z test with the pooled standard error (two-sided), its p-value checked against a second evaluation,
// the large-sample rule (every success and failure count at least 5) and a Wilson score interval for each proportion at
// confidence 1 - alpha. Status instead of a failure: a trial count not positive 324, over 4,096 322, successes outside
// [0, trials] 331, alpha outside (0, 1) 326. The p-value is erfc(|z| / sqrt 2), within 2e-13 relative of the normal
// tail down to 1e-300 (1 at z = 0); the reference_p_value is numeric::z_test_proportions', a second evaluation good to
// about 1.5e-7 absolute.
// Returns: a CheckedProportionTest record: status, method, trials1, trials2, alpha, p1, p2, statistic (z), p_value,
// reference_p_value, p_value_agrees, smallest_cell, large_sample, reject (p < alpha), ci1_low, ci1_high, ci2_low,
// ci2_high.
CheckedProportionTest proportion_test_checked_flat(int64_t successes1, int64_t trials1, int64_t successes2,
                                                   int64_t trials2, double alpha) {
  CheckedProportionTest r;
  r.trials1 = trials1;
  r.trials2 = trials2;
  r.alpha = alpha;
  if (trials1 <= 0 || trials2 <= 0) return failed(r, kStatusNoObservations);
  if (trials1 > kMaxAssumeSample || trials2 > kMaxAssumeSample) return failed(r, kStatusCeiling);
  if (successes1 < 0 || successes2 < 0 || successes1 > trials1 || successes2 > trials2)
    return failed(r, kStatusResponseRange);
  if (!open_unit(alpha)) return failed(r, kStatusAlphaOutside);
  const double s1 = static_cast<double>(successes1), t1 = static_cast<double>(trials1);
  const double s2 = static_cast<double>(successes2), t2 = static_cast<double>(trials2);
  const double p1 = s1 / t1, p2 = s2 / t2;
  double smallest = s1;
  for (double c : {t1 - s1, s2, t2 - s2}) smallest = c < smallest ? c : smallest;
  const std::vector<double> ref = numeric::z_test_proportions(successes1, trials1, successes2, trials2);
  const double z = ref[0];
  if (!std::isfinite(z)) return failed(r, kStatusNoValue);
  const double p = numeric::normal_sf_two_sided(z);
  if (!std::isfinite(p)) return failed(r, kStatusNotProbability);
  const std::vector<double> ci1 = numeric::confidence_interval_proportion(successes1, trials1, 1.0 - alpha);
  const std::vector<double> ci2 = numeric::confidence_interval_proportion(successes2, trials2, 1.0 - alpha);
  for (double b : {ci1[0], ci1[1], ci2[0], ci2[1]})
    if (!std::isfinite(b)) return failed(r, kStatusNoValue);
  r.p1 = p1;
  r.p2 = p2;
  r.statistic = z;
  r.p_value = p;
  r.reference_p_value = ref[1];
  r.p_value_agrees = std::isfinite(ref[1]) && std::fabs(ref[1] - p) <= std::fabs(p) * kTwoPowMinus44 + 1e-6;
  r.smallest_cell = smallest;
  r.large_sample = smallest >= 5.0;
  r.reject = p < alpha;
  r.ci1_low = ci1[0];
  r.ci1_high = ci1[1];
  r.ci2_low = ci2[0];
  r.ci2_high = ci2[1];
  r.status = kStatusOk;
  return r;
}

const Module& module() {
  static const Module m{"inference.assume",
                        {
                            fn("variance_homogeneity_flat", &variance_homogeneity_flat),
                            fn("expected_counts_flat", &expected_counts_flat),
                            fn("residual_normality_flat", &residual_normality_flat),
                            fn("t_test_checked_flat", &t_test_checked_flat),
                            fn("proportion_test_checked_flat", &proportion_test_checked_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::inference::assume
