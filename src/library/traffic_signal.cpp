// Module traffic_signal: signal-timing formulas. Zero divisors surface as
// non-finite results, except the uniform delay's 0 / 0, which is refused.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"

namespace vorn::lib::traffic_signal {

// Plain quotient a / b shared by three signal figures: `traffic_signal.green_ratio` (effective
// green over cycle length, g/C), `traffic_signal.volume_to_capacity` (volume over capacity, v/c)
// and `traffic_signal.pedestrian_crossing_time` (crossing distance over walking speed, e.g. m and
// m/s give s). No guard: b = 0 gives a non-finite result.
// Returns: a / b: the green ratio (0 to 1), the v/c ratio, or the crossing time in seconds,
// depending on the function called.
double ratio(double a, double b) { return a / b; }

// Lane group capacity: a * b, the saturation flow (veh/h) times the green ratio g/C.
// Returns: the capacity, in veh/h for those units.
double product(double a, double b) { return a * b; }

// Webster's optimum cycle length: (1.5 L + 5) / (1 - Y), from the total lost time per cycle L (s)
// and the sum Y of the critical flow ratios. Y = 1 exactly (a saturated intersection) needs an
// infinite cycle (non_finite_result); Y > 1 gives a negative value.
// Returns: the cycle length, in seconds.
double cycle_length_webster(double lost, double flow_ratios) {
  return rt::fma(1.5, lost, 5.0) / (1 - flow_ratios);
}

// Effective green time: (displayed green - lost time) + extension of the effective green into the
// yellow, all in seconds.
// Returns: the effective green, in seconds.
double effective_green(double displayed, double lost, double extension) { return (displayed - lost) + extension; }

// Uniform control delay per vehicle (the first term of the HCM signal delay): 0.5 C (1 - g/C)^2 /
// (1 - min(1, X) g/C), from the cycle length C (s), the green ratio g/C and the volume-to-capacity
// ratio X. A zero denominator is refused.
// Returns: the uniform delay, in seconds per vehicle.
double delay_uniform(double cycle, double green, double vc) {
  const double m = rt::min(1.0, vc);
  const double den = rt::fma(-m, green, 1.0);
  if (den == 0) fail("1 - min(1, X) g/C must not be zero");
  return (cycle * 0.5) * ((1 - green) * (1 - green)) / den;
}

// Yellow change interval (kinematic form): t + v / (2 (a + 9.81 G)), from the perception-reaction
// time t (s), approach speed v (m/s), deceleration a (m/s^2) and the grade G as a decimal (uphill
// positive). No guard: a zero denominator gives a non-finite result.
// Returns: the yellow interval, in seconds.
double yellow_interval(double reaction, double speed, double decel, double grade) {
  const double s = rt::fma(9.81, grade, decel);
  return speed / (s + s) + reaction;
}

// All-red clearance interval: (length_1 + length_2) / speed, the time to clear the intersection
// width plus the vehicle length (e.g. m and m/s give s); only the sum of the two lengths counts. No
// guard: a zero speed gives a non-finite result.
// Returns: the all-red interval, in seconds for m and m/s.
double all_red_interval(double length_1, double length_2, double speed) { return (length_1 + length_2) / speed; }

// Signalised-intersection level of service from control delay per vehicle (s): A up to 10, B up to
// 20, C up to 35, D up to 55, E up to 80, F beyond; a delay equal to a bound stays in the better
// class.
// Returns: the class as 1 (A) to 6 (F).
int64_t level_of_service_delay(double delay) {
  if (delay > 80) return 6;
  if (delay > 55) return 5;
  if (delay > 35) return 4;
  if (delay > 20) return 3;
  if (delay > 10) return 2;
  return 1;
}

// Intersection capacity utilisation: a + b / c, a base utilisation plus the critical volume b over
// the reference capacity c. No guard: c = 0 gives a non-finite result.
// Returns: the utilisation ratio (above 1 means over capacity).
double intersection_capacity_utilization(double a, double b, double c) { return a + b / c; }

// Peak hour factor: hourly volume / (4 * the peak 15-minute volume). No guard: a zero peak volume
// gives a non-finite result.
// Returns: the PHF (0.25 to 1 for consistent counts).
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
