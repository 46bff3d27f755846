// Module pandas_groupby: one-step updates of streaming per-group statistics
// (mean, Welford's sum of squared deviations as one fused step, minimum and
// maximum keeping the running value on ties, sum, count, a median estimate)
// and the closing formulas. A zero or negative count, weight sum, n - ddof or
// standard deviation that a formula divides by is refused.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::pandas_groupby {

using argument_checks::require_positive;

// Running mean of a group after one more value: mean + (x - mean) / n, n the count including x. An
// n that is not above 0 is refused.
// Returns: the updated mean.
double group_mean_update(double mean, double x, double n) {
  require_positive("count n", n);
  return mean + (x - mean) / n;
}

// Welford's update of a group's sum of squared deviations: m2 + (x - mean_before) * (x -
// mean_after) in one fused step, with the means before and after x is taken in. The result is the
// new sum, not a variance (`pandas_groupby.group_std_from_variance` finishes it).
// Returns: the updated sum of squared deviations m2.
double group_variance_update(double m2, double mean_before, double x, double mean_after) {
  return rt::fma(x - mean_after, x - mean_before, m2);
}

// Running minimum of a group: x when it is below the current minimum, else the current one (ties
// keep it).
// Returns: the updated minimum.
double group_min_update(double current, double x) { return x < current ? x : current; }
// Running maximum of a group: x when it is above the current maximum, else the current one (ties
// keep it).
// Returns: the updated maximum.
double group_max_update(double current, double x) { return x > current ? x : current; }
// Running sum of a group after one more value, sum + x.
// Returns: the updated sum.
double group_sum_update(double sum, double x) { return sum + x; }
// Running count of a group after one more value, count + 1.
// A negative count is refused with the generic failure.
// Returns: the updated count.
double group_count_update(double count) {
  argument_checks::require_non_negative("count", count);
  return count + 1;
}

// Standard deviation of a group from its sum of squared deviations: sqrt(m2 / (n - ddof)), ddof 0
// for the population and 1 for the sample form (as in pandas). An n - ddof at or below 0 leaves no
// degrees of freedom and is refused; a negative m2 is refused with non_finite_result.
// Returns: the standard deviation.
double group_std_from_variance(double m2, double n, double ddof) {
  const double dof = n - ddof;
  require_positive("n - ddof", dof);
  return std::sqrt(m2 / dof);
}

// Weighted mean of a group, weighted_sum / weight_sum. A weight sum that is not above 0 is refused.
// Returns: the weighted mean.
double weighted_group_mean(double weighted_sum, double weight_sum) {
  require_positive("weight_sum", weight_sum);
  return weighted_sum / weight_sum;
}

// Streaming median estimate: adds 1 / (n + 1) to the estimate when x is above it and subtracts it
// when x is below, whatever the distance, n the count of values seen before x; x equal to the
// estimate leaves it. With no values seen (n = 0) the first value starts the estimate and is
// answered; a negative n is refused.
// Returns: the updated estimate.
//
// A step of 1 / (n + 1) towards x, whatever the distance to x.
double group_median_approx(double estimate, double n, double x) {
  if (n < 0) fail("count n must not be negative, got " + num::format_float64(n));
  if (n <= 0) return x;
  const double step = 1 / (n + 1);
  if (x > estimate) return estimate + step;
  if (x < estimate) return estimate - step;
  return estimate;
}

// One value's skewness term, the cube of its standardised deviation ((x - mean) / sd)^3; the mean
// of these terms over a group is its skewness. An sd that is not above 0 is refused.
// Returns: the cubed standardised deviation.
double group_skewness_term(double x, double mean, double sd) {
  require_positive("sd", sd);
  const double d = (x - mean) / sd;
  return d * d * d;
}

const Module& module() {
  static const Module m{"pandas_groupby", {
      fn("group_mean_update", &group_mean_update),
      fn("group_variance_update", &group_variance_update),
      fn("group_min_update", &group_min_update),
      fn("group_max_update", &group_max_update),
      fn("group_sum_update", &group_sum_update),
      fn("group_count_update", &group_count_update),
      fn("group_std_from_variance", &group_std_from_variance),
      fn("weighted_group_mean", &weighted_group_mean),
      fn("group_median_approx", &group_median_approx),
      fn("group_skewness_term", &group_skewness_term),
  }};
  return m;
}

}  // namespace vorn::lib::pandas_groupby
