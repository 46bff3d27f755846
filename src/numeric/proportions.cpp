#include "numeric/proportions.h"

#include <cmath>

#include "core/intops.h"
#include "numeric/special_pinned.h"

namespace vorn::numeric {

// Two-sided two-proportion z-test of arm A against arm B with the pooled standard error: z = (sa/ta
// - sb/tb) / sqrt(p (1 - p) (1/ta + 1/tb)), p = (sa + sb) / (ta + tb). A standard error at or below
// 1e-15 (equal all-or-nothing rates, or no trials at all) answers z = 0; one arm with no trials is
// refused. The p-value uses the Abramowitz-Stegun 26.2.17 normal distribution function (absolute
// error about 1e-7, so z = 0 gives 0.999999999 rather than 1).
// Returns: [z, two-sided p-value]; z is positive when A's rate is the higher.
std::vector<double> z_test_proportions(int64_t successes_a, int64_t trials_a, int64_t successes_b, int64_t trials_b) {
  const double sa = static_cast<double>(successes_a), ta = static_cast<double>(trials_a);
  const double sb = static_cast<double>(successes_b), tb = static_cast<double>(trials_b);
  const double pooled =
      static_cast<double>(intops::wrap_add(successes_a, successes_b)) /
      static_cast<double>(intops::wrap_add(trials_a, trials_b));
  const double se = std::sqrt(pooled * (1.0 - pooled) * (1.0 / ta + 1.0 / tb));
  const double z = se > 1e-15 ? (sa / ta - sb / tb) / se : 0.0;
  const double p = 2.0 * (1.0 - normal_cdf_hastings(std::fabs(z)));
  return {z, p};
}

// The Wilson score interval as the header says; ab_testing's wire function
// checks the counts and the confidence first.
std::vector<double> confidence_interval_proportion(int64_t successes, int64_t trials, double confidence) {
  const double z = normal_quantile_hastings(1.0 - (1.0 - confidence) / 2.0);
  const double n = static_cast<double>(trials);
  const double p = static_cast<double>(successes) / n;
  const double z2 = z * z;
  const double m = 1.0 + z2 / n;
  const double centre = (p + z2 / (2.0 * n)) / m;
  const double half = (z / m) * std::sqrt(p * (1.0 - p) / n + z2 / (4.0 * n * n));
  return {centre - half, centre + half};
}

}  // namespace vorn::numeric
