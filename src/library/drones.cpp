// drones: first-order multirotor performance figures in the caller's units
// (60 converts minutes to hours and rpm to revolutions per second). A guarded
// case answers +0.0 whatever the formula would have given; divisions by 60
// are true divisions.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::drones {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

double thrust_to_weight_ratio(double thrust, double weight) { return weight == 0.0 ? 0.0 : thrust / weight; }

// Momentum theory: T^1.5 as T * sqrt(T), over sqrt(rho * 2A), 2A by an addition.
// A negative thrust with positive density and area is NaN.
double hover_power(double thrust, double density, double area) {
  if (area <= 0.0 || density <= 0.0) return 0.0;
  return (thrust * std::sqrt(thrust)) / std::sqrt(density * (area + area));
}

double flight_time_minutes(double energy_wh, double power_w) {
  return power_w <= 0.0 ? 0.0 : (energy_wh / power_w) * 60.0;
}

double max_range(double speed, double minutes) { return (minutes * speed) / 60.0; }

double payload_capacity(double max_takeoff, double empty, double battery) { return (max_takeoff - empty) - battery; }

double disk_loading(double thrust, double disk_area) { return disk_area > 0.0 ? thrust / disk_area : 0.0; }

double propeller_tip_speed(double diameter, double rpm) { return ((rpm * kPi) * diameter) / 60.0; }

double advance_ratio(double airspeed, double rpm, double diameter) {
  const double d = (rpm / 60.0) * diameter;
  return d == 0.0 ? 0.0 : airspeed / d;
}

double battery_energy_density(double energy, double mass) { return mass <= 0.0 ? 0.0 : energy / mass; }

// sqrt(h^2 + 2hR), h*h fused onto the rounded h * (R + R).
double communication_range_los(double height, double radius) {
  if (radius <= 0.0 || height < 0.0) return 0.0;
  return std::sqrt(rt::fma(height, height, height * (radius + radius)));
}

double gsd_from_altitude(double focal, double altitude, double image_width, double sensor_width) {
  const double den = image_width * focal;
  if (den == 0.0) return 0.0;
  return ((sensor_width * altitude) / den) * 1000.0;
}

double endurance_factor(double capacity, double voltage, double usable, double power) {
  if (power <= 0.0) return 0.0;
  return (((voltage * capacity) * usable) / power) * 60.0;
}

const Module& module() {
  static const Module m{"drones", {
      fn("thrust_to_weight_ratio", &thrust_to_weight_ratio),
      fn("hover_power", &hover_power),
      fn("flight_time_minutes", &flight_time_minutes),
      fn("max_range", &max_range),
      fn("payload_capacity", &payload_capacity),
      fn("disk_loading", &disk_loading),
      fn("propeller_tip_speed", &propeller_tip_speed),
      fn("advance_ratio", &advance_ratio),
      fn("battery_energy_density", &battery_energy_density),
      fn("communication_range_los", &communication_range_los),
      fn("gsd_from_altitude", &gsd_from_altitude),
      fn("endurance_factor", &endurance_factor),
  }};
  return m;
}

}  // namespace vorn::lib::drones
