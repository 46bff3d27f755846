// Two-proportion routines shared by inference.assume (worker_s011) and
// ab_testing (worker_s000): one implementation of each.
//
// - normal_quantile_hastings(p): Abramowitz-Stegun 26.2.23; -6 for p <= 0, 6
//   for p >= 1 (tested in that order), 0 at 0.5, NaN for NaN; otherwise
//   q = p or 1 - p, w = sqrt(-2 ln q) with the runtime's ln, x = w - (2.515517
//   + 0.802853 w + 0.010328 w w) / (1 + 1.432788 w + 0.189269 w w + 0.001308
//   w w w), -x below one half. Error below 4.5e-4.
// - normal_cdf_hastings(x): Abramowitz-Stegun 26.2.17, t = 1/(1 + 0.2316419
//   |x|), tail = t (0.31938153 + t (-0.356563782 + t (1.781477937 +
//   t (-1.821255978 + t 1.330274429)))) * (exp(-x^2/2) * 0.3989422804014327)
//   with the runtime's exp, unfused; 1 - tail for x >= 0 (-0 included), else
//   tail. normal_cdf_hastings(0) = 0.5000000005248086.
// - z_test_proportions(sa, ta, sb, tb): pooled two-sided z-test, [z, p].
//   pooled = (sa + sb) / (ta + tb) with the sums formed as Int (wrapping
//   modulo 2^64);
//   se = sqrt(pooled (1 - pooled) (1/ta + 1/tb)); z = (sa/ta - sb/tb) / se
//   when se > 1e-15, else 0 (NaN se included); p = 2 (1 - Phi(|z|)) with
//   normal_cdf_hastings. Never throws; a zero trial count can give NaN p.
// - confidence_interval_proportion(x, n, c): Wilson score interval [low,
//   high] with z = normal_quantile_hastings(1 - (1 - c)/2), not clamped to
//   [0, 1]; n = 0 gives NaN bounds. Never throws.
#pragma once
#include <cstdint>
#include <vector>

namespace vorn::lib::inference::proportions {

double normal_quantile_hastings(double p);
double normal_cdf_hastings(double x);
std::vector<double> z_test_proportions(int64_t successes_a, int64_t trials_a, int64_t successes_b, int64_t trials_b);
std::vector<double> confidence_interval_proportion(int64_t successes, int64_t trials, double confidence);

}  // namespace vorn::lib::inference::proportions
