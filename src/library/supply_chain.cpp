// Module supply_chain: inventory and forecasting figures. Sums over lists
// run from 0.0 in index order; paired lists of different lengths (or empty
// ones) give 0.0.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::supply_chain {

using List = std::vector<double>;

namespace {
bool unpaired(const List& x, const List& f) { return x.size() != f.size() || x.empty(); }
bool below_tiny(double v) { return v < 1e-30; }
}  // namespace

double lead_time_demand(double a, double b) { return b * a; }
double bullwhip_effect(double a, double b) { return below_tiny(a) ? 0.0 : b / a; }

double forecast_error_mae(const List& x, const List& f) {
  if (unpaired(x, f)) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) s += std::fabs(x[i] - f[i]);
  return s / static_cast<double>(x.size());
}

// Only actual values above 1e-30 in magnitude take part.
double forecast_error_mape(const List& x, const List& f) {
  if (unpaired(x, f)) return 0.0;
  double s = 0.0;
  std::size_t m = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::fabs(x[i]) > 1e-30) {
      s += std::fabs((x[i] - f[i]) / x[i]);
      ++m;
    }
  }
  if (m == 0) return 0.0;
  return (s / static_cast<double>(m)) * 100.0;
}

double forecast_bias(const List& x, const List& f) {
  if (unpaired(x, f)) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) s += f[i] - x[i];
  return s / static_cast<double>(x.size());
}

double tracking_signal(const List& x, const List& f) {
  if (unpaired(x, f)) return 0.0;
  double t = 0.0, a = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    t += f[i] - x[i];
    a += std::fabs(f[i] - x[i]);
  }
  const double d = a / static_cast<double>(x.size());
  if (below_tiny(d)) return 0.0;
  return t / d;
}

double economic_production_qty(double demand_rate, double setup_cost, double holding_cost, double production_rate) {
  if (below_tiny(holding_cost)) return 0.0;
  if (demand_rate >= production_rate) return 0.0;
  const double share = 1.0 - demand_rate / production_rate;
  if (below_tiny(share)) return 0.0;
  return std::sqrt(((demand_rate + demand_rate) * setup_cost) / (share * holding_cost));
}

double total_cost_of_ownership(double c1, double c2, double c3, double c4) { return ((c1 + c2) + c3) + c4; }
double service_level_type1(double q) { return 1.0 - q; }
double fill_rate_type2(double a, double b) { return below_tiny(b) ? 0.0 : 1.0 - a / b; }

double moving_average_forecast(const List& values, int64_t k) {
  const uint64_t n = values.size();
  if (n == 0 || k <= 0) return 0.0;
  const uint64_t w = static_cast<uint64_t>(k) < n ? static_cast<uint64_t>(k) : n;
  double s = 0.0;
  for (uint64_t i = n - w; i < n; ++i) s += values[i];
  return s / static_cast<double>(w);
}

double exponential_smoothing_forecast(const List& values, double alpha) {
  if (values.empty()) return 0.0;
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
