// Warm-up detection by the MSER rule over batch means: the truncation point
// that minimises the standard error of the retained batch means, searched
// over the first half of the batches. Also called directly by the M/M/c
// validation of the replications.
//
// What callers rely on:
// - Checks in order, each answering its status with every other field 0,
//   false or empty: fewer than n values 403; n < 1 402; n > 1,048,576 404;
//   batch size outside 1 .. 65,536 418; a first-n value not finite 401;
//   fewer than 4 whole batches 410; a batch mean not finite 401; no finite
//   candidate statistic 411.
// - Otherwise 400, or 411 with the fields filled when the minimum lies at
//   the search limit floor(k / 2) (the first smallest statistic wins).
// - Only the first n values are read; nothing throws; memory is a few lists
//   of at most n values.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::discrete_event::warmup {

inline constexpr int64_t kMaxObservations = int64_t{1} << 20;
inline constexpr int64_t kMaxBatchSize = int64_t{1} << 16;

struct WarmupReport {
  int64_t status = 0;
  int64_t n = 0;
  int64_t batch_size = 0;
  int64_t n_batches = 0;
  int64_t truncation_batches = 0;
  int64_t truncation_index = 0;
  int64_t retained_batches = 0;
  int64_t retained_observations = 0;
  int64_t unbatched_tail = 0;
  int64_t max_truncation_batches = 0;
  bool at_search_limit = false;
  bool truncation_found = false;
  double mser_statistic = 0;
  bool truncated_mean_valid = false;
  double truncated_mean = 0;
  bool batch_means_variance_valid = false;
  double batch_means_variance = 0;
  int64_t work = 0;
  std::vector<double> batch_means;
};
VORN_RECORD(WarmupReport, status, n, batch_size, n_batches, truncation_batches, truncation_index, retained_batches,
            retained_observations, unbatched_tail, max_truncation_batches, at_search_limit, truncation_found,
            mser_statistic, truncated_mean_valid, truncated_mean, batch_means_variance_valid, batch_means_variance,
            work, batch_means)

WarmupReport warmup_mser_flat(std::span<const double> values, int64_t n, int64_t batch_size);

}  // namespace vorn::lib::discrete_event::warmup
