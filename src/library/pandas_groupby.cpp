// Module pandas_groupby: one-step updates of streaming per-group statistics
// (mean, Welford's sum of squared deviations as one fused step, minimum and
// maximum keeping the running value on ties, sum, count, a median estimate)
// and the closing formulas. A zero or negative count, weight sum, n - ddof or
// standard deviation takes a fixed value instead of the division.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::pandas_groupby {

double group_mean_update(double mean, double x, double n) { return n > 0 ? mean + (x - mean) / n : x; }

double group_variance_update(double m2, double mean_before, double x, double mean_after) {
  return rt::fma(x - mean_after, x - mean_before, m2);
}

double group_min_update(double current, double x) { return x < current ? x : current; }
double group_max_update(double current, double x) { return x > current ? x : current; }
double group_sum_update(double sum, double x) { return sum + x; }
double group_count_update(double count) { return count + 1; }

double group_std_from_variance(double m2, double n, double ddof) {
  const double dof = n - ddof;
  return dof > 0 ? std::sqrt(m2 / dof) : 0.0;
}

double weighted_group_mean(double weighted_sum, double weight_sum) {
  return weight_sum > 0 ? weighted_sum / weight_sum : 0.0;
}

// A step of 1 / (n + 1) towards x, whatever the distance to x.
double group_median_approx(double estimate, double n, double x) {
  if (n <= 0) return x;
  const double step = 1 / (n + 1);
  if (x > estimate) return estimate + step;
  if (x < estimate) return estimate - step;
  return estimate;
}

double group_skewness_term(double x, double mean, double sd) {
  if (sd <= 0) return 0.0;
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
