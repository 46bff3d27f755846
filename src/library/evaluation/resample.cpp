// Module evaluation.resample: percentile bootstrap intervals around any
// scalar metric of evaluation.scores.
//
// Draw number s = replicate * n + position takes word s mod 4 of the
// Philox-4x64-10 block at counter (0, w, s / 4, 0) under key (seed, 0),
// w being the stream word of "evaluation.bootstrap.v1". No draw depends on
// another, so replicates may be scored in parallel: every replicate value
// lands in its own slot and the interval is the same bit for bit.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/fnv.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/philox.h"
#include "core/work_meter.h"
#include "library/evaluation/contract.h"
#include "library/evaluation/scores.h"
#include "numeric/introsort.h"
#include "numeric/sort.h"

namespace vorn::lib::evaluation::resample {

namespace c = contract;
using scores::MetricValue;
using Values = std::vector<double>;

inline constexpr int64_t kMaxReplicates = int64_t{1} << 20;
inline constexpr uint64_t kStreamWord = fnv::seeded_fnv1a64("evaluation.bootstrap.v1", 0) % 65527 + 8;
static_assert(kStreamWord == 33544);

struct MetricCI {
  int64_t status = 0;
  bool valid = false;
  double point = 0.0;
  double lower = 0.0;
  double upper = 0.0;
  double alpha = 0.0;
  int64_t metric = 0;
  int64_t n = 0;
  int64_t replicates = 0;
  int64_t min_replicates = 0;
  int64_t seed = 0;
  int64_t bin_count = 0;
  int64_t policy = -1;
  int64_t draws = 0;
  int64_t distinct_values = 0;
  bool covers_point = false;
};
VORN_RECORD(MetricCI, status, valid, point, lower, upper, alpha, metric, n, replicates, min_replicates, seed,
            bin_count, policy, draws, distinct_values, covers_point)

// The draw number that `evaluation.resample.bootstrap_metric_ci_flat` uses for a position of a
// replicate, replicate * n + position (both 0-based): draw s reads word s mod 4 of the
// Philox-4x64-10 block at counter s / 4 of the "evaluation.bootstrap.v1" stream under the seed, so
// a replicate can be reproduced on its own. A negative replicate or position, n < 1 or position >=
// n answers -1.
// Returns: the draw number replicate * n + position, or -1.
int64_t bootstrap_draw_index(int64_t replicate, int64_t position, int64_t n) {
  if (replicate < 0 || position < 0 || n < 1 || position >= n) return -1;
  const uint64_t s = static_cast<uint64_t>(replicate) * static_cast<uint64_t>(n) + static_cast<uint64_t>(position);
  return static_cast<int64_t>(s);
}

// The fewest bootstrap replicates B for which a percentile interval at level alpha is defined, the
// smallest B with alpha B >= 2 (so each tail holds at least one replicate). An alpha that is not
// finite, not inside (0, 1), or so small that the floor exceeds 2^20 replicates answers 0.
// Returns: the minimum replicate count, or 0 when alpha admits none.
int64_t bootstrap_min_replicates(double alpha) {
  if (!std::isfinite(alpha) || alpha <= 0.0 || alpha >= 1.0 || alpha * static_cast<double>(kMaxReplicates) < 2.0)
    return 0;
  const double q = 2.0 / alpha;  // at most 2^20 here
  const int64_t b0 = q >= 2.0 ? static_cast<int64_t>(q) : 1;
  int64_t b = b0 + 4;
  for (int64_t k = 0; k < 4; ++k)
    if (alpha * static_cast<double>(b0 + k) >= 2.0) {
      b = b0 + k;
      break;
    }
  for (int k = 0; k < 4 && b >= 2 && alpha * static_cast<double>(b - 1) >= 2.0; ++k) --b;
  return b;
}

namespace {

MetricCI failure(int64_t status, int64_t metric, int64_t n, int64_t replicates, int64_t seed) {
  MetricCI r;
  r.status = status;
  r.metric = metric;
  r.n = n;
  r.replicates = replicates;
  r.seed = seed;
  return r;
}

// Index of draw number s among n pairs.
struct Draws {
  uint64_t seed;
  uint64_t n;
  philox::Block block{};
  uint64_t block_no = ~uint64_t{0};

  uint64_t index(uint64_t s) {
    if (s / 4 != block_no) {
      block_no = s / 4;
      block = philox::philox4x64_10({0, kStreamWord, block_no, 0}, seed, 0);
    }
    const double u = philox::word_to_unit(block[s % 4]);
    const double x = u * static_cast<double>(n);
    if (!(x > 0.0)) return 0;
    const auto i = static_cast<uint64_t>(x);
    return i >= n ? n - 1 : i;
  }
};

// Scores replicates [first, last) into values; the status of the first
// replicate that fails, else ok.
int64_t score_replicates(const Values& predictions, const Values& labels, int64_t n, int64_t metric,
                         int64_t bin_count, int64_t policy, uint64_t seed, int64_t first, int64_t last,
                         Values& values) {
  const auto un = static_cast<std::size_t>(n);
  Values rp(un), ry(un);
  Draws draws{seed, static_cast<uint64_t>(n)};
  // A unit of a replicate's work: a draw and its term of the metric, which
  // for log loss holds two logarithms (measured 48 ns a unit on one core,
  // 24 ns for the Brier score).
  const auto units = static_cast<uint64_t>(c::eval_resample_replicate_work(n, bin_count, metric, policy));
  const uint64_t unit_steps = metric == c::kMetricLogLoss ? 3 * guard::kFormula : guard::kFormula;
  for (int64_t r : guard::passes(first, last, guard::saturating_product(units, unit_steps))) {
    const uint64_t base = static_cast<uint64_t>(r) * static_cast<uint64_t>(n);
    for (std::size_t i = 0; i < un; ++i) {
      const uint64_t j = draws.index(base + i);
      rp[i] = predictions[j];
      ry[i] = labels[j];
    }
    const MetricValue v = scores::metric_value_flat(rp, ry, n, metric, bin_count, policy);
    if (!v.valid) return v.status;
    values[static_cast<std::size_t>(r)] = v.value;
  }
  return c::kOk;
}

}  // namespace

// Percentile bootstrap interval of one metric (codes as `evaluation.scores.metric_value_flat`: 0
// Brier, 1 log loss, 2 accuracy at 0.5, 3 base rate, 4 ECE over the given binning) of the first n
// prediction/label pairs: each replicate redraws n pairs with replacement, and the bounds are the
// alpha/2 and 1 - alpha/2 quantiles (linear interpolation) of the replicate values. Draws come from
// the Philox-4x64-10 stream "evaluation.bootstrap.v1" keyed by seed (see
// `evaluation.resample.bootstrap_draw_index`), so the same seed gives the same interval bit for bit
// at any thread count. Refused with a status: metric (369), pairs, bins, replicates outside 1..2^20
// (371), alpha outside (0, 1) (370), a negative seed (372), alpha * replicates < 2 (371), work over
// 2^32 units (373).
// Returns: a MetricCI record: status (360 ok; codes: see the family's status table), valid, point
// (metric on the original pairs), lower, upper, alpha, metric, n, replicates and seed (echoed),
// min_replicates (as `evaluation.resample.bootstrap_min_replicates`), bin_count and policy (as
// scored), draws (n * replicates), distinct_values among the replicate values and covers_point
// (lower <= point <= upper).
MetricCI bootstrap_metric_ci_flat(const Values& predictions, const Values& labels, int64_t n, int64_t metric,
                                  int64_t bin_count, int64_t policy, int64_t replicates, double alpha,
                                  int64_t seed) {
  auto fail_with = [&](int64_t status) { return failure(status, metric, n, replicates, seed); };
  if (metric < c::kMetricBrier || metric > c::kMetricExpectedCalibrationError) return fail_with(c::kUnknownMetric);
  if (int64_t s = c::eval_pairs_status(predictions, labels, n); s != c::kOk) return fail_with(s);
  if (int64_t s = c::eval_bins_status(bin_count, policy); s != c::kOk) return fail_with(s);
  if (replicates < 1 || replicates > kMaxReplicates) return fail_with(c::kInvalidResampleCount);
  if (!(alpha > 0.0 && alpha < 1.0)) return fail_with(c::kAlphaOutOfRange);
  if (seed < 0) return fail_with(c::kNegativeSeed);

  // From here on a failure still reports alpha and the replicate floor.
  auto late_failure = [&](int64_t status) {
    MetricCI r = fail_with(status);
    r.alpha = alpha;
    r.min_replicates = bootstrap_min_replicates(alpha);
    return r;
  };
  if (alpha * static_cast<double>(replicates) < 2.0) return late_failure(c::kInvalidResampleCount);
  if (!c::eval_resample_work_fits(replicates, n, bin_count, metric, policy))
    return late_failure(c::kWorkBudgetExceeded);
  // The same bound, reduced under fuzzing limits.
  if (!c::eval_work_fits(replicates, c::eval_resample_replicate_work(n, bin_count, metric, policy),
                         static_cast<int64_t>(guard::work_budget(c::kResampleBudget))))
    vorn::fail("bootstrap: work budget");
  // The resampling budget of the contract (2^32 units) admits the replicates.
  guard::Admitted admitted;

  const MetricValue point = scores::metric_value_flat(predictions, labels, n, metric, bin_count, policy);
  if (!point.valid) return late_failure(point.status);

  // Two buffers of n pairs per worker, capped at 1 GiB in all.
  guard::check_allocation(static_cast<uint64_t>(n), 2 * sizeof(double));
  guard::check_allocation(static_cast<uint64_t>(replicates), sizeof(double));
  Values values(static_cast<std::size_t>(replicates));
  const uint64_t per_worker = static_cast<uint64_t>(n) * 2 * sizeof(double);
  int64_t workers = parallel::physical_cores();
  if (static_cast<uint64_t>(replicates) * static_cast<uint64_t>(n) < (uint64_t{1} << 16)) workers = 1;
  if (workers > replicates) workers = replicates;
  while (workers > 1 && !guard::allocation_ok(static_cast<uint64_t>(workers), per_worker)) --workers;

  const auto useed = static_cast<uint64_t>(seed);
  int64_t status = c::kOk;
  if (workers <= 1) {
    status = score_replicates(predictions, labels, n, metric, bin_count, policy, useed, 0, replicates, values);
  } else {
    std::vector<int64_t> chunk_status(static_cast<std::size_t>(workers), c::kOk);
    parallel::parallel_for(workers, [&](int64_t w) {
      const parallel::Range range = parallel::chunk_range(w, replicates, workers);
      chunk_status[static_cast<std::size_t>(w)] = score_replicates(predictions, labels, n, metric, bin_count,
                                                                   policy, useed, range.begin, range.end, values);
    });
    for (int64_t s : chunk_status)  // chunks in replicate order: the first failing replicate decides
      if (s != c::kOk) {
        status = s;
        break;
      }
  }
  if (status != c::kOk) return late_failure(status);

  const Values sorted = numeric::heapsort(values);
  int64_t distinct = sorted.empty() ? 0 : 1;
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i] != sorted[i - 1]) ++distinct;

  MetricCI r = fail_with(c::kOk);
  r.valid = true;
  r.point = point.value;
  r.lower = numeric::finite_prefix_quantile(sorted, replicates, alpha * 0.5);
  r.upper = numeric::finite_prefix_quantile(sorted, replicates, 1.0 - alpha * 0.5);
  r.alpha = alpha;
  r.min_replicates = bootstrap_min_replicates(alpha);
  r.bin_count = point.bin_count;
  r.policy = point.policy;
  r.draws = n * replicates;
  r.distinct_values = distinct;
  r.covers_point = r.point <= r.upper && r.lower <= r.point;
  return r;
}

const Module& module() {
  static const Module m{"evaluation.resample",
                        {
                            fn("bootstrap_draw_index", &bootstrap_draw_index),
                            fn("bootstrap_min_replicates", &bootstrap_min_replicates),
                            fn("bootstrap_metric_ci_flat", &bootstrap_metric_ci_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::evaluation::resample
