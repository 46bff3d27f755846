// Seasonal phase means of the time-series decomposition module: for each
// phase k < period the mean of values[k], values[k + period], ... (0 for a
// phase without values), tiled over the n positions; [] for an empty series
// or period < 1. The means are not centred.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::numeric {

std::vector<double> seasonal_component(std::span<const double> values, int64_t period);

}  // namespace vorn::numeric
