// Module inference.resample: a percentile bootstrap interval (mean, median or
// sample standard deviation) and a two-sided permutation test of a mean
// difference. Every draw is a keyed Philox-4x64-10 word of (seed, stream) at
// its own position, so each call is a pure function of its arguments. Bad
// input comes back as the record's status; no draw is made then.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/philox.h"
#include "core/work_meter.h"
#include "library/inference/core.h"
#include "numeric/descriptive.h"
#include "numeric/sort.h"
#include "library/stats_bootstrap.h"

namespace vorn::lib::inference::resample {

struct BootstrapCI {
  int64_t status = 0;
  int64_t statistic = 0;
  int64_t n = 0;
  int64_t replicates = 0;
  uint64_t seed = 0;
  uint64_t stream = 0;
  double confidence = 0;
  bool ok = false;
  double estimate = 0;
  double lower = 0;
  double upper = 0;
  double standard_error = 0;
  double bias = 0;
  int64_t lower_index = -1;
  int64_t upper_index = -1;
  double index_sd = 0;
  double lower_halfwidth = 0;
  double upper_halfwidth = 0;
};
VORN_RECORD(BootstrapCI, status, statistic, n, replicates, seed, stream, confidence, ok, estimate, lower, upper,
            standard_error, bias, lower_index, upper_index, index_sd, lower_halfwidth, upper_halfwidth)

struct PermutationTest {
  int64_t status = 0;
  int64_t n_a = 0;
  int64_t n_b = 0;
  int64_t permutations = 0;
  uint64_t seed = 0;
  uint64_t stream = 0;
  double mean_a = 0;
  double mean_b = 0;
  double observed_difference = 0;
  int64_t extreme_count = 0;
  double p_value = -1;
  double min_p_value = -1;
};
VORN_RECORD(PermutationTest, status, n_a, n_b, permutations, seed, stream, mean_a, mean_b, observed_difference,
            extreme_count, p_value, min_p_value)

namespace {

constexpr int64_t kMaxSize = int64_t{1} << 20;
constexpr int64_t kWorkQuota = int64_t{1} << 28;

int64_t quota(int64_t m) { return kWorkQuota / m; }

double unit_draw(uint64_t seed, uint64_t stream, uint64_t position) {
  return philox::word_to_unit(philox::philox4x64_10_word(seed, 0, 0, 0, 0, stream, position));
}

double statistic_of(int64_t code, const std::vector<double>& values) {
  if (code == 1) return stats_bootstrap::stats_bootstrap_median(values);
  if (code == 2) return stats_bootstrap::stats_bootstrap_sample_std(values);
  return numeric::mean(values);
}

bool all_finite(const std::vector<double>& values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

int64_t bootstrap_defect(const std::vector<double>& values, int64_t n, int64_t statistic, int64_t b,
                         double confidence) {
  if (statistic < 0 || statistic > 2) return core::kStatusTuningRange;
  if (n < 1) return core::kStatusNoObservations;
  if (static_cast<uint64_t>(n) > values.size()) return core::kStatusShapeMismatch;
  if (n > kMaxSize) return core::kStatusCeiling;
  if (statistic == 2 && n < 2) return core::kStatusTooFew;
  if (!all_finite(values, static_cast<std::size_t>(n))) return core::kStatusNonFinite;
  if (!(confidence > 0.0 && confidence < 1.0)) return core::kStatusAlphaOutside;
  if (b < 1 || b > kMaxSize) return core::kStatusResampleCount;
  if (b > quota(n) || (statistic == 1 && b * n > quota(n))) return core::kStatusCeiling;
  return core::kStatusOk;
}

}  // namespace

// Name of a statistic code of `inference.resample.bootstrap_ci_flat`.
// Returns: 0 "mean", 1 "median", 2 "standard_deviation" (sample, n - 1); "unknown" for any other code.
std::string resample_statistic_name(int64_t code) {
  switch (static_cast<uint64_t>(code)) {
    case 0:
      return "mean";
    case 1:
      return "median";
    case 2:
      return "standard_deviation";
    default:
      return "unknown";
  }
}

// Percentile bootstrap interval of the mean (statistic 0), median (1) or sample standard deviation (2) of the first n
// values: replicates resamples of size n drawn with replacement, the interval the floor(h B)-th and floor((1 - h) B)-th
// sorted replicate (0-based, h = (1 - confidence) / 2). Every draw is a Philox-4x64-10 word keyed by (seed, stream) at
// its own position, so the same arguments give the same answer on every call. Refused by status, with no draw:
// statistic outside 0..2 (334), n < 1 (324), n above len(values) (321), n over 1,048,576 (322), n < 2 for the standard
// deviation (325), a non-finite value (323), confidence outside (0, 1) (326), replicates outside [1, 1,048,576] (327),
// replicates * n over 2^28 (322).
// Returns: a BootstrapCI record: status (320 ok or a code above), statistic, n, replicates, seed, stream, confidence,
// ok, estimate (the statistic of the sample), lower, upper, standard_error (sample SD of the replicates), bias (their
// mean minus the estimate), lower_index, upper_index, index_sd (sqrt(h B (1 - h))), lower_halfwidth and upper_halfwidth
// (half the spread of the sorted replicates within index_sd of each end).
BootstrapCI bootstrap_ci_flat(const std::vector<double>& values, int64_t n, int64_t statistic, int64_t replicates,
                              double confidence, uint64_t seed, uint64_t stream) {
  BootstrapCI r;
  r.statistic = statistic;
  r.n = n;
  r.replicates = replicates;
  r.seed = seed;
  r.stream = stream;
  r.confidence = confidence;
  r.status = bootstrap_defect(values, n, statistic, replicates, confidence);
  if (r.status != core::kStatusOk) return r;

  const auto size = static_cast<std::size_t>(n);
  const auto b = static_cast<std::size_t>(replicates);
  // Every draw is certain: a Philox-10 word and a copy (40 ns measured). The
  // contract's b n <= 2^28 would let one call draw for 11 s.
  guard::charge(b, size, guard::kElementary);
  const std::vector<double> sample(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(size));
  r.estimate = statistic_of(statistic, sample);
  std::vector<double> stats(b);
  std::vector<double> draw(size);
  const double dn = static_cast<double>(n);
  for (std::size_t rep = 0; rep < b; ++rep) {
    for (std::size_t i = 0; i < size; ++i) {
      const uint64_t p = static_cast<uint64_t>(rep) * size + i;
      auto j = static_cast<std::size_t>(unit_draw(seed, stream, p) * dn);
      if (j >= size) j = size - 1;
      draw[i] = sample[j];
    }
    stats[rep] = statistic_of(statistic, draw);
    guard::settle_paid(guard::saturating_product(size, guard::kElementary));  // paid above; reported
  }
  r.standard_error = stats_bootstrap::stats_bootstrap_sample_std(stats);
  r.bias = numeric::mean(stats) - r.estimate;
  const std::vector<double> sorted = numeric::mergesort(stats);

  const double db = static_cast<double>(replicates);
  const double alpha = 1.0 - confidence;
  const double h = alpha * 0.5;
  // h * B and (1 - h) * B lie in [0, B], so they convert.
  r.lower_index = std::min(static_cast<int64_t>(std::floor(h * db)), replicates - 1);
  r.upper_index = std::min(static_cast<int64_t>(std::floor((1.0 - h) * db)), replicates - 1);
  r.lower = sorted[static_cast<std::size_t>(r.lower_index)];
  r.upper = sorted[static_cast<std::size_t>(r.upper_index)];
  r.index_sd = std::sqrt((h * db) * (1.0 - h));
  const int64_t w = r.index_sd >= 1.0 ? std::min(static_cast<int64_t>(std::floor(r.index_sd)), replicates - 1) : 0;
  const auto half_spread = [&](int64_t i) {
    const int64_t hi = std::min(i + w, replicates - 1);
    const int64_t lo = std::max(i - w, int64_t{0});
    return (sorted[static_cast<std::size_t>(hi)] - sorted[static_cast<std::size_t>(lo)]) * 0.5;
  };
  r.lower_halfwidth = half_spread(r.lower_index);
  r.upper_halfwidth = half_spread(r.upper_index);
  r.ok = true;
  return r;
}

// Two-sided permutation test of a difference of means: values holds sample a (n_a values) then sample b (n_b values);
// each of the permutations relabellings is a keyed Philox permutation of (seed, stream), so the answer is reproducible,
// and counts as extreme when |mean a - mean b| is at least the observed one. Refused by status: n_a or n_b < 1 (324),
// either over 1,048,576 (322), len(values) not n_a + n_b (321), a non-finite value (323), permutations outside [1,
// 1,048,576] (327), permutations * (n_a + n_b) over 2^28 (322).
// Returns: a PermutationTest record: status (320 ok or a code above), n_a, n_b, permutations, seed, stream, mean_a,
// mean_b, observed_difference (mean_a - mean_b), extreme_count, p_value ((extreme_count + 1) / (permutations + 1)),
// min_p_value (1 / (permutations + 1)).
PermutationTest permutation_test_flat(const std::vector<double>& values, int64_t n_a, int64_t n_b,
                                      int64_t permutations, uint64_t seed, uint64_t stream) {
  PermutationTest r;
  r.n_a = n_a;
  r.n_b = n_b;
  r.permutations = permutations;
  r.seed = seed;
  r.stream = stream;
  if (n_a < 1 || n_b < 1)
    r.status = core::kStatusNoObservations;
  else if (n_a > kMaxSize || n_b > kMaxSize)
    r.status = core::kStatusCeiling;
  else if (values.size() != static_cast<uint64_t>(n_a + n_b))
    r.status = core::kStatusShapeMismatch;
  else if (!all_finite(values, values.size()))
    r.status = core::kStatusNonFinite;
  else if (permutations < 1 || permutations > kMaxSize)
    r.status = core::kStatusResampleCount;
  else if (permutations > quota(n_a + n_b))
    r.status = core::kStatusCeiling;
  else
    r.status = core::kStatusOk;
  if (r.status != core::kStatusOk) return r;

  const auto na = static_cast<std::size_t>(n_a);
  const std::size_t total = values.size();
  // An element of a keyed permutation and its sum take 16 ns (measured)
  // while the permutation stays in the cache, 31 to 60 ns from 2^20
  // elements, whose swaps and reads miss it; the contract's permutations
  // (n_a + n_b) <= 2^28 bounds the call at about 16 s.
  guard::Admitted admitted;
  const uint64_t element_steps = total > (std::size_t{1} << 19) ? guard::kElementary : guard::kFormula;
  guard::charge(static_cast<uint64_t>(permutations), total, element_steps);
  double sa = 0.0, sb = 0.0;
  for (std::size_t i = 0; i < na; ++i) sa += values[i];
  for (std::size_t i = na; i < total; ++i) sb += values[i];
  r.mean_a = sa / static_cast<double>(n_a);
  r.mean_b = sb / static_cast<double>(n_b);
  r.observed_difference = r.mean_a - r.mean_b;
  const double observed = std::fabs(r.observed_difference);
  const uint64_t step = static_cast<uint64_t>(total) - 1;
  for (int64_t k = 0; k < permutations; ++k) {
    const std::vector<int64_t> pi =
        philox::keyed_permutation(static_cast<int64_t>(total), seed, stream, static_cast<uint64_t>(k) * step);
    double a = 0.0, b = 0.0;
    for (std::size_t i = 0; i < na; ++i) a += values[static_cast<std::size_t>(pi[i])];
    for (std::size_t i = na; i < total; ++i) b += values[static_cast<std::size_t>(pi[i])];
    if (std::fabs(a / static_cast<double>(n_a) - b / static_cast<double>(n_b)) >= observed) ++r.extreme_count;
    guard::settle_paid(guard::saturating_product(total, element_steps));  // paid above; reported
  }
  const double db = static_cast<double>(permutations);
  r.p_value = (static_cast<double>(r.extreme_count) + 1.0) / (db + 1.0);
  r.min_p_value = 1.0 / (db + 1.0);
  return r;
}

const Module& module() {
  static const Module m{"inference.resample",
                        {
                            fn("bootstrap_ci_flat", &bootstrap_ci_flat),
                            fn("permutation_test_flat", &permutation_test_flat),
                            fn("resample_statistic_name", &resample_statistic_name),
                        }};
  return m;
}

}  // namespace vorn::lib::inference::resample
