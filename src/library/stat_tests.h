// Module stat_tests: classical tests on lists of Float64, and the numerical
// kernels under them, which the statistical modules of other builds call
// unchanged (their p-values and statistics must agree with these bits).
//
// What callers rely on:
//   - Every step rounds once, in the order written below; nothing is fused.
//     ln and exp are the runtime's (core/rtmath.h), sin and asin the C
//     library's; the Shapiro-Wilk scores and tail are numeric/special.h's
//     normal_quantile and normal_cdf.
//   - Means add in list order from 0.0; the sample variance sums
//     (x - mean)^2 in list order and divides by n - 1 (0 below two values):
//     numeric/descriptive.h's mean and sample_variance_unfused.
//   - Sorting and ranking are stable and ascending: the order an insertion
//     sort gives that moves a value left past strictly greater predecessors
//     only, so a NaN never moves and nothing moves across it. Such a sort
//     of a list holding NaN runs as that insertion sort and charges its
//     steps to the call; past the budget the call fails.
//   - Tests answer degenerate input (too few values, zero spread) with fixed
//     results and never raise on data, except where a function says so.
//     Clamps to [0, 1] or [-1, 1] keep a NaN, which the record encoder then
//     refuses.
//   - A count argument n above the list's length fails the call.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/work_meter.h"

namespace vorn::lib::stat_tests {

struct TestResult {
  double statistic = 0;
  double p_value = 1;
  bool significant = false;  // p_value < 0.05
};
VORN_RECORD(TestResult, statistic, p_value, significant)

struct CorrResult {
  double r = 0;
  double p_value = 1;
};
VORN_RECORD(CorrResult, r, p_value)

// ---- Kernels ----------------------------------------------------------------

// The t and chi-squared tails are numeric/special.h's student_t_cdf and
// regularized_gamma_q; Phi and its inverse in the statistics are
// special_pinned.h's normal_cdf_erf_as and normal_quantile_acklam; means,
// variances and sorted copies are numeric's mean, sample_variance_unfused
// and nan_segment_sorted.

// Two-sided Student t p-value, in [0, 1]: the tail I_z(df / 2, 1 / 2), z =
// df / (df + t^2), as 2 student_t_cdf(-|t|, df), so a small one keeps its
// digits: within 2e-13 relative of SciPy's 2 t.sf(|t|, df) down to 1e-300
// (measured on 1,069 points, df from 0.5 to 1000 and |t| up to 1e300),
// subnormal below and 0.0 only below the smallest double. A NaN or
// infinite t, or a df that is not positive and finite, answers as the
// incomplete beta of special_pinned.h gives it (NaN for NaN, 0 for +-inf).
double stat_tests_t_two_sided_p(double t, double df);
// The limiting Kolmogorov tail 2 sum (-1)^(k-1) exp(-2 k^2 lambda^2) over k = 1..100,
// in [0, 1], within 3e-10 relative of SciPy's kstwobign.sf down to 1e-300
// (the runtime's exp; measured on 1,919 points of [0.04, 19.34]); from
// lambda^2 = 354 on its first term by the C library's exp, subnormal down
// to the smallest double. Exactly 1 for lambda < 0.04, where that sum is
// not accurate.
double stat_tests_kolmogorov_limit_sf(double lambda);
// P(D_n >= d) of the one-sample two-sided Kolmogorov-Smirnov statistic for
// n draws, as SciPy's kstwo.sf(d, n) (numeric/kolmogorov.h): within 6e-12
// relative of it down to 1e-280.
double stat_tests_ks_p_value(double d, uint64_t n);

// sqrt(sample_variance_unfused); 0 below two values.
double stat_tests_sample_std(const std::vector<double>& values);
// Position of the first NaN or infinity among values[0..n-1], or -1; n < 0
// counts as 0.
int64_t first_non_finite_index(const std::vector<double>& values, int64_t n);
// 1-based ranks of values[0..n-1], ties (==) sharing their mean position.
std::vector<double> average_ranks(const std::vector<double>& values, int64_t n);

// ---- Tests ------------------------------------------------------------------

TestResult t_test_1sample(const std::vector<double>& values, double mu0);
// Welch's test with fractional Welch-Satterthwaite degrees of freedom.
TestResult t_test_2sample(const std::vector<double>& a, const std::vector<double>& b);
// Over the first min(lengths) cells, skipping expected values that are not > 0.
TestResult chi_squared_test(const std::vector<double>& observed, const std::vector<double>& expected);
// Fails on a NaN value.
TestResult ks_test_normal(const std::vector<double>& values);
// Fails on a NaN in a or b (when neither is empty).
TestResult ks_test_2sample(const std::vector<double>& a, const std::vector<double>& b);
TestResult anderson_darling_normal(const std::vector<double>& values);
TestResult shapiro_wilk_approx(const std::vector<double>& values);
// Over the first min(lengths) pairs, with those pairs' own means.
CorrResult pearson_r(const std::vector<double>& x, const std::vector<double>& y);
// Fails on a NaN among the pairs it ranks.
CorrResult spearman_r(const std::vector<double>& x, const std::vector<double>& y);
// Fail on lists of different lengths or a non-finite value.
CorrResult pearson_r_strict(const std::vector<double>& x, const std::vector<double>& y);
CorrResult spearman_r_strict(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace vorn::lib::stat_tests
