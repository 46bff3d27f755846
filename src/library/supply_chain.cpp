// Module supply_chain: inventory and forecasting figures. Sums over lists
// run from 0.0 in index order; paired lists of different lengths (or empty
// ones), and divisors at or below zero, are refused.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::supply_chain {

using List = std::vector<double>;

namespace {
// Actual values and forecasts pair up, and a mean needs at least one pair.
void require_pairs(const List& x, const List& f) {
  if (x.size() != f.size())
    fail("actuals x and forecasts f must have the same length, got " + std::to_string(x.size()) + " and " +
         std::to_string(f.size()));
  if (x.empty()) fail("actuals x and forecasts f must not be empty");
}

// A divisor at or below zero is refused.
void require_above_zero(double v, const char* name) {
  if (v <= 0) fail(std::string(name) + " must be positive, got " + num::format_float64(v));
}

void require_values(const List& values) {
  if (values.empty()) fail("values must not be empty");
}
}  // namespace

// Demand expected over the replenishment lead time: a * b, the demand rate times the lead time (in
// the same time unit).
// Returns: the lead-time demand, in units.
double lead_time_demand(double a, double b) { return b * a; }
// Bullwhip ratio: b / a, the variance of orders (b) over the variance of demand (a); above 1 means
// orders amplify demand swings. An a at or below zero is refused.
// Returns: the variance ratio.
double bullwhip_effect(double a, double b) {
  require_above_zero(a, "demand variance a");
  return b / a;
}

// Mean absolute error of a forecast: sum |x[i] - f[i]| / n over paired lists of actual values x and
// forecasts f. Lists of different lengths, or empty ones, are refused.
// Returns: the mean absolute error, in the unit of the data.
double forecast_error_mae(const List& x, const List& f) {
  require_pairs(x, f);
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) s += std::fabs(x[i] - f[i]);
  return s / static_cast<double>(x.size());
}

// Mean absolute percentage error of a forecast: 100 * mean of |(x[i] - f[i]) / x[i]| over paired
// lists of actual values x and forecasts f, counting only positions whose actual value exceeds
// 1e-30 in magnitude. Lists of different lengths, empty lists, or no qualifying position are
// refused.
// Returns: the MAPE, in percent.
double forecast_error_mape(const List& x, const List& f) {
  require_pairs(x, f);
  double s = 0.0;
  std::size_t m = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::fabs(x[i]) > 1e-30) {
      s += std::fabs((x[i] - f[i]) / x[i]);
      ++m;
    }
  }
  if (m == 0) fail("none of the " + std::to_string(x.size()) + " actual values in x exceeds 1e-30 in magnitude");
  return (s / static_cast<double>(m)) * 100.0;
}

// Mean forecast error, forecast minus actual: sum(f[i] - x[i]) / n over paired lists of actual
// values x and forecasts f; positive means over-forecasting. Lists of different lengths, or empty
// ones, are refused.
// Returns: the mean signed error, in the unit of the data.
double forecast_bias(const List& x, const List& f) {
  require_pairs(x, f);
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) s += f[i] - x[i];
  return s / static_cast<double>(x.size());
}

// Forecast tracking signal: the running sum of forecast errors, sum(f[i] - x[i]), divided by the
// mean absolute deviation sum |f[i] - x[i]| / n, over paired lists of actual values x and forecasts
// f. Lists of different lengths or empty ones, or a zero deviation, are refused.
// Returns: the tracking signal, in mean absolute deviations (beyond about +-4 usually signals
// bias).
double tracking_signal(const List& x, const List& f) {
  require_pairs(x, f);
  double t = 0.0, a = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    t += f[i] - x[i];
    a += std::fabs(f[i] - x[i]);
  }
  const double d = a / static_cast<double>(x.size());
  require_above_zero(d, "the mean absolute deviation of f from x");
  return t / d;
}

// Economic production quantity: sqrt(2 d s / ((1 - d / p) h)), from the demand rate d, setup cost
// per run s, holding cost per unit per period h and production rate p (same time unit as d).
// Refused when h <= 0, when d >= p, or when 1 - d / p <= 0.
// Returns: the optimal production lot size, in units.
double economic_production_qty(double demand_rate, double setup_cost, double holding_cost, double production_rate) {
  require_above_zero(holding_cost, "holding_cost");
  if (demand_rate >= production_rate)
    fail("demand_rate must be below production_rate, got " + num::format_float64(demand_rate) + " and " +
         num::format_float64(production_rate));
  const double share = 1.0 - demand_rate / production_rate;
  require_above_zero(share, "1 - demand_rate / production_rate");
  return std::sqrt(((demand_rate + demand_rate) * setup_cost) / (share * holding_cost));
}

// Total cost of ownership: the four cost components (e.g. purchase, operating, maintenance,
// disposal) added in order, ((c1 + c2) + c3) + c4.
// Returns: the total cost, in the currency of the inputs.
double total_cost_of_ownership(double c1, double c2, double c3, double c4) { return ((c1 + c2) + c3) + c4; }
// Type 1 (cycle) service level: 1 - q, with q the probability of a stockout in a cycle; not clamped
// to 0..1.
// Returns: the probability of no stockout in a cycle.
double service_level_type1(double q) { return 1.0 - q; }
// Type 2 (fill rate) service level: 1 - a / b, the expected units short per cycle (a) over the
// demand per cycle (b). A b at or below zero is refused.
// Returns: the fill rate, normally 0.0 to 1.0.
double fill_rate_type2(double a, double b) {
  require_above_zero(b, "demand per cycle b");
  return 1.0 - a / b;
}

// Simple moving average forecast: the mean of the last k values of the list (the whole list when k
// exceeds its length), summed in index order. An empty list or k <= 0 is refused.
// Returns: the forecast.
double moving_average_forecast(const List& values, int64_t k) {
  const uint64_t n = values.size();
  require_values(values);
  if (k <= 0) fail("k must be at least 1, got " + std::to_string(k));
  const uint64_t w = static_cast<uint64_t>(k) < n ? static_cast<uint64_t>(k) : n;
  double s = 0.0;
  for (uint64_t i = n - w; i < n; ++i) s += values[i];
  return s / static_cast<double>(w);
}

// Single exponential smoothing forecast of the next value: s starts at values[0] and each later
// value updates s = alpha * x + (1 - alpha) * s (fused multiply-add); alpha is not range-checked.
// An empty list is refused.
// Returns: the final smoothed value; values[0] for a single value.
double exponential_smoothing_forecast(const List& values, double alpha) {
  require_values(values);
  double s = values[0];
  for (std::size_t i = 1; i < values.size(); ++i) {
    const double t = alpha * values[i];
    s = rt::fma(1.0 - alpha, s, t);
  }
  return s;
}

const Module& module() {
  static const Module m{"supply_chain", {
      fn("lead_time_demand", &lead_time_demand),
      fn("bullwhip_effect", &bullwhip_effect),
      fn("forecast_error_mae", &forecast_error_mae),
      fn("forecast_error_mape", &forecast_error_mape),
      fn("forecast_bias", &forecast_bias),
      fn("tracking_signal", &tracking_signal),
      fn("economic_production_qty", &economic_production_qty),
      fn("total_cost_of_ownership", &total_cost_of_ownership),
      fn("service_level_type1", &service_level_type1),
      fn("fill_rate_type2", &fill_rate_type2),
      fn("moving_average_forecast", &moving_average_forecast),
      fn("exponential_smoothing_forecast", &exponential_smoothing_forecast),
  }};
  return m;
}

}  // namespace vorn::lib::supply_chain
