// Module stat_tests: classical tests on lists of Float64, and the numerical
// kernels under them, which the statistical modules of other builds call
// unchanged (their p-values and statistics must agree with these bits).
//
// What callers rely on:
//   - Every step rounds once, in the order written below; nothing is fused.
//     ln and exp are the runtime's (core/rtmath.h), sin the C library's.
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

// The first seven are numeric/special.h's log_gamma_lanczos_g7_unfused,
// beta_continued_fraction_nr, incomplete_beta_nr, gamma_upper_fraction_lentz,
// gamma_p_series, (1 + erf_as(z / sqrt 2)) / 2 and normal_quantile_acklam
// under this module's names.
// Lanczos (g = 7, nine coefficients); 1e300 for every x <= 0, reflection
// through sin below 0.5. Not the special-functions log-gamma.
double stat_tests_log_gamma(double x);
// Modified Lentz, floor 1e-300, tolerance 1e-15, at most 200 steps.
double stat_tests_beta_continued_fraction(double a, double b, double x);
// Regularized I_x(a, b): 0 for x <= 0, 1 for x >= 1, NaN for a NaN x.
double stat_tests_incomplete_beta(double x, double a, double b);
// The continued fraction of the upper incomplete gamma function by modified
// Lentz (floor 1e-300, tolerance 1e-15, at most 2^24 steps): Gamma(a, x) is
// exp(a ln x - x) times it. Converges quickly for x >= a + 1.
double stat_tests_gamma_upper_fraction(double a, double x);
// Regularized lower P(a, x) by its power series: 0 for x <= 0; 1 without
// summing when x > a + 200 and that is exact in binary64 (a <= 25 or
// x - a >= 40 sqrt(a)). A series still unconverged after 300 terms (last
// term above 1e-8 of the sum) continues (x < a + 1) or gives way to the
// continued fraction of Q (x >= a + 1); converged sums are left as they are.
double stat_tests_gamma_p_series(double a, double x);
// Phi(z) through the Abramowitz-Stegun 7.1.26 erf.
double stat_tests_normal_cdf(double z);
// Acklam's rational approximation; -1e300 for p <= 0, 1e300 for p >= 1, 0 at 0.5.
double stat_tests_inverse_normal(double p);
// Two-sided Student t p-value through the incomplete beta, in [0, 1].
double stat_tests_t_two_sided_p(double t, double df);
// Kolmogorov tail 2 sum (-1)^(k-1) exp(-2 k^2 lambda^2) over k = 1..100,
// in [0, 1]; exactly 1 for lambda < 0.04, where that sum is not accurate.
double stat_tests_ks_p_value(double lambda);

std::vector<double> stat_tests_sorted_copy(const std::vector<double>& values);
double stat_tests_mean(const std::vector<double>& values);
double stat_tests_sample_variance(const std::vector<double>& values);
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
