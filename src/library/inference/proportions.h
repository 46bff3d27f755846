// Two-proportion routines shared by inference.assume and the A/B-testing
// module of other builds.
//
// - normal_cdf_hastings(x): Abramowitz-Stegun 26.2.17, t = 1/(1 + 0.2316419
//   |x|), tail = t (0.31938153 + t (-0.356563782 + t (1.781477937 +
//   t (-1.821255978 + t 1.330274429)))) * (exp(-x^2/2) * 0.3989422804014327)
//   with the runtime's exp, unfused; 1 - tail for x >= 0 (-0 included), else
//   tail. normal_cdf_hastings(0) = 0.5000000005248086.
// - z_test_proportions(sa, ta, sb, tb): pooled two-sided z-test, [z, p].
//   pooled = (sa + sb) / (ta + tb) with the sums formed as Int (wrapping);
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

double normal_cdf_hastings(double x);
std::vector<double> z_test_proportions(int64_t successes_a, int64_t trials_a, int64_t successes_b, int64_t trials_b);
std::vector<double> confidence_interval_proportion(int64_t successes, int64_t trials, double confidence);

}  // namespace vorn::lib::inference::proportions
