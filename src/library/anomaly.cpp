// Module anomaly: univariate outlier detection over a list of numbers.
//
// Order statistics are those of an insertion sort that moves a value left
// only past strictly greater ones (numeric::nan_segment_sorted): stable, and a
// NaN never moves and nothing moves across it. The percentile and the
// medians select their places in that order rather than sort. The mean is
// the plain sum in index order over n; the population standard deviation is
// sqrt(S / n) with S accumulated by fma over the deviations. Degenerate input answers fixed
// neutral values (0.0, 0.5, all-false flags, []), never a failure.
// isolation_score draws from the process-wide random state, which it never
// seeds: per tree psi sampling draws, then one draw per split.
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/descriptive.h"
#include "numeric/quantile.h"
#include "numeric/sort.h"

namespace vorn::lib::anomaly {

using Values = std::vector<double>;
using Flags = std::vector<bool>;

namespace {

constexpr double kSpreadFloor = 1e-15;
constexpr double kModifiedZFactor = 0.6745;
constexpr double kEuler = 0.5772156649;
constexpr double kClamp = 20.0;

double population_sd(std::span<const double> x, double mean) {
  double s = 0.0;
  for (double v : x) {
    const double d = v - mean;
    s = rt::fma(d, d, s);
  }
  return std::sqrt(s / static_cast<double>(x.size()));
}

// The sorted place of percentile q among n >= 2 values.
double percentile_position(std::size_t n, double q) {
  const auto last = static_cast<double>(n - 1);
  // A q at or below -100/(n-1) would make the lower index negative.
  const double low = -100.0 / last;
  if (q <= low || !((q / 100) * last > -1.0))
    fail("q = " + num::format_float64(q) + " is below the extrapolation range (at or below " +
         num::format_float64(low) + " for " + num::format_int(static_cast<int64_t>(n)) + " values)");
  const double pos = (q / 100) * last;
  return pos;
}

// Linear interpolation in a sorted copy of n >= 2 values.
double percentile_sorted(std::span<const double> s, double q) {
  return numeric::quantile_lerp_fma(s, percentile_position(s.size(), q));
}

// The median of values in any order, reordered to read it: only its one or
// two middle places are selected.
double median_in_place(std::span<double> values) {
  numeric::nan_segment_select(values, (values.size() - 1) / 2);
  return numeric::median_midpoint(values);
}

// A flag list as long as the input must still fit one reply: its text is
// "true" or "false" each, the commas and the brackets.
Flags checked(Flags flags) {
  uint64_t texts = 0;
  for (bool f : flags) texts += f ? 4 : 5;
  guard::check_result_text(guard::least_list_of_texts(flags.size(), texts));
  return flags;
}

// The Taylor polynomial of e^t of degree 29.
double series29(double t) {
  double term = 1.0, sum = 1.0;
  for (int k = 1; k <= 29; ++k) {
    term = term * (t / k);
    sum = sum + term;
  }
  return sum;
}

// e^t through the series, t clamped to [-20, 20]; negative t as the
// reciprocal of the series at -t, which does not cancel.
double exp_series(double t) {
  if (t > kClamp) t = kClamp;
  if (t < -kClamp) t = -kClamp;
  if (t >= 0) return series29(t);
  return 1.0 / series29(-t);
}

// Average path length of an unsuccessful search in a binary tree of m nodes.
double average_path(int64_t m) {
  if (m <= 1) return 0.0;
  if (m == 2) return 1.0;
  const auto md = static_cast<double>(m);
  return 2 * (rt::ln(md - 1) + kEuler) - (2 * (md - 1)) / md;
}

}  // namespace

// Percentile q (0..100) of the values by linear interpolation between the sorted values at
// position (q / 100) * (n - 1). q at or above 100 gives the maximum; q a little below 0
// extrapolates below the minimum, and q at or below -100 / (n - 1) is refused, as is an empty
// list; a single value answers itself for any q.
// Returns: the percentile, in the values' units.
double percentile(const Values& values, double q) {
  if (values.empty()) fail("values is empty: no percentile of no values");
  if (values.size() == 1) return values[0];
  const double pos = percentile_position(values.size(), q);
  guard::check_allocation(values.size(), sizeof(double));
  Values s(values);
  numeric::nan_segment_select(s, numeric::quantile_lower_place(s.size(), pos));
  return numeric::quantile_lerp_fma(s, pos);
}

// Median of the values: the middle sorted value, or the mean of the two middle ones for an even
// count. An empty list (no middle value) is refused.
// Returns: the median, in the values' units.
double median(const Values& values) {
  if (values.empty()) fail("values is empty: no middle value");
  guard::check_allocation(values.size(), sizeof(double));
  Values s(values);
  return median_in_place(s);
}

// Median absolute deviation: the median of |x - median| over the values, with no consistency
// factor (not scaled by 1.4826). An empty list (no median) is refused.
// Returns: the MAD, in the values' units.
double mad(const Values& values) {
  if (values.empty()) fail("values is empty: no median to deviate from");
  const double m = median(values);
  Values dev(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) dev[i] = std::fabs(values[i] - m);
  return median_in_place(dev);
}

// Flags outliers by the classic z-score: |x - mean| / sd strictly above the threshold (3.0 by
// default), with the population standard deviation. A single value or a constant list (sd
// below 1e-15) flags nothing; an empty list answers [].
// Returns: one Bool per value, in input order, true for an outlier.
Flags zscore_detect(const Values& values, double threshold) {
  const std::size_t n = values.size();
  if (n <= 1) return Flags(n, false);
  const double mean = numeric::mean_unguarded(values);
  const double sd = population_sd(values, mean);
  Flags out(n, false);
  if (sd < kSpreadFloor) return checked(std::move(out));
  for (std::size_t i = 0; i < n; ++i) out[i] = std::fabs((values[i] - mean) / sd) > threshold;
  return checked(std::move(out));
}

// Flags outliers outside Tukey's fences Q1 - k * IQR and Q3 + k * IQR (k 1.5 by default),
// quartiles by `anomaly.percentile` at 25 and 75; a value on a fence is not flagged. Fewer than
// four values flag nothing.
// Returns: one Bool per value, in input order, true for an outlier.
Flags iqr_detect(const Values& values, double k) {
  const std::size_t n = values.size();
  Flags out(n, false);
  if (n < 4) return out;
  const Values s = numeric::nan_segment_sorted(values);
  const double q1 = percentile_sorted(s, 25);
  const double q3 = percentile_sorted(s, 75);
  const double e = k * (q3 - q1);
  const double upper = q3 + e;
  const double lower = q1 - e;
  for (std::size_t i = 0; i < n; ++i) out[i] = values[i] > upper || values[i] < lower;
  return checked(std::move(out));
}

// Flags outliers by the modified z-score 0.6745 * |x - median| / MAD strictly above the
// threshold (3.5 by default), MAD as in `anomaly.mad`. A single value or a MAD below 1e-15 flags
// nothing; an empty list answers [].
// Returns: one Bool per value, in input order, true for an outlier.
Flags modified_zscore_detect(const Values& values, double threshold) {
  const std::size_t n = values.size();
  if (n <= 1) return Flags(n, false);
  const double m = median(values);
  const double d = mad(values);
  Flags out(n, false);
  if (d < kSpreadFloor) return checked(std::move(out));
  for (std::size_t i = 0; i < n; ++i) out[i] = std::fabs(((values[i] - m) * kModifiedZFactor) / d) > threshold;
  return checked(std::move(out));
}

// Grubbs statistic: the largest |x - mean| divided by the population standard deviation. Only
// the statistic, no critical value or p-value. An empty list is refused; one or two values or a
// constant list answer 0.0.
// Returns: the statistic G.
double grubbs_test_statistic(const Values& values) {
  if (values.empty()) fail("values is empty: no mean to deviate from");
  if (values.size() < 3) return 0.0;
  const double mean = numeric::mean_unguarded(values);
  const double sd = population_sd(values, mean);
  if (sd < kSpreadFloor) return 0.0;
  // Division by sd > 0 is monotone: the largest quotient is the largest
  // deviation divided once, and a NaN sd (non-finite data) stays NaN.
  double largest = 0.0;
  for (double v : values) {
    const double d = std::fabs(v - mean);
    if (d > largest) largest = d;
  }
  return largest / sd;
}

// Counts the true entries of a flag list, such as one a detector here answers.
// Returns: the number of true flags (0 for an empty list).
int64_t count_anomalies(const Flags& flags) {
  int64_t count = 0;
  for (bool f : flags) count += f ? 1 : 0;
  return count;
}

// e^x by the Taylor polynomial of degree 29, x clamped to [-20, 20] (negative x as the
// reciprocal of the series at -x). Exact to rounding for |x| up to about 5; relative error
// about 3e-7 at 10, 4e-4 at 15 and 2% at the clamp, and every x past 20 answers the value at 20.
// Returns: the approximation of e^x.
double exp_approx(double x) { return exp_series(x); }

// Isolation-forest score of one value x against the data: n_trees trees (100 by default), each
// on a sample of min(sample_size, n) values (32 by default) drawn with replacement, grown only
// along x's path with random splits up to depth floor(log2 psi) + 1; the result is
// 2^(-mean path / c(psi)). Draws from the process's random stream, never seeded, so results vary
// from call to call. An empty list or a sample of one answers 0.5; a sample_size below 1 is
// refused, and n_trees at or below 0 answers non_finite_result (no tree gives no mean path).
// Returns: the score in (0, 1]: near 1 for an easily isolated (anomalous) x, about 0.5 or below
// for a typical one.
double isolation_score(const Values& values, double x, int64_t n_trees, int64_t sample_size) {
  const std::size_t n = values.size();
  if (sample_size < 1) fail("sample_size must be at least 1, got " + num::format_int(sample_size));
  if (n == 0) return 0.5;
  const int64_t psi = static_cast<uint64_t>(sample_size) < n ? sample_size : static_cast<int64_t>(n);
  const int64_t depth_limit = psi < 3 ? 10 : static_cast<int64_t>(std::bit_width(static_cast<uint64_t>(psi)));
  const uint64_t trees = n_trees < 0 ? 0 : static_cast<uint64_t>(n_trees);
  // Every tree draws its psi samples (a draw, a product and a remainder
  // each); its splits, psi compares each, are paid as they run.
  guard::charge(trees, guard::saturating_product(static_cast<uint64_t>(psi), guard::kFormula) + guard::kFormula);
  const uint64_t split_steps = guard::saturating_product(static_cast<uint64_t>(psi), guard::kOp) + guard::kFewOps;
  const auto psi_n = static_cast<std::size_t>(psi);
  Values sample(psi_n);
  const auto nd = static_cast<double>(n);
  double total = 0.0;
  for (uint64_t tree = 0; tree < trees; ++tree) {
    for (double& s : sample) {
      // u * n lies in [0, n]; n itself wraps to 0.
      const auto k = static_cast<uint64_t>(random::random_uniform() * nd);
      s = values[k % n];
    }
    double hi = sample[0], lo = sample[0];
    for (double s : sample) {
      if (s > hi) hi = s;
      if (s < lo) lo = s;
    }
    int64_t depth = 0;
    int64_t size = psi;
    if (psi >= 2) {
      // The depth limit ends the splits at the last pass.
      for ([[maybe_unused]] int64_t pass : guard::passes(depth_limit, split_steps)) {
        if (!(hi - lo >= kSpreadFloor)) break;
        const double split = rt::fma(hi - lo, random::random_uniform(), lo);
        int64_t below = 0;
        for (double s : sample) below += s < split ? 1 : 0;
        ++depth;
        if (split > x) {
          size = below;
          hi = split;
        } else {
          size = size - below;
          lo = split;
        }
        if (size <= 1) break;
      }
    }
    total = total + (average_path(size) + static_cast<double>(depth));
  }
  const double g = average_path(psi);
  if (g < kSpreadFloor) return 0.5;
  // Fewer than no trees count as none: 0 / 0, refused as a non-finite score
  // rather than answered as the 1.0 a negative divisor would give.
  return exp_series(((total / static_cast<double>(trees)) / g) * -rt::kLn2);
}

const Module& module() {
  static const Module m{"anomaly",
                        {
                            fn("percentile", &percentile),
                            fn("median", &median),
                            fn("mad", &mad),
                            fn("zscore_detect", &zscore_detect, 3.0),
                            fn("iqr_detect", &iqr_detect, 1.5),
                            fn("modified_zscore_detect", &modified_zscore_detect, 3.5),
                            fn("isolation_score", &isolation_score, int64_t{100}, int64_t{32}),
                            fn("exp_approx", &exp_approx),
                            fn("grubbs_test_statistic", &grubbs_test_statistic),
                            fn("count_anomalies", &count_anomalies),
                        }};
  return m;
}

}  // namespace vorn::lib::anomaly
