// The arima module's mean and AR forecast, which the forecasting modules'
// autoregressive forecasts use too.
// - arima_mean: sum in index order / n; 0 for an empty list.
// - ar_forecast: recursive forecast of the mean-centred series with phi
//   (phi[k] weighs the value k + 1 steps back, each term one fma, terms before
//   the start skipped), the mean added back; steps capped at 100000; [] for
//   an empty series or steps < 1.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::numeric {

double arima_mean(std::span<const double> values);
std::vector<double> ar_forecast(std::span<const double> series, std::span<const double> phi, int64_t steps);

}  // namespace vorn::numeric
