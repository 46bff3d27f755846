// Module transportation: traffic-engineering formulas. Guarded divisions
// never divide by a value within 1e-30 of zero.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::transportation {

using formula::quotient_unless_tiny;
using formula::tiny_divisor;

double guarded_ratio(double a, double b) { return quotient_unless_tiny(a, b, 0.0); }

double product(double a, double b) { return a * b; }

// Webster's uniform delay; the ratio x3 / x4 is formed only for |x4| > 1e-30.
double delay_at_signal(double cycle, double green, double volume, double capacity) {
  const double x = (capacity < 0 ? -capacity : capacity) > 1e-30 ? volume / capacity : 1.0;
  const double m = rt::min(1.0, x);
  double d = rt::fma(-m, green, 1.0);
  if (tiny_divisor(d)) d = 1e-30;
  return ((cycle * 0.5) * (1 - green)) * (1 - green) / d;
}

double headway(double speed, double reaction, double decel) {
  if (tiny_divisor(decel)) return reaction;
  return speed / (decel + decel) + reaction;
}

double stopping_distance(double speed, double reaction, double friction, double grade) {
  const double den = 19.62 * (friction + grade);
  if (tiny_divisor(den)) return speed * reaction;
  return speed * reaction + speed * speed / den;
}

double fuel_consumption_rate(double base, double speed, double reference) {
  const double d = speed - reference;
  return rt::fma(d, 0.01 * d, 1.0) * base;
}

double passenger_car_equivalent(double share, double factor) { return rt::fma(share, factor - 1, 1.0); }

double queue_length_estimate(double arrival, double service, double duration) {
  return rt::max(0.0, (arrival - service) * duration);
}

double vehicle_operating_cost(double a, double b, double divisor) {
  if (tiny_divisor(divisor)) return 0.0;
  return (a * b) / divisor;
}

const Module& module() {
  static const Module m{"transportation", {
      fn("level_of_service_density", &guarded_ratio),
      fn("highway_capacity", &product),
      fn("travel_time", &guarded_ratio),
      fn("delay_at_signal", &delay_at_signal),
      fn("headway", &headway),
      fn("stopping_distance", &stopping_distance),
      fn("fuel_consumption_rate", &fuel_consumption_rate),
      fn("passenger_car_equivalent", &passenger_car_equivalent),
      fn("intersection_capacity", &product),
      fn("queue_length_estimate", &queue_length_estimate),
      fn("vehicle_operating_cost", &vehicle_operating_cost),
      fn("crash_rate", &guarded_ratio),
  }};
  return m;
}

}  // namespace vorn::lib::transportation
