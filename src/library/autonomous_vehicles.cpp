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

double safe_following_distance(double speed, double reaction_time, double deceleration) {
  return stopping_distance(speed, reaction_time, deceleration);
}

double time_to_collision(double gap, double closing_speed) { return closing_speed <= 0 ? -1.0 : gap / closing_speed; }

double braking_distance(double speed, double friction_coefficient, double grade) {
  return (speed * speed) / ((grade + friction_coefficient) * 19.62);
}

double sensor_range_required(double speed, double reaction_time, double deceleration) {
  return stopping_distance(speed, reaction_time, deceleration);
}

double perception_latency_distance(double speed, double latency_ms) { return (latency_ms * speed) / 1000; }

double lane_change_distance(double speed, double lateral_acceleration, double lateral_offset) {
  return std::sqrt((lateral_offset + lateral_offset) / lateral_acceleration) * speed;
}

double headway_time(double gap, double speed) { return gap / speed; }

double comfort_deceleration() { return 3.0; }

double emergency_deceleration() { return 8.0; }

// A loss of 0.01 d^2 / optimal_speed, d the distance from the optimal speed.
double fuel_efficiency_at_speed(double base_efficiency, double speed, double optimal_speed) {
  const double d = speed - optimal_speed;
  return base_efficiency * (1 + (d * (d * -0.01)) / optimal_speed);
}

double localization_error_gps(double dilution_of_precision, double range_error) {
  return range_error * dilution_of_precision;
}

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
