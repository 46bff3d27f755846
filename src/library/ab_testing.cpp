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
#include <vector>

#include "core/bind.h"
#include "core/intops.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "numeric/proportions.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::ab_testing {

using numeric::normal_cdf_hastings;
using numeric::normal_quantile_hastings;

namespace {

double critical_value(double alpha) { return normal_quantile_hastings(1.0 - alpha / 2.0); }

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

}  // namespace

double relative_uplift(double baseline, double variant) {
  if (std::fabs(baseline) < 1e-15) return 0.0;
  return (variant - baseline) / baseline;
}

bool is_significant(double p_value, double alpha) { return p_value < alpha; }

double power_analysis(double effect_size, int64_t group_size, double alpha) {
  const double z_alpha = critical_value(alpha);
  const double delta = effect_size * std::sqrt(static_cast<double>(group_size) * 0.5);
  const double power = normal_cdf_hastings(delta - z_alpha) + normal_cdf_hastings(-delta - z_alpha);
  if (power < 0.0) return 0.0;
  if (power > 1.0) return 1.0;
  return power;
}

double mde(int64_t group_size, double rate, double alpha, double power) {
  const double z_beta = normal_quantile_hastings(power);
  const double z_alpha = critical_value(alpha);
  return std::sqrt(2.0 * rate * (1.0 - rate) / static_cast<double>(group_size)) * (z_alpha + z_beta);
}

int64_t sample_size_proportion(double rate_a, double rate_b, double alpha, double power) {
  const double d = rate_b - rate_a;
  if (std::fabs(d) < 1e-15) return 1000000;
  const double z_beta = normal_quantile_hastings(power);
  const double z_alpha = critical_value(alpha);
  const double mean = (rate_a + rate_b) / 2.0;
  const double num = z_alpha * std::sqrt(2.0 * mean * (1.0 - mean)) +
                     z_beta * std::sqrt(rate_a * (1.0 - rate_a) + rate_b * (1.0 - rate_b));
  const double x = num * num / (d * d);
  // No Int stands for a NaN or unrepresentable size.
  if (!(x < 0x1p63)) fail("sample size not representable");
  const int64_t n = static_cast<int64_t>(x) + 1;
  return n < 1 ? 1 : n;
}

int64_t sequential_test(int64_t successes_a, int64_t trials_a, int64_t successes_b, int64_t trials_b,
                        double alpha) {
  const double z = numeric::z_test_proportions(successes_a, trials_a, successes_b, trials_b)[0];
  const double z_c = critical_value(alpha);
  const double n = static_cast<double>(intops::wrap_add(trials_a, trials_b));
  const double boundary = rt::max(z_c, z_c / std::sqrt(n / (n + 100.0)));
  if (z > boundary) return 1;
  if (z < -boundary) return 2;
  return 0;
}

int64_t epsilon_greedy_select(const std::vector<double>& reward_sums, const std::vector<int64_t>& pull_counts,
                              double epsilon) {
  const std::size_t n = reward_sums.size();
  if (n == 0 || pull_counts.size() < n) return 0;
  const double u = random::random_uniform();
  if (epsilon > u) return random::random_index_below(static_cast<int64_t>(n));
  std::vector<double> values(n);
  for (std::size_t i = 0; i < n; ++i)
    values[i] = pull_counts[i] > 0 ? reward_sums[i] / static_cast<double>(pull_counts[i]) : 1e18;
  return best_arm(values);
}

int64_t ucb1_select(const std::vector<double>& reward_sums, const std::vector<int64_t>& pull_counts,
                    int64_t total_pulls) {
  const std::size_t n = reward_sums.size();
  if (n == 0 || pull_counts.size() < n) return 0;
  for (std::size_t i = 0; i < n; ++i)
    if (pull_counts[i] == 0) return static_cast<int64_t>(i);
  // 2 ln(total): -inf for 0, NaN for a negative total.
  const double l = 2.0 * rt::ln(static_cast<double>(total_pulls));
  std::vector<double> scores(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double c = static_cast<double>(pull_counts[i]);
    scores[i] = reward_sums[i] / c + std::sqrt(l / c);
  }
  return best_arm(scores);
}

const Module& module() {
  static const Module m{"ab_testing", {
      fn("z_test_proportions", &numeric::z_test_proportions),
      fn("confidence_interval_proportion", &numeric::confidence_interval_proportion, 0.95),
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
