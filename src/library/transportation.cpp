// Module transportation: traffic-engineering formulas. A ratio's divisor
// within 1e-30 of zero is refused; a stop that braking cannot make takes an
// infinite time or distance (non_finite_result).
#include <cmath>
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/formula.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::transportation {

using formula::tiny_divisor;
using argument_checks::over_nonzero;
using argument_checks::require_non_negative;

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();
}  // namespace

// Guarded quotient a / b shared by three transport figures:
// `transportation.level_of_service_density` (flow rate over speed, e.g. veh/h and km/h give the
// density in veh/km, not a service class), `transportation.travel_time` (distance over speed) and
// `transportation.crash_rate` (crash count over exposure, e.g. per million vehicle-km). A b of 0 is
// refused; a tiny one gives its quotient.
// Returns: a / b: the density, the travel time, or the crash rate, depending on the function
// called.
double guarded_ratio(double a, double b) { return over_nonzero("divisor b", a, b); }

// Plain product a * b shared by `transportation.highway_capacity` and
// `transportation.intersection_capacity`: a base capacity or saturation flow times an adjustment
// factor, lane count or green ratio.
// Returns: the capacity, in the unit of the base flow (e.g. veh/h).
double product(double a, double b) { return a * b; }

// Webster's uniform delay at a signal: 0.5 C (1 - g)^2 / (1 - min(1, v / c) g), from the cycle
// length C (s), the green ratio g and the volume and capacity of the approach (the ratio taken as 1
// when the capacity is within 1e-30 of zero, and a vanishing denominator replaced by 1e-30).
// Returns: the average uniform delay, in seconds per vehicle.
double delay_at_signal(double cycle, double green, double volume, double capacity) {
  const double x = (capacity < 0 ? -capacity : capacity) > 1e-30 ? volume / capacity : 1.0;
  const double m = rt::min(1.0, x);
  double d = rt::fma(-m, green, 1.0);
  if (tiny_divisor(d)) d = 1e-30;
  return ((cycle * 0.5) * (1 - green)) * (1 - green) / d;
}

// Minimum safe time headway: reaction time + v / (2 d), from the speed v (m/s), reaction time (s)
// and deceleration d (m/s^2). Without deceleration a moving vehicle never stops: an infinite
// headway (non_finite_result); a standing one needs the reaction time alone. A negative
// deceleration is refused.
// Returns: the headway, in seconds.
double headway(double speed, double reaction, double decel) {
  if (decel < 0) fail("deceleration decel must not be negative, got " + num::format_float64(decel));
  if (decel == 0) return speed == 0 ? reaction : kNever;
  return speed / (decel + decel) + reaction;
}

// Stopping sight distance: v t + v^2 / (19.62 (f + G)), the reaction distance plus the braking
// distance, from the speed v (m/s), reaction time t (s), friction coefficient f and grade G
// (decimal, uphill positive). When 19.62 (f + G) is 0 or below, braking cannot stop a moving
// vehicle: an infinite distance (non_finite_result); a standing one needs only the reaction
// distance.
// Returns: the distance, in metres.
double stopping_distance(double speed, double reaction, double friction, double grade) {
  const double den = 19.62 * (friction + grade);
  if (den <= 0) return speed == 0 ? speed * reaction : kNever;
  return speed * reaction + speed * speed / den;
}

// Fuel consumption adjusted for speed: base * (1 + 0.01 (speed - reference)^2), a quadratic penalty
// away from the most economical reference speed.
// Returns: the consumption, in the unit of the base rate (e.g. L/100 km).
double fuel_consumption_rate(double base, double speed, double reference) {
  const double d = speed - reference;
  return rt::fma(d, 0.01 * d, 1.0) * base;
}

// Heavy-vehicle adjustment in passenger-car equivalents: 1 + share (factor - 1), with the
// heavy-vehicle share as a fraction and its PCE factor. A share outside [0, 1] is refused.
// Returns: the equivalent factor per vehicle (1.0 for no heavy vehicles); divide a flow by it for
// the HCM heavy-vehicle factor.
double passenger_car_equivalent(double share, double factor) {
  if (!(share >= 0 && share <= 1)) fail("share = " + num::format_float64(share) + " is outside [0, 1]");
  return rt::fma(share, factor - 1, 1.0);
}

// Deterministic queue growth over a period: (arrival rate - service rate) * duration, not below 0.
// A negative arrival or service rate is refused.
// Returns: the queue, in vehicles (for rates per unit of the duration's time).
double queue_length_estimate(double arrival, double service, double duration) {
  require_non_negative("arrival", arrival);
  require_non_negative("service", service);
  return rt::max(0.0, (arrival - service) * duration);
}

// Operating cost per unit: (a * b) / divisor, e.g. the distance times the cost rate over the number
// of trips or vehicles. A divisor of 0 is refused; a tiny one gives its quotient.
// Returns: the cost, in the unit the product gives per unit of the divisor.
double vehicle_operating_cost(double a, double b, double divisor) {
  return over_nonzero("divisor", a * b, divisor);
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
