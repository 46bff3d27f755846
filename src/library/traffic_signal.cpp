// Module traffic_signal: signal-timing formulas. Only the two named guards
// exist; other zero divisors surface as non-finite results.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::traffic_signal {

double ratio(double a, double b) { return a / b; }

double product(double a, double b) { return a * b; }

double cycle_length_webster(double lost, double flow_ratios) {
  if (flow_ratios == 1) return 0.0;
  return rt::fma(1.5, lost, 5.0) / (1 - flow_ratios);
}

double effective_green(double displayed, double lost, double extension) { return (displayed - lost) + extension; }

double delay_uniform(double cycle, double green, double vc) {
  const double m = rt::min(1.0, vc);
  const double den = rt::fma(-m, green, 1.0);
  if (den == 0) return 0.0;
  return (cycle * 0.5) * ((1 - green) * (1 - green)) / den;
}

double yellow_interval(double reaction, double speed, double decel, double grade) {
  const double s = rt::fma(9.81, grade, decel);
  return speed / (s + s) + reaction;
}

double all_red_interval(double length_1, double length_2, double speed) { return (length_1 + length_2) / speed; }

// Service classes 1..6; a delay equal to a bound stays in the lower class.
int64_t level_of_service_delay(double delay) {
  if (delay > 80) return 6;
  if (delay > 55) return 5;
  if (delay > 35) return 4;
  if (delay > 20) return 3;
  if (delay > 10) return 2;
  return 1;
}

double intersection_capacity_utilization(double a, double b, double c) { return a + b / c; }

double peak_hour_factor(double hourly, double peak15) { return hourly / (4 * peak15); }

const Module& module() {
  static const Module m{"traffic_signal", {
      fn("cycle_length_webster", &cycle_length_webster),
      fn("effective_green", &effective_green),
      fn("green_ratio", &ratio),
      fn("capacity_lane", &product),
      fn("volume_to_capacity", &ratio),
      fn("delay_uniform", &delay_uniform),
      fn("pedestrian_crossing_time", &ratio),
      fn("yellow_interval", &yellow_interval),
      fn("all_red_interval", &all_red_interval),
      fn("level_of_service_delay", &level_of_service_delay),
      fn("intersection_capacity_utilization", &intersection_capacity_utilization),
      fn("peak_hour_factor", &peak_hour_factor),
  }};
  return m;
}

}  // namespace vorn::lib::traffic_signal
