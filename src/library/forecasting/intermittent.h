// Croston-type forecasts of intermittent demand (module
// forecasting.intermittent), called once per origin by the backtest.
//
// What callers rely on:
// - Checks in order: the series (301, 303, 302), the horizon (305 below 1,
//   303 above 65,536, 305 above n), alpha then beta (302 non-finite, 307
//   outside (0, 1]), a negative value 312, no demand 313, a variant outside
//   0..2 311, a bias factor that is not positive and finite 307, then the
//   smoothing (302) and the interval level (307 when not above 0).
// - The forecast is horizon copies of (z * factor) / p, with z and p the
//   simple-exponential-smoothing levels of the demand sizes and intervals.
// - Nothing throws; every field of the record is finite.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::forecasting::intermittent {

struct IntermittentForecast {
  int64_t status = 301;
  int64_t method = 10;
  int64_t variant = 0;
  int64_t horizon = 0;
  std::vector<double> forecast;
  bool ok = false;
  double demand_size = 0;
  double interval = 0;
  bool smoothed = false;
  double bias_factor = 0;
  int64_t n = 0;
  int64_t demands = 0;
  int64_t zero_periods = 0;
  double zero_fraction = 0;
  std::string status_name;
};
VORN_RECORD(IntermittentForecast, status, method, variant, horizon, forecast, ok, demand_size, interval, smoothed,
            bias_factor, n, demands, zero_periods, zero_fraction, status_name)

// Variant 0 classic Croston, 1 Syntetos-Boylan approximation, 2
// Shale-Boylan-Johnston. (The module's wire order is series, alpha, beta,
// variant, horizon.)
IntermittentForecast croston_forecast(std::span<const double> series, int64_t variant, int64_t horizon, double alpha,
                                      double beta);

}  // namespace vorn::lib::forecasting::intermittent
