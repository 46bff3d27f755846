// Two-proportion routines shared by inference.assume (worker_s011) and
// ab_testing (worker_s000): one implementation of each.
//
// - normal_quantile_hastings(p), normal_cdf_hastings(x): the
//   Abramowitz-Stegun 26.2.23 quantile (-6 / 6 at the ends) and the unclamped
//   26.2.17 distribution function of numeric/special_pinned.h.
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

namespace vorn::numeric {

std::vector<double> z_test_proportions(int64_t successes_a, int64_t trials_a, int64_t successes_b, int64_t trials_b);
std::vector<double> confidence_interval_proportion(int64_t successes, int64_t trials, double confidence);

}  // namespace vorn::numeric
