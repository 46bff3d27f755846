// Module discrete_event.warmup: MSER warm-up detection over batch means and
// the bias audit of a truncation. Every domain problem is a status inside
// the record (the discrete-event family), whose other fields are then 0,
// false or empty; no Float64 field is ever left non-finite.
#include "library/discrete_event/warmup.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"
#include "engines/simulation/stats.h"
#include "library/discrete_event/contract.h"

namespace vorn::lib::discrete_event::warmup {

namespace st = contract::status;

namespace {

WarmupReport failed(int64_t status) {
  WarmupReport r;
  r.status = status;
  return r;
}

}  // namespace

WarmupReport warmup_mser_flat(std::span<const double> values, int64_t n, int64_t batch_size) {
  if (n > static_cast<int64_t>(values.size())) return failed(st::count_exceeds_list_length);
  if (n < 1) return failed(st::empty_input);
  if (n > kMaxObservations) return failed(st::dimension_above_ceiling);
  if (batch_size < 1 || batch_size > kMaxBatchSize) return failed(st::batch_size_out_of_range);
  if (!contract::de_all_finite(values, n)) return failed(st::non_finite_input);
  const int64_t k = n / batch_size;
  if (k < 4) return failed(st::too_few_observations);

  const auto kb = static_cast<std::size_t>(k);
  const auto m = static_cast<std::size_t>(batch_size);
  std::vector<double> means(kb);
  for (std::size_t b = 0; b < kb; ++b) {
    double sum = 0.0;
    for (std::size_t i = b * m; i < b * m + m; ++i) sum += values[i];
    means[b] = sum / static_cast<double>(batch_size);
    if (!std::isfinite(means[b])) return failed(st::non_finite_input);
  }

  // Suffix sums of the batch means shifted by the first one.
  std::vector<double> a(kb + 1, 0.0), q(kb + 1, 0.0);
  for (std::size_t i = kb; i-- > 0;) {
    const double delta = means[i] - means[0];
    a[i] = delta + a[i + 1];
    q[i] = rt::fma(delta, delta, q[i + 1]);
  }
  const int64_t limit = k / 2;
  int64_t best = -1;
  double best_stat = 0.0;
  for (int64_t d = 0; d <= limit; ++d) {
    const auto i = static_cast<std::size_t>(d);
    const double r = static_cast<double>(k - d);
    const double ss = q[i] - a[i] * a[i] / r;
    if (!std::isfinite(ss)) continue;
    const double stat = rt::max(0.0, ss) / (r * r);
    if (!std::isfinite(stat)) continue;
    if (best < 0 || stat < best_stat) {
      best = d;
      best_stat = stat;
    }
  }
  if (best < 0) return failed(st::transient_never_settled_within_the_run);

  WarmupReport r;
  r.status = best == limit ? st::transient_never_settled_within_the_run : st::ok;
  r.n = n;
  r.batch_size = batch_size;
  r.n_batches = k;
  r.truncation_batches = best;
  r.truncation_index = best * batch_size;
  r.retained_batches = k - best;
  r.retained_observations = (k - best) * batch_size;
  r.unbatched_tail = n - k * batch_size;
  r.max_truncation_batches = limit;
  r.at_search_limit = best == limit;
  r.truncation_found = true;
  r.mser_statistic = best_stat;
  if (best != limit) {
    const int64_t from = best * batch_size;
    const double mean = engines::sim::stats_mean(values.subspan(static_cast<std::size_t>(from)), k * batch_size - from);
    r.truncated_mean_valid = std::isfinite(mean);
    r.truncated_mean = r.truncated_mean_valid ? mean : 0.0;
  }
  const auto kept = std::span<const double>(means).subspan(static_cast<std::size_t>(best));
  const double mb = engines::sim::stats_mean(kept, k - best);
  if (std::isfinite(mb)) {
    const double v = engines::sim::stats_sample_variance(kept, k - best, mb);
    r.batch_means_variance_valid = std::isfinite(v) && v >= 0.0;
    r.batch_means_variance = r.batch_means_variance_valid ? v : 0.0;
  }
  r.work = 4 * k;
  r.batch_means = std::move(means);
  return r;
}

namespace {

// The bias that dropping the first `truncation` of the first n values
// removes from their mean.
struct BiasAudit {
  int64_t status = 0;
  int64_t n = 0;
  int64_t truncation = 0;
  int64_t retained = 0;
  bool full_mean_valid = false;
  double full_mean = 0;
  bool truncated_mean_valid = false;
  double truncated_mean = 0;
  bool bias_valid = false;
  double bias = 0;
  bool relative_bias_valid = false;
  double relative_bias = 0;
};
VORN_RECORD(BiasAudit, status, n, truncation, retained, full_mean_valid, full_mean, truncated_mean_valid,
            truncated_mean, bias_valid, bias, relative_bias_valid, relative_bias)

BiasAudit audit_failed(int64_t status) {
  BiasAudit r;
  r.status = status;
  return r;
}

// Bias that dropping the first `truncation` of the first n values removes from their mean: full
// mean minus truncated mean, and its size relative to the truncated mean. A count past the list
// (403), n below 1 (402) or above 2^20 (404), a truncation outside 0 .. n-1 (416) or a non-finite
// value (401) answer a record with only the status.
// Returns: a BiasAudit: status (400 ok; codes: see the family's status table), n, truncation,
// retained, and with their _valid flags full_mean, truncated_mean, bias (full - truncated) and
// relative_bias (|bias / truncated mean|, invalid when that mean is 0).
BiasAudit warmup_bias_audit(const std::vector<double>& values, int64_t n, int64_t truncation) {
  if (n > static_cast<int64_t>(values.size())) return audit_failed(st::count_exceeds_list_length);
  if (n < 1) return audit_failed(st::empty_input);
  if (n > kMaxObservations) return audit_failed(st::dimension_above_ceiling);
  if (truncation < 0 || truncation >= n) return audit_failed(st::warmup_count_out_of_range);
  if (!contract::de_all_finite(values, n)) return audit_failed(st::non_finite_input);
  BiasAudit r;
  r.status = st::ok;
  r.n = n;
  r.truncation = truncation;
  r.retained = n - truncation;
  const double full = engines::sim::stats_mean(values, n);
  r.full_mean_valid = std::isfinite(full);
  r.full_mean = r.full_mean_valid ? full : 0.0;
  const double kept =
      engines::sim::stats_mean(std::span<const double>(values).subspan(static_cast<std::size_t>(truncation)), n - truncation);
  r.truncated_mean_valid = std::isfinite(kept);
  r.truncated_mean = r.truncated_mean_valid ? kept : 0.0;
  const double bias = r.full_mean - r.truncated_mean;
  r.bias_valid = r.full_mean_valid && r.truncated_mean_valid && std::isfinite(bias);
  r.bias = r.bias_valid ? bias : 0.0;
  if (r.bias_valid && r.truncated_mean != 0.0) {
    const double q = r.bias / r.truncated_mean;
    r.relative_bias_valid = std::isfinite(q);
    r.relative_bias = r.relative_bias_valid ? std::fabs(q) : 0.0;
  }
  return r;
}

// MSER warm-up detection: the first n values are cut into whole batches of batch_size, and the
// truncation of d batches (d from 0 to half the batch count) minimising the squared standard error
// of the retained batch means is chosen, the first minimum winning. A count past the list (403), n
// below 1 (402) or above 2^20 (404), a batch size outside 1 .. 65,536 (418), a non-finite value
// (401), fewer than 4 batches (410) or no finite statistic (411) answer a report with only the
// status; a minimum at the search limit answers 411 with the fields filled.
// Returns: a WarmupReport: status (400 ok; codes: see the family's status table), n, batch_size,
// n_batches, truncation_batches, truncation_index (observations to drop), retained_batches,
// retained_observations, unbatched_tail, max_truncation_batches, at_search_limit, truncation_found,
// mser_statistic, truncated_mean_valid and truncated_mean, batch_means_variance_valid and
// batch_means_variance (sample variance of the retained batch means), work, and batch_means in
// order.
WarmupReport mser_flat(const std::vector<double>& values, int64_t n, int64_t batch_size) {
  return warmup_mser_flat(values, n, batch_size);
}

}  // namespace

const Module& module() {
  static const Module m{"discrete_event.warmup",
                        {
                            fn("warmup_mser_flat", &mser_flat),
                            fn("warmup_bias_audit", &warmup_bias_audit),
                        }};
  return m;
}

}  // namespace vorn::lib::discrete_event::warmup
