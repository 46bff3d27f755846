// One scalar metric of n probability forecasts against binary outcomes, by
// metric code (0 Brier, 1 log loss, 2 accuracy at 0.5, 3 base rate,
// 4 expected calibration error over a binning).
//
// What callers rely on:
// - Never throws for bad input: checks run metric (369), the pair check,
//   bin count (367) and policy (368) for every metric, then for metric 4 the
//   binning's own status; a failed check leaves value 0.0, valid false.
// - bin_count and policy carry the arguments only for a valid metric 4;
//   otherwise 0 and -1. metric and n always echo the arguments.
// - The value is finite whenever the status is ok, and depends only on the
//   first n pairs, summed in index order.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::evaluation::scores {

struct MetricValue {
  int64_t status = 0;
  bool valid = false;
  double value = 0.0;
  int64_t metric = 0;
  int64_t n = 0;
  int64_t bin_count = 0;
  int64_t policy = -1;
};
VORN_RECORD(MetricValue, status, valid, value, metric, n, bin_count, policy)

MetricValue metric_value_flat(const std::vector<double>& predictions, const std::vector<double>& labels, int64_t n,
                              int64_t metric, int64_t bin_count, int64_t policy);

}  // namespace vorn::lib::evaluation::scores
