// Module stats_bootstrap: bootstrap replicates, percentile and BCa intervals,
// bias and standard error, a permutation test and the jackknife; the sample
// statistics other builds share are in stats_bootstrap.h.
//
// Every random number is one uniform of the process-wide state. A resample of
// n values takes n draws (index trunc(u * n), at most n - 1); the intervals
// take at most 10,000 resamples, the bias, the standard error and the
// permutation test as many as asked. Each call's draws are charged to the
// call before it draws (sorts pay as they run); a level outside (0, 1) and
// an unknown statistic code are refused before drawing too.
#include "library/stats_bootstrap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/descriptive.h"
#include "numeric/quantile.h"
#include "numeric/sort.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::stats_bootstrap {

namespace {

constexpr int64_t kMaxIntervalReplicates = 10000;

enum class Statistic { Mean, Std, Median };

double median_of(const std::vector<double>& values) {
  const std::size_t n = values.size();
  if (n == 0) return 0.0;
  std::vector<double> s = values;
  numeric::nan_segment_sort(s);
  return numeric::median_midpoint(s);
}

double statistic_of(Statistic stat, const std::vector<double>& values) {
  switch (stat) {
    case Statistic::Std:
      return stats_bootstrap_sample_std(values);
    case Statistic::Median:
      return median_of(values);
    case Statistic::Mean:
      break;
  }
  return numeric::mean(values);
}

// Steps of one draw and its read: a formula (12-15 ns measured) while the
// values stay in cache, an elementary function's price past 2^18 values
// (20-60 ns measured).
uint64_t draw_steps(std::size_t n) {
  return n > (std::size_t{1} << 18) ? guard::kElementary : guard::kFormula;
}

// Steps of one resample's draws; a median's sort pays for itself.
uint64_t resample_cost(std::size_t n) { return guard::saturating_product(static_cast<uint64_t>(n) + 1, draw_steps(n)); }

// n draws, in order. The callers pay for them before the first resample:
// each resample reports as it ends, so that the CPU backstop looks.
void resample_into(const std::vector<double>& values, std::vector<double>& out) {
  const std::size_t n = values.size();
  const double nd = static_cast<double>(n);
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // u < 1, but u * n may round up to n.
    auto k = static_cast<std::size_t>(random::random_uniform() * nd);
    if (k >= n) k = n - 1;
    out[i] = values[k];
  }
  guard::settle_paid(resample_cost(n));
}

// A confidence level is a probability strictly between 0 and 1: outside it
// the percentile positions answer the bounds reversed (a negative level) or
// the replicates' whole range (1 and above), neither an interval at that level.
void check_level(double level) {
  if (!(level > 0.0 && level < 1.0)) fail("confidence level outside (0, 1)");
}

// No replicates (or permutations) give no statistic of them, and an empty
// sample has nothing to resample: both refused before drawing.
void check_replicates(const char* name, int64_t count) {
  if (count < 1) fail(std::string(name) + " = " + std::to_string(count) + " must be at least 1");
}

void check_sample(const std::vector<double>& values) {
  if (values.empty()) fail("values is empty: no sample to resample");
}

std::vector<double> percentile_interval(const std::vector<double>& values, int64_t n_boot, double level,
                                        Statistic stat) {
  check_level(level);
  check_sample(values);
  check_replicates("n_boot", n_boot);
  const int64_t b = std::min(n_boot, kMaxIntervalReplicates);
  const double bd = static_cast<double>(b);
  const double h = (1.0 - level) * 0.5;
  int64_t lo = static_cast<int64_t>(h * bd);
  if (lo < 0) lo = 0;
  int64_t hi = static_cast<int64_t>((1.0 - h) * bd);
  if (!(hi < b)) hi = b - 1;

  guard::charge(static_cast<uint64_t>(b), resample_cost(values.size()));
  std::vector<double> replicates(static_cast<std::size_t>(b));
  std::vector<double> sample;
  for (double& r : replicates) {
    resample_into(values, sample);
    r = statistic_of(stat, sample);
  }
  numeric::nan_segment_sort(replicates);
  return {replicates[static_cast<std::size_t>(lo)], replicates[static_cast<std::size_t>(hi)]};
}

// Only the two listed codes select a statistic: any other would answer the
// mean's bias or error for a statistic nobody asked for.
Statistic selected(const char* function, int64_t statistic) {
  if (statistic == 0) return Statistic::Mean;
  if (statistic == 1) return Statistic::Median;
  refuse_invalid(std::string("stats_bootstrap.") + function + ": unknown statistic code " + std::to_string(statistic) +
                 " for statistic (argument 3); known: 0 mean, 1 median");
}

}  // namespace

double stats_bootstrap_sample_std(const std::vector<double>& values) {
  if (values.size() < 2) return 0.0;
  return std::sqrt(numeric::sample_variance_fma(values));
}

double stats_bootstrap_median(const std::vector<double>& values) {
  return median_of(values);
}

// One bootstrap resample: len(values) values drawn with replacement, each at index trunc(u n) of one uniform. Draws
// uniforms from the worker's process-wide random stream (no seed reaches it from the call, so successive calls differ).
// Returns: the resample, as long as values.
std::vector<double> bootstrap_replicate(const std::vector<double>& values) {
  guard::check_result_floats(values.size());
  std::vector<double> out;
  resample_into(values, out);
  return out;
}

// Percentile bootstrap interval of the mean at confidence level (default 0.95): min(n_boot, 10,000) resamples, the
// interval the sorted replicates at indices trunc(h B) and trunc((1 - h) B) (h = (1 - level) / 2, limited to 0..B-1).
// Draws uniforms from the worker's process-wide random stream (no seed reaches it from the call, so successive calls
// differ). A level outside (0, 1) is refused with the generic failure before drawing (a negative one answered the
// bounds in reverse order, one of 1 or more the whole replicate range; neither is an interval at that level), and so
// are an empty values (nothing to resample) and an n_boot below 1 (no replicates, no interval).
// Returns: [lower, upper].
std::vector<double> bootstrap_mean_ci(const std::vector<double>& values, int64_t n_boot, double level) {
  return percentile_interval(values, n_boot, level, Statistic::Mean);
}

// Percentile bootstrap interval of the sample standard deviation (divisor n - 1) at confidence level (default 0.95), as
// `stats_bootstrap.bootstrap_mean_ci`: at most 10,000 resamples. Draws uniforms from the worker's process-wide random
// stream (no seed reaches it from the call, so successive calls differ). A level outside (0, 1) is refused with the
// generic failure before drawing, and so are an empty values and an n_boot below 1.
// Returns: [lower, upper].
std::vector<double> bootstrap_std_ci(const std::vector<double>& values, int64_t n_boot, double level) {
  return percentile_interval(values, n_boot, level, Statistic::Std);
}

// Percentile bootstrap interval of the median at confidence level (default 0.95), as
// `stats_bootstrap.bootstrap_mean_ci`: at most 10,000 resamples. Draws uniforms from the worker's process-wide random
// stream (no seed reaches it from the call, so successive calls differ). A level outside (0, 1) is refused with the
// generic failure before drawing, and so are an empty values and an n_boot below 1.
// Returns: [lower, upper].
std::vector<double> bootstrap_median_ci(const std::vector<double>& values, int64_t n_boot, double level) {
  return percentile_interval(values, n_boot, level, Statistic::Median);
}

// Bootstrap estimate of the bias of the mean (statistic 0, the default) or the median (statistic 1): the mean of
// n_boot resample statistics minus the statistic of the sample. Draws uniforms from the worker's process-wide random
// stream (no seed reaches it from the call, so successive calls differ). Any other statistic code is refused as
// invalid_arguments (it was read as the mean), and an empty values or an n_boot below 1 (no replicates, no bias) is
// refused with the generic failure; all before drawing.
// Returns: the bias.
double bootstrap_bias(const std::vector<double>& values, int64_t n_boot, int64_t statistic) {
  const Statistic stat = selected("bootstrap_bias", statistic);
  check_sample(values);
  check_replicates("n_boot", n_boot);
  const double theta = statistic_of(stat, values);
  guard::charge(static_cast<uint64_t>(n_boot), resample_cost(values.size()));
  // The replicates' mean, added in draw order as they come.
  double sum = 0.0;
  std::vector<double> sample;
  for (int64_t r = 0; r < n_boot; ++r) {
    resample_into(values, sample);
    sum = sum + statistic_of(stat, sample);
  }
  return sum / static_cast<double>(n_boot) - theta;
}

// Bootstrap standard error of the mean (statistic 0, the default) or the median (statistic 1): the sample standard
// deviation of n_boot resample statistics. Draws uniforms from the worker's process-wide random stream (no seed
// reaches it from the call, so successive calls differ). Any other statistic code is refused as invalid_arguments (it
// was read as the mean), and an empty values or an n_boot below 1 (no replicates, no error) is refused with the
// generic failure; all before drawing. One replicate has no spread and is refused, after its draws.
// Returns: the standard error.
double bootstrap_se(const std::vector<double>& values, int64_t n_boot, int64_t statistic) {
  const Statistic stat = selected("bootstrap_se", statistic);
  check_sample(values);
  check_replicates("n_boot", n_boot);
  guard::check_allocation(static_cast<uint64_t>(n_boot), sizeof(double));
  guard::charge(static_cast<uint64_t>(n_boot), resample_cost(values.size()));
  std::vector<double> replicates(static_cast<std::size_t>(n_boot));
  std::vector<double> sample;
  for (double& r : replicates) {
    resample_into(values, sample);
    r = statistic_of(stat, sample);
  }
  if (n_boot == 1) fail("n_boot must be at least 2: one replicate has no spread");
  return stats_bootstrap_sample_std(replicates);
}

// Two-sided permutation test of a difference of means between x and y: n_perm random shuffles (Fisher-Yates) of the
// pooled values, each counting when |mean of the first len(x) - mean of the rest| is at least the observed |mean x -
// mean y|. Draws uniforms from the worker's process-wide random stream (no seed reaches it from the call, so successive
// calls differ). An n_perm below 1 (no permutations, no p-value) is refused with the generic failure before drawing.
// An empty x or y leaves nothing to compare and is refused, after the
// permutations' draws.
// Returns: the p-value count / n_perm (no +1 correction, so 0 is possible).
double bootstrap_test(const std::vector<double>& x, const std::vector<double>& y, int64_t n_perm) {
  const std::size_t nx = x.size();
  const std::size_t ny = y.size();
  const std::size_t n = nx + ny;
  const double observed = std::fabs(numeric::mean(x) - numeric::mean(y));
  check_replicates("n_perm", n_perm);
  guard::charge(static_cast<uint64_t>(n_perm), resample_cost(n));
  std::vector<double> pooled = x;
  pooled.insert(pooled.end(), y.begin(), y.end());
  const double nxd = static_cast<double>(nx);
  const double nyd = static_cast<double>(ny);
  int64_t count = 0;
  std::vector<double> perm;
  for (int64_t p = 0; p < n_perm; ++p) {
    perm = pooled;
    for (std::size_t i = n; i-- > 1;) {
      auto j = static_cast<std::size_t>(random::random_uniform() * static_cast<double>(i + 1));
      if (j > i) j = i;
      std::swap(perm[i], perm[j]);
    }
    double sx = 0.0;
    for (std::size_t i = 0; i < nx; ++i) sx = sx + perm[i];
    double sy = 0.0;
    for (std::size_t i = nx; i < n; ++i) sy = sy + perm[i];
    const double d = sx / nxd - sy / nyd;
    if (std::fabs(d) >= observed) ++count;
    guard::settle_paid(resample_cost(n));
  }
  // The draws are taken as before, so the stream moves as it always did.
  if (nx == 0 || ny == 0) fail("x and y must both hold values");
  return static_cast<double>(count) / static_cast<double>(n_perm);
}

std::vector<double> jackknife_mean(const std::vector<double>& values) {
  const std::size_t n = values.size();
  if (n == 0) return {};
  const double s = numeric::mean(values) * static_cast<double>(n);
  const double divisor = static_cast<double>(n - 1);
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = (s - values[i]) / divisor;
  return out;
}

// Jackknife standard error of the mean: sqrt((n - 1) / n * sum (l_i - mean l)^2) over the leave-one-out means l_i
// (equal to s / sqrt(n)).
// Fewer than 2 values leave no leave-one-out spread and are refused.
// Returns: the standard error.
double jackknife_se(const std::vector<double>& values) {
  const std::size_t n = values.size();
  if (n < 2) fail("values must hold at least 2, got " + std::to_string(n));
  const std::vector<double> l = jackknife_mean(values);
  const double m = numeric::mean(l);
  const double acc = numeric::squared_deviations_fma(l, m);
  const double q = static_cast<double>(n - 1) / static_cast<double>(n);
  return std::sqrt(acc * q);
}

// Bias-corrected and accelerated (BCa) bootstrap interval of the mean at confidence level (default 0.95): min(n_boot,
// 10,000) resamples, the bias correction z0 from the fraction of replicates below the sample mean, the acceleration
// from the jackknife, and the adjusted percentiles picked from the sorted replicates. Normal quantiles and CDF are the
// Abramowitz-Stegun approximations (about 4.5e-4 and 7.5e-8). Draws uniforms from the worker's process-wide random
// stream (no seed reaches it from the call, so successive calls differ). A level outside (0, 1) is refused with the
// generic failure before drawing (a negative one answered the whole replicate range, one of 1 or more the interval of
// the normal quantile's clamp at 1e-10), and so are an empty values and an n_boot below 1.
// Returns: [lower, upper] (the whole replicate range when the adjusted indices cross).
std::vector<double> bca_correction(const std::vector<double>& values, int64_t n_boot, double level) {
  check_level(level);
  check_sample(values);
  check_replicates("n_boot", n_boot);
  const int64_t b = std::min(n_boot, kMaxIntervalReplicates);
  const double bd = static_cast<double>(b);
  const double theta = numeric::mean(values);

  guard::charge(static_cast<uint64_t>(b), resample_cost(values.size()));
  std::vector<double> replicates(static_cast<std::size_t>(b));
  std::vector<double> sample;
  for (double& r : replicates) {
    resample_into(values, sample);
    r = numeric::mean(sample);
  }
  numeric::nan_segment_sort(replicates);

  int64_t below = 0;
  for (double r : replicates)
    if (r < theta) ++below;
  double p0 = static_cast<double>(below) / bd;
  if (p0 <= 0) p0 = 0.5 / bd;
  if (p0 >= 1) p0 = 1.0 - 0.5 / bd;
  const double z0 = numeric::normal_quantile_hastings_fma(p0);

  const std::vector<double> l = jackknife_mean(values);
  const double m = numeric::mean(l);
  double num = 0.0;
  double den = 0.0;
  for (double li : l) {
    const double d = m - li;
    const double sq = d * d;
    num = rt::fma(sq, d, num);
    den = den + sq;
  }
  const double a = den > 1e-15 ? num / ((den * 6.0) * std::sqrt(den)) : 0.0;

  const double h = (1.0 - level) * 0.5;
  const double zl = numeric::normal_quantile_hastings_fma(h);
  const double zu = numeric::normal_quantile_hastings_fma(1.0 - h);
  const double dl = z0 + zl;
  const double du = z0 + zu;
  const double alpha1 = numeric::normal_cdf_hastings_fma(z0 + dl / rt::fma(-a, dl, 1.0));
  const double alpha2 = numeric::normal_cdf_hastings_fma(z0 + du / rt::fma(-a, du, 1.0));

  // A NaN alpha converts to the most negative Int, which the limits and the
  // fallback to the whole range turn into valid indices.
  int64_t lo = rt::to_int64_trunc(alpha1 * bd);
  if (lo < 0) lo = 0;
  int64_t hi = rt::to_int64_trunc(alpha2 * bd);
  if (!(hi < b)) hi = b - 1;
  if (lo > hi) {
    lo = 0;
    hi = b - 1;
  }
  return {replicates[static_cast<std::size_t>(lo)], replicates[static_cast<std::size_t>(hi)]};
}

namespace {

// Leave-one-out (jackknife) means: element i is the mean of the values without value i.
// Returns: the n leave-one-out means in input order; empty for no values; a single value (whose leave-one-out mean is
// 0/0) is refused with the generic failure.
//
// The list as a reply: refused before the work when it cannot fit.
std::vector<double> jackknife_mean_reply(const std::vector<double>& values) {
  guard::check_result_floats(values.size());
  return jackknife_mean(values);
}

}  // namespace

const Module& module() {
  static const Module m{"stats_bootstrap",
                        {
                            fn("bootstrap_replicate", &bootstrap_replicate),
                            fn("bootstrap_mean_ci", &bootstrap_mean_ci, 0.95),
                            fn("bootstrap_std_ci", &bootstrap_std_ci, 0.95),
                            fn("bootstrap_median_ci", &bootstrap_median_ci, 0.95),
                            fn("bootstrap_bias", &bootstrap_bias, int64_t{0}),
                            fn("bootstrap_se", &bootstrap_se, int64_t{0}),
                            fn("bootstrap_test", &bootstrap_test),
                            fn("jackknife_mean", &jackknife_mean_reply),
                            fn("jackknife_se", &jackknife_se),
                            fn("bca_correction", &bca_correction, 0.95),
                        }};
  return m;
}

}  // namespace vorn::lib::stats_bootstrap
