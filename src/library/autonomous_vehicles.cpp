// Module autonomous_vehicles: following and braking distances, collision and
// headway times, sensing and latency distances, lane change, reference
// decelerations, speed-dependent fuel efficiency, positioning error and radio
// range, in SI units (19.62 is 2 g). Only time_to_collision guards its
// divisor; any other zero divisor reaches the result test as non-finite.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::autonomous_vehicles {
namespace {

// v t + v^2 / (2 a): the quotient rounded first, the product added fused.
double stopping_distance(double speed, double reaction_time, double deceleration) {
  const double q = (speed * speed) / (deceleration + deceleration);
  return rt::fma(speed, reaction_time, q);
}

// (P / S)^(1/n) as exp(ln(P / S) / n).
double ratio_root(double p, double s, double n) { return std::exp(std::log(p / s) / n); }

}  // namespace

// Safe following distance as the stopping distance v t + v^2 / (2 a): speed in m/s, reaction time
// in s, deceleration in m/s^2. A zero deceleration is refused.
// Returns: the distance in metres.
double safe_following_distance(double speed, double reaction_time, double deceleration) {
  return stopping_distance(speed, reaction_time, deceleration);
}

// Time to collision at a constant closing speed: gap / closing_speed. A closing speed at or below 0
// (not closing) answers -1, the library's "none": no collision is coming, and a time to one ahead
// is never negative.
// Returns: the time in seconds (for m and m/s), or -1.0 when no collision is coming.
double time_to_collision(double gap, double closing_speed) { return closing_speed <= 0 ? -1.0 : gap / closing_speed; }

// Braking distance on a grade: v^2 / (2 g (mu + grade)), speed in m/s, grade as a fraction
// (positive uphill), g = 9.81. A zero sum mu + grade is refused.
// Returns: the distance in metres.
double braking_distance(double speed, double friction_coefficient, double grade) {
  return (speed * speed) / ((grade + friction_coefficient) * 19.62);
}

// Sensor range needed to stop in time: the stopping distance v t + v^2 / (2 a), as in
// `autonomous_vehicles.safe_following_distance`. A zero deceleration is refused.
// Returns: the range in metres.
double sensor_range_required(double speed, double reaction_time, double deceleration) {
  return stopping_distance(speed, reaction_time, deceleration);
}

// Distance travelled during the perception latency: speed * latency_ms / 1000.
// Returns: the distance in metres (for m/s).
double perception_latency_distance(double speed, double latency_ms) { return (latency_ms * speed) / 1000; }

// Longitudinal distance of a lane change: speed times the time sqrt(2 offset / a_lat) to move the
// lateral offset at constant lateral acceleration. A zero acceleration is refused.
// Returns: the distance in metres (for m/s, m/s^2 and m).
double lane_change_distance(double speed, double lateral_acceleration, double lateral_offset) {
  return std::sqrt((lateral_offset + lateral_offset) / lateral_acceleration) * speed;
}

// Time headway: gap over speed. A zero speed is refused.
// Returns: the headway in seconds (for m and m/s).
double headway_time(double gap, double speed) { return gap / speed; }

// The reference comfortable deceleration of the module, the constant 3 m/s^2.
// Returns: 3.0, in m/s^2.
double comfort_deceleration() { return 3.0; }

// The reference emergency deceleration of the module, the constant 8 m/s^2.
// Returns: 8.0, in m/s^2.
double emergency_deceleration() { return 8.0; }

// Fuel efficiency at a speed off the optimum: base (1 - 0.01 (v - v_opt)^2 / v_opt), a quadratic
// loss away from the optimal speed. A zero optimal speed is refused.
// Returns: the efficiency, in base_efficiency's unit (may turn negative far from the optimum).
//
// A loss of 0.01 d^2 / optimal_speed, d the distance from the optimal speed.
double fuel_efficiency_at_speed(double base_efficiency, double speed, double optimal_speed) {
  const double d = speed - optimal_speed;
  return base_efficiency * (1 + (d * (d * -0.01)) / optimal_speed);
}

// GPS position error: range error times the dilution of precision.
// Returns: the position error, in the range error's unit (m).
double localization_error_gps(double dilution_of_precision, double range_error) {
  return range_error * dilution_of_precision;
}

// Radio range from a power budget under a path-loss exponent n: (P_tx / P_sensitivity)^(1/n), both
// powers in the same linear unit (not dB). A non-positive ratio or zero exponent is refused.
// Returns: the range, relative to the unit reference distance of the path-loss model.
double v2x_communication_range(double transmit_power, double receiver_sensitivity, double path_loss_exponent) {
  return ratio_root(transmit_power, receiver_sensitivity, path_loss_exponent);
}

const Module& module() {
  static const Module m{"autonomous_vehicles", {
      fn("safe_following_distance", &safe_following_distance),
      fn("time_to_collision", &time_to_collision),
      fn("braking_distance", &braking_distance),
      fn("sensor_range_required", &sensor_range_required),
      fn("perception_latency_distance", &perception_latency_distance),
      fn("lane_change_distance", &lane_change_distance),
      fn("headway_time", &headway_time),
      fn("comfort_deceleration", &comfort_deceleration),
      fn("emergency_deceleration", &emergency_deceleration),
      fn("fuel_efficiency_at_speed", &fuel_efficiency_at_speed),
      fn("localization_error_gps", &localization_error_gps),
      fn("v2x_communication_range", &v2x_communication_range),
  }};
  return m;
}

}  // namespace vorn::lib::autonomous_vehicles
