// Module stats_bootstrap: resampling inference on a Float64 sample. The
// sample statistics below are also the bootstrap statistics of other builds.
//
// What callers rely on:
//   - The mean is numeric::mean (left to right from 0.0, divided by the
//     count; 0.0 for an empty list); stats_bootstrap_sample_std accumulates
//     (x - mean)^2 by fused multiply-add and divides by n - 1 (0.0 below
//     two values).
//   - stats_bootstrap_median sorts a copy stably ascending (in the order of
//     an insertion sort, NaN never moving) and answers the middle value,
//     or (s[k-1] + s[k]) * 0.5 for an even count; 0.0 for an empty list.
//     Arguments are never changed.
//   - The module's draws come from the process-wide random state
//     (core/random_state.h), two words per uniform, in the order of the
//     functions' loops; nothing here reseeds it.
#pragma once
#include <vector>

namespace vorn::lib::stats_bootstrap {

double stats_bootstrap_sample_std(const std::vector<double>& values);
double stats_bootstrap_median(const std::vector<double>& values);

}  // namespace vorn::lib::stats_bootstrap
