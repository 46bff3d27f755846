// Module ab_testing: statistics of two-arm conversion experiments and two
// bandit arm selectors.
//
// Phi is the Abramowitz-Stegun 26.2.17 normal distribution function and Q
// the 26.2.23 quantile (numeric/special_pinned.h), the ones of the z-test and the
// Wilson interval of numeric/proportions.h (shared with inference.assume);
// z_alpha is Q(1 - alpha/2). Int sums of two arguments wrap modulo 2^64.
//
// epsilon_greedy_select draws from the process-wide random state: one
// uniform (two words) on every call with at least one arm and a long enough
// count list, a second one when it explores.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/intops.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "numeric/proportions.h"
#include "numeric/special.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::ab_testing {

using numeric::normal_cdf_hastings;
using numeric::normal_quantile_hastings;

namespace {

double critical_value(double alpha) { return normal_quantile_hastings(1.0 - alpha / 2.0); }

// A level or power outside (0, 1) has no quantile: the approximation's
// clamped edge (z = 6) would answer a silently wrong size or power.
void check_open_unit(double p, const char* name) {
  if (!(p > 0.0 && p < 1.0)) fail(std::string(name) + " must lie strictly between 0 and 1");
}

// A probability or rate outside [0, 1] is none.
void check_unit(double p, const char* name) {
  if (!(p >= 0.0 && p <= 1.0)) fail(std::string(name) + " = " + num::format_float64(p) + " is outside [0, 1]");
}

// A bandit needs an arm to choose.
void check_arms(std::size_t n) {
  if (n == 0) fail("reward_sums is empty: there is no arm to choose");
}

// Scan of the bandit selectors: the first arm whose score is strictly above
// every earlier one (and above -1e18); a NaN score never wins.
int64_t best_arm(const std::vector<double>& scores) {
  double best = -1e18;
  int64_t choice = 0;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (scores[i] > best) {
      best = scores[i];
      choice = static_cast<int64_t>(i);
    }
  }
  return choice;
}

// Arm 0 for a count list too short, or a negative count, would be a choice
// made on no data; both are refused before anything is drawn.
void check_counts(std::size_t arms, const std::vector<int64_t>& pull_counts) {
  if (pull_counts.size() < arms) fail("pull_counts has fewer entries than reward_sums");
  for (std::size_t i = 0; i < arms; ++i)
    if (pull_counts[i] < 0)
      fail("pull_counts[" + num::format_int(static_cast<int64_t>(i)) + "] = " + num::format_int(pull_counts[i]) +
           " must not be negative");
}

}  // namespace

// Two-sided two-proportion z-test of arm A against arm B with the pooled standard error: z = (sa/ta
// - sb/tb) / sqrt(p (1 - p) (1/ta + 1/tb)), p = (sa + sb) / (ta + tb). A standard error at or below
// 1e-15 (equal all-or-nothing rates, or no trials at all) answers z = 0 and p = 1; one arm with no
// trials is refused. The p-value 2 (1 - Phi(|z|)) is computed as the tail erfc(|z| / sqrt 2):
// within 2e-13 relative of SciPy's 2 norm.sf down to 1e-300 (|z| about 37), subnormal below and 0.0
// only from about 38.6 up.
// Returns: [z, two-sided p-value]; z is positive when A's rate is the higher.
std::vector<double> z_test_proportions(int64_t successes_a, int64_t trials_a, int64_t successes_b,
                                       int64_t trials_b) {
  std::vector<double> r = numeric::z_test_proportions(successes_a, trials_a, successes_b, trials_b);
  r[1] = numeric::normal_sf_two_sided(r[0]);
  return r;
}

// Relative change of the variant's rate (or any metric) over the baseline's: (variant - baseline) /
// baseline. A zero baseline has no relative change and answers non_finite_result (0.0 would read
// as no change); a small one answers its large, finite quotient.
// Returns: the uplift as a fraction (0.1 for +10%), negative when the variant is lower.
double relative_uplift(double baseline, double variant) { return (variant - baseline) / baseline; }

// Decides significance by comparing a p-value with the level alpha (0.05 by default), strictly. A
// p-value or alpha outside [0, 1] is refused.
// Returns: true when p_value < alpha.
bool is_significant(double p_value, double alpha) {
  check_unit(p_value, "p_value");
  check_unit(alpha, "alpha");
  return p_value < alpha;
}

// Power of a two-sided two-sample z-test for a standardised effect size (Cohen's d or h) with
// group_size subjects in each arm at level alpha (0.05 by default): Phi(d sqrt(n/2) - z) + Phi(-d
// sqrt(n/2) - z), z = Q(1 - alpha/2), both by the Abramowitz-Stegun approximations. A zero effect
// gives about alpha, and the sign of the effect does not matter. A negative group_size or an alpha
// outside (0, 1) is refused.
// Returns: the power, clamped to [0, 1].
double power_analysis(double effect_size, int64_t group_size, double alpha) {
  argument_checks::require_count("group_size", group_size);
  check_open_unit(alpha, "alpha");
  const double z_alpha = critical_value(alpha);
  const double delta = effect_size * std::sqrt(static_cast<double>(group_size) * 0.5);
  const double power = normal_cdf_hastings(delta - z_alpha) + normal_cdf_hastings(-delta - z_alpha);
  if (power < 0.0) return 0.0;
  if (power > 1.0) return 1.0;
  return power;
}

// Minimum detectable absolute difference in conversion rate for a two-sided test with group_size
// subjects per arm at baseline rate `rate`: sqrt(2 r (1 - r) / n) (z_alpha/2 + z_power), alpha 0.05
// and power 0.8 by default, quantiles by Abramowitz-Stegun 26.2.23. A group_size below 1 or a rate
// outside [0, 1] is refused, as is an alpha or a power outside (0, 1).
// Returns: the smallest detectable difference in rate (same units as rate, e.g. 0.02 for two
// points).
double mde(int64_t group_size, double rate, double alpha, double power) {
  if (group_size < 1) fail("group_size must be positive, got " + num::format_int(group_size));
  check_unit(rate, "rate");
  check_open_unit(alpha, "alpha");
  check_open_unit(power, "power");
  const double z_beta = normal_quantile_hastings(power);
  const double z_alpha = critical_value(alpha);
  return std::sqrt(2.0 * rate * (1.0 - rate) / static_cast<double>(group_size)) * (z_alpha + z_beta);
}

// Subjects needed in each arm to detect a change from rate_a to rate_b with a two-sided
// two-proportion test at level alpha (0.05) and the given power (0.8): pooled-variance term for the
// null and unpooled for the alternative, squared over the squared difference, truncated and plus
// one. Rates closer than 1e-15 are refused (no finite sample detects no change), as is a size that
// no Int can hold, a rate outside [0, 1], and an alpha or a power outside (0, 1).
// Returns: the per-arm sample size, at least 1.
int64_t sample_size_proportion(double rate_a, double rate_b, double alpha, double power) {
  check_unit(rate_a, "rate_a");
  check_unit(rate_b, "rate_b");
  check_open_unit(alpha, "alpha");
  check_open_unit(power, "power");
  const double d = rate_b - rate_a;
  if (std::fabs(d) < 1e-15) fail("equal rates need an unbounded sample");
  const double z_beta = normal_quantile_hastings(power);
  const double z_alpha = critical_value(alpha);
  const double mean = (rate_a + rate_b) / 2.0;
  const double num = z_alpha * std::sqrt(2.0 * mean * (1.0 - mean)) +
                     z_beta * std::sqrt(rate_a * (1.0 - rate_a) + rate_b * (1.0 - rate_b));
  const double x = num * num / (d * d);
  // No Int holds a size of 2^63 or more.
  if (!(x < 0x1p63))
    fail("the sample size for rate_a = " + num::format_float64(rate_a) + " and rate_b = " +
         num::format_float64(rate_b) + " is past the Int range");
  const int64_t n = static_cast<int64_t>(x) + 1;
  return n < 1 ? 1 : n;
}

// One look of a sequential two-proportion test: the pooled z of `ab_testing.z_test_proportions`
// against a boundary max(z_c, z_c / sqrt(n / (n + 100))), where z_c = Q(1 - alpha/2) and n is the
// total number of trials, so early looks need a larger z. An alpha outside (0, 1) is refused.
// Returns: 1 when A is significantly better (z above the boundary), 2 when B is (z below
// -boundary), 0 to continue.
int64_t sequential_test(int64_t successes_a, int64_t trials_a, int64_t successes_b, int64_t trials_b,
                        double alpha) {
  check_open_unit(alpha, "alpha");
  const double z = numeric::z_test_proportions(successes_a, trials_a, successes_b, trials_b)[0];
  const double z_c = critical_value(alpha);
  const double n = static_cast<double>(intops::wrap_add(trials_a, trials_b));
  const double boundary = rt::max(z_c, z_c / std::sqrt(n / (n + 100.0)));
  if (z > boundary) return 1;
  if (z < -boundary) return 2;
  return 0;
}

// Epsilon-greedy bandit choice: with probability epsilon a uniformly random arm, otherwise the arm
// with the highest mean reward reward_sums[i] / pull_counts[i] (an arm never pulled counts as 1e18,
// the first best wins ties). Draws from the process-wide random stream (no seed reaches it), so
// repeated calls vary. No arms, fewer counts than sums, or a negative count, is refused without
// drawing.
// Returns: the 0-based index of the chosen arm.
int64_t epsilon_greedy_select(const std::vector<double>& reward_sums, const std::vector<int64_t>& pull_counts,
                              double epsilon) {
  const std::size_t n = reward_sums.size();
  check_arms(n);
  check_counts(n, pull_counts);
  const double u = random::random_uniform();
  if (epsilon > u) return random::random_index_below(static_cast<int64_t>(n));
  std::vector<double> values(n);
  for (std::size_t i = 0; i < n; ++i)
    values[i] = pull_counts[i] > 0 ? reward_sums[i] / static_cast<double>(pull_counts[i]) : 1e18;
  return best_arm(values);
}

// UCB1 bandit choice: the first arm never pulled if there is one, otherwise the arm maximising
// reward_sums[i] / n_i + sqrt(2 ln(total_pulls) / n_i) (first best wins ties). No arms, fewer
// counts than sums, a negative count, or a total_pulls below 1 once every arm has been pulled
// (every score would be NaN) is refused.
// Returns: the 0-based index of the chosen arm.
int64_t ucb1_select(const std::vector<double>& reward_sums, const std::vector<int64_t>& pull_counts,
                    int64_t total_pulls) {
  const std::size_t n = reward_sums.size();
  check_arms(n);
  check_counts(n, pull_counts);
  for (std::size_t i = 0; i < n; ++i)
    if (pull_counts[i] == 0) return static_cast<int64_t>(i);
  if (total_pulls < 1) fail("total_pulls must be at least 1 once every arm has been pulled");
  const double l = 2.0 * rt::ln(static_cast<double>(total_pulls));
  std::vector<double> scores(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double c = static_cast<double>(pull_counts[i]);
    scores[i] = reward_sums[i] / c + std::sqrt(l / c);
  }
  return best_arm(scores);
}

// Wilson score interval for a proportion successes / trials at the given two-sided confidence (0.95
// by default), z from the Abramowitz-Stegun 26.2.23 normal quantile (error below 4.5e-4). No
// trials, a success count below 0 or above the trials, and a confidence outside [0, 1] are refused
// with the generic failure (there is no interval to answer); a confidence of 1 answers [0, 1], the
// interval's limit as z grows, and 0 the point p.
// Returns: [lower, upper] bounds of the interval, within [0, 1].
std::vector<double> confidence_interval_proportion(int64_t successes, int64_t trials, double confidence) {
  if (trials < 1 || successes < 0 || successes > trials)
    fail("confidence_interval_proportion: needs 0 <= successes <= trials, trials >= 1");
  if (!(confidence >= 0.0 && confidence <= 1.0)) fail("confidence_interval_proportion: confidence outside [0, 1]");
  if (confidence == 1.0) return {0.0, 1.0};
  return numeric::confidence_interval_proportion(successes, trials, confidence);
}

const Module& module() {
  static const Module m{"ab_testing", {
      fn("z_test_proportions", &z_test_proportions),
      fn("confidence_interval_proportion", &confidence_interval_proportion, 0.95),
      fn("relative_uplift", &relative_uplift),
      fn("is_significant", &is_significant, 0.05),
      fn("power_analysis", &power_analysis, 0.05),
      fn("mde", &mde, 0.05, 0.8),
      fn("sample_size_proportion", &sample_size_proportion, 0.05, 0.8),
      fn("sequential_test", &sequential_test, 0.05),
      fn("epsilon_greedy_select", &epsilon_greedy_select),
      fn("ucb1_select", &ucb1_select),
  }};
  return m;
}

}  // namespace vorn::lib::ab_testing
