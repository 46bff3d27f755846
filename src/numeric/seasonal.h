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

// The seasonal part of a decomposition: for each phase k < period the mean of
// the values at positions first..last (inclusive, within the series) of that
// phase, summed in ascending order; the means of the phases that hold such a
// position are then centred on their mean, so that a period of the result
// sums to 0, and a phase without one is 0. Tiled over the n positions; [] for
// an empty series or period < 1, n zeros when no position lies in the range.
std::vector<double> centred_seasonal_component(std::span<const double> values, int64_t period, int64_t first,
                                               int64_t last);

}  // namespace vorn::numeric
