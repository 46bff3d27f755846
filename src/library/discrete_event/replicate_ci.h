// Student-t confidence interval for the mean of replication results: the
// routine behind discrete_event.replicate's replicate_ci_flat, also called
// directly by forecasting origin selection.
//
// Statuses (the discrete-event family): 400 ok, 401 non_finite_input,
// 402 empty_input, 403 count_exceeds_list_length, 404 dimension_above_ceiling
// (n > 4096), 412 too_few_replications_for_an_interval (n = 1),
// 413 confidence_level_out_of_range (confidence not strictly inside (0, 1)),
// 419 estimate_does_not_exist. The first n values are used; the list is
// never read past its end. A field whose flag is false holds 0.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::discrete_event::replicate {

inline constexpr int64_t kMaxReplications = 4096;

struct ReplicationCI {
  int64_t status = 402;
  int64_t n = 0;
  double confidence = 0;
  bool has_mean = false;
  double mean = 0;
  bool has_variance = false;
  double variance = 0;
  bool has_std_error = false;
  double std_error = 0;
  bool has_t_critical = false;
  double t_critical = 0;
  bool has_interval = false;
  double lower = 0;
  double upper = 0;
  bool has_half_width = false;
  double half_width = 0;
};
VORN_RECORD(ReplicationCI, status, n, confidence, has_mean, mean, has_variance, variance, has_std_error, std_error,
            has_t_critical, t_critical, has_interval, lower, upper, has_half_width, half_width)

ReplicationCI replicate_ci_flat(std::span<const double> values, int64_t n, double confidence);

}  // namespace vorn::lib::discrete_event::replicate
