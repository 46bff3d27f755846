// Module model_compare: comparisons of two models evaluated on the same
// items. Two-list functions pair position i with position i over the common
// prefix and ignore the rest of the longer list. A non-finite list element
// fails the call (it would otherwise turn into a finite but meaningless
// interval). The bootstraps draw from the per-call xorshift64 stream
// xorshift64::seeded_affine, so equal arguments give equal intervals; their
// percentile bounds come from the order a stable insertion sort gives.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "core/rtmath.h"
#include "numeric/sort.h"
#include "numeric/special.h"
#include "numeric/xorshift64.h"

namespace vorn::lib::model_compare {

using List = std::vector<double>;

struct DMResult {
  double statistic = 0;
  double p_value = 1;
};
VORN_RECORD(DMResult, statistic, p_value)

struct DiffCI {
  double lower = 0;
  double upper = 0;
  double estimate = 0;
};
VORN_RECORD(DiffCI, lower, upper, estimate)

namespace {

void require_finite(const List& values) {
  for (double v : values)
    if (!std::isfinite(v)) fail("non-finite list element");
}

std::size_t paired_length(const List& a, const List& b) {
  require_finite(a);
  require_finite(b);
  return a.size() < b.size() ? a.size() : b.size();
}

double model_compare_mean(const double* v, std::size_t n) {
  if (n == 0) return 0.0;
  double s = 0;
  for (std::size_t i = 0; i < n; ++i) s += v[i];
  return s / static_cast<double>(n);
}

// Population standard deviation.
double model_compare_std(const double* v, std::size_t n) {
  if (n == 0) return 0.0;
  const double mean = model_compare_mean(v, n);
  double ss = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double diff = v[i] - mean;
    ss += diff * diff;
  }
  return std::sqrt(ss / static_cast<double>(n));
}

double sharpe_ratio(const double* v, std::size_t n) {
  const double sd = model_compare_std(v, n);
  return sd > 0 ? model_compare_mean(v, n) / sd : 0.0;
}

struct BootstrapStream {
  uint64_t state;
  std::size_t m;
  std::size_t next() {
    state = numeric::xorshift64::step(state);
    const double u = static_cast<double>(state >> 11) * 0x1p-53;
    const auto index = static_cast<std::size_t>(u * static_cast<double>(m));
    return index >= m ? m - 1 : index;
  }
};

// n_boot replicates of m draws each, paid up front; the percentile sort
// pays for itself, but a call whose budget cannot hold both is refused
// before the replicates are allocated.
void charge_bootstrap(int64_t n_boot, std::size_t m, uint64_t draw_steps, uint64_t replicate_steps) {
  const auto b = static_cast<uint64_t>(n_boot);
  guard::check_allocation(b, sizeof(double));
  const uint64_t draws = guard::saturating_product(b, guard::saturating_product(m, draw_steps) + replicate_steps);
  guard::require_steps(guard::saturating_sum(draws, numeric::nan_segment_sort_steps(b)));
  guard::charge(draws);
}

// No replicate gives no interval (and the estimate alone would read as one).
void check_replicates(int64_t n_boot) {
  if (n_boot < 1) fail("n_boot must be at least 1");
}

// A position (alpha / 2) B or (1 - alpha / 2) B, truncated, within 0..B-1.
std::size_t percentile_position(double at, std::size_t b) {
  const double last = static_cast<double>(b - 1);
  if (!(at > 0)) return 0;
  if (at >= last) return b - 1;
  return static_cast<std::size_t>(at);
}

DiffCI percentile_interval(List& replicates, double alpha, double estimate) {
  const std::size_t b = replicates.size();
  if (b == 0) return {0.0, 0.0, estimate};
  numeric::nan_segment_sort(replicates);
  const double count = static_cast<double>(b);
  const std::size_t hi = percentile_position((1 - alpha * 0.5) * count, b);
  std::size_t lo = percentile_position((alpha * 0.5) * count, b);
  if (lo >= hi) lo = hi;
  return {replicates[lo], replicates[hi], estimate};
}

}  // namespace

// Percentile bootstrap confidence interval for the mean difference of paired scores a[i] - b[i]
// (over the common prefix of the two lists): n_boot resamples of the differences with replacement,
// each averaged, and the interval between the (alpha / 2) and (1 - alpha / 2) positions of the
// sorted replicates (truncated, clamped to the ends). Draws come from a xorshift64 stream seeded
// with seed, so equal arguments give equal intervals. No pairs answers zeros; an n_boot below 1
// draws no interval and is refused, as is a non-finite element.
// Returns: a DiffCI record: lower and upper, the interval bounds; estimate, the observed mean
// difference (a minus b).
DiffCI paired_bootstrap_diff_ci(const List& scores_a, const List& scores_b, int64_t n_boot, double alpha,
                                int64_t seed) {
  const std::size_t m = paired_length(scores_a, scores_b);
  check_replicates(n_boot);
  if (m == 0) return {};
  // A draw adds a value; a replicate divides once.
  charge_bootstrap(n_boot, m, guard::kFewOps, guard::kFewOps);
  List d(m);
  for (std::size_t i = 0; i < m; ++i) d[i] = scores_a[i] - scores_b[i];
  const double estimate = model_compare_mean(d.data(), m);
  BootstrapStream stream{numeric::xorshift64::seeded_affine(seed), m};
  List replicates(static_cast<std::size_t>(n_boot));
  const uint64_t replicate_steps = guard::saturating_product(m, guard::kFewOps) + guard::kFewOps;
  for (double& r : replicates) {
    guard::settle_paid(replicate_steps);
    double sum = 0;
    for (std::size_t w = 0; w < m; ++w) sum += d[stream.next()];
    r = sum / static_cast<double>(m);
  }
  return percentile_interval(replicates, alpha, estimate);
}

// Exact two-sided McNemar test p-value from the two discordant counts b and c: 2 * min(P(X <=
// min(b, c)), P(X >= max(b, c))) for X ~ Binomial(b + c, 1/2), capped at 1. The two tails are equal
// at p = 1/2, so this is 2 P(X <= lo), lo = min(b, c), as the regularised incomplete beta I_(1/2)(n -
// lo, lo + 1) (n = b + c), computed as a tail: within 6e-13 relative of the exact tail (mpmath) down
// to 1e-300 for n up to 20,000, and of SciPy's binom.cdf to 6e-12 for n up to 10^7; subnormal below
// and 0.0 only below the smallest double. The call is charged as the sum of its lo + 1 and n + 1
// terms (the second only when the tail is not 0.0), so the work budget refuses the same calls. b + c
// = 0 answers 1.0 (no discordant pair, no evidence); a negative count, or a sum beyond the Int range,
// is refused.
// Returns: the two-sided p-value, in [0, 1].
double mcnemar_exact_p(int64_t b, int64_t c) {
  argument_checks::require_count("b", b);
  argument_checks::require_count("c", c);
  int64_t n = 0;
  if (__builtin_add_overflow(b, c, &n))
    fail("b + c is past the Int range for b = " + num::format_int(b) + " and c = " + num::format_int(c));
  if (n == 0) return 1.0;
  const int64_t lo = b < c ? b : c;
  guard::charge(static_cast<uint64_t>(lo) + 1, guard::kFormula);
  const double lower =
      numeric::incomplete_beta(0.5, static_cast<double>(n - lo), static_cast<double>(lo) + 1.0);
  if (lower == 0.0) return 0.0;
  guard::charge(static_cast<uint64_t>(n) + 1, guard::kFormula);
  return rt::min(1.0, 2 * lower);
}

// Diebold-Mariano test of equal accuracy of two forecasts under squared-error loss, on d_t = e_a^2
// - e_b^2 over the common prefix: statistic mean(d) / sqrt(V / m), with V the population variance
// of d plus 2 (1 - j / h) times the autocovariances at lags j = 1..min(h - 1, m - 1) (horizon h);
// p-value two-sided from the normal distribution, 2 (1 - Phi(|statistic|)), computed as the tail
// erfc(|statistic| / sqrt 2): within 2e-13 relative of SciPy's 2 norm.sf down to 1e-300
// (|statistic| about 37), subnormal below and 0.0 only from about 38.6 up. A V at or below 1e-15
// answers statistic 0.0 and p 1.0. Refused (the generic failure): a non-finite element, a horizon
// below 1 (no forecast is 0 or fewer steps ahead), and no pairs (an empty list), which hold no
// evidence either way.
// Returns: a DMResult record: statistic, the DM statistic (positive when a has the larger errors);
// p_value, the two-sided normal p-value.
DMResult diebold_mariano(const List& errors_a, const List& errors_b, int64_t horizon) {
  const std::size_t m = paired_length(errors_a, errors_b);
  if (horizon < 1) fail("horizon = " + num::format_int(horizon) + " must be at least 1");
  if (m == 0)
    fail("no pairs to compare: errors_a holds " + std::to_string(errors_a.size()) + " values and errors_b " +
         std::to_string(errors_b.size()));
  List d(m);
  for (std::size_t t = 0; t < m; ++t) d[t] = errors_a[t] * errors_a[t] - errors_b[t] * errors_b[t];
  const double mean = model_compare_mean(d.data(), m);
  const double md = static_cast<double>(m);
  double ss = 0;
  for (std::size_t t = 0; t < m; ++t) ss += (d[t] - mean) * (d[t] - mean);
  double var = ss / md;
  // L = min(horizon - 1, m - 1); horizon 1 adds no lag.
  const std::size_t lags = static_cast<uint64_t>(horizon) - 1 < m - 1 ? static_cast<std::size_t>(horizon - 1) : m - 1;
  guard::charge(m, lags + 1, guard::kOp);
  const double h = static_cast<double>(horizon);
  for (std::size_t j = 1; j <= lags; ++j) {
    double gamma = 0;
    for (std::size_t t = 0; t + j < m; ++t) gamma += (d[t + j] - mean) * (d[t] - mean);
    var = var + gamma / md * 2 * (1 - static_cast<double>(j) / h);
  }
  if (var <= 1e-15) return {0.0, 1.0};
  const double statistic = mean / std::sqrt(var / md);
  double p = numeric::normal_sf_two_sided(statistic);
  if (p > 1.0) p = 1.0;
  return {statistic, p};
}

// Percentile bootstrap confidence interval for the difference of Sharpe ratios (mean / population
// standard deviation, no risk-free rate, not annualised; 0 for a zero deviation) of two paired
// return series over their common prefix: n_boot resamples of the pairs with replacement, interval
// between the (alpha / 2) and (1 - alpha / 2) positions of the sorted replicates. Draws come from a
// xorshift64 stream seeded with seed. No pairs answers zeros; an n_boot below 1 draws no interval
// and is refused, as is a non-finite element.
// Returns: a DiffCI record: lower and upper, the interval bounds; estimate, Sharpe(a) - Sharpe(b)
// of the observed series.
DiffCI sharpe_diff_bootstrap_ci(const List& returns_a, const List& returns_b, int64_t n_boot, double alpha,
                                int64_t seed) {
  const std::size_t m = paired_length(returns_a, returns_b);
  check_replicates(n_boot);
  if (m == 0) return {};
  // A draw copies a pair into two means and two deviations; a replicate
  // takes two square roots and four divisions.
  charge_bootstrap(n_boot, m, guard::kFormula, guard::kFormula);
  const double estimate = sharpe_ratio(returns_a.data(), m) - sharpe_ratio(returns_b.data(), m);
  BootstrapStream stream{numeric::xorshift64::seeded_affine(seed), m};
  List resample_a(m), resample_b(m);
  List replicates(static_cast<std::size_t>(n_boot));
  const uint64_t replicate_steps = guard::saturating_product(m, guard::kFormula) + guard::kFormula;
  for (double& r : replicates) {
    guard::settle_paid(replicate_steps);
    for (std::size_t w = 0; w < m; ++w) {
      const std::size_t index = stream.next();
      resample_a[w] = returns_a[index];
      resample_b[w] = returns_b[index];
    }
    r = sharpe_ratio(resample_a.data(), m) - sharpe_ratio(resample_b.data(), m);
  }
  return percentile_interval(replicates, alpha, estimate);
}

const Module& module() {
  static const Module m{"model_compare",
                        {
                            fn("paired_bootstrap_diff_ci", &paired_bootstrap_diff_ci),
                            fn("mcnemar_exact_p", &mcnemar_exact_p),
                            fn("diebold_mariano", &diebold_mariano),
                            fn("sharpe_diff_bootstrap_ci", &sharpe_diff_bootstrap_ci),
                        }};
  return m;
}

}  // namespace vorn::lib::model_compare
