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

// Thrust-to-weight ratio thrust / weight (same force unit). A weight of 0 answers 0.0.
// Returns: the ratio (above 1 can climb).
double thrust_to_weight_ratio(double thrust, double weight) { return weight == 0.0 ? 0.0 : thrust / weight; }

// Ideal hover power by momentum theory T^1.5 / sqrt(2 rho A), with thrust in N, air density in
// kg/m^3 and total rotor disk area in m^2. A density or area at or below 0 answers 0.0; a negative
// thrust fails as non-finite.
// Returns: the induced power in W.
//
// T^1.5 is formed as T * sqrt(T), over sqrt(rho * 2A), 2A by an addition.
double hover_power(double thrust, double density, double area) {
  if (area <= 0.0 || density <= 0.0) return 0.0;
  return (thrust * std::sqrt(thrust)) / std::sqrt(density * (area + area));
}

// Flight time energy / power * 60, battery energy in Wh and power draw in W. A power at or below 0
// answers 0.0.
// Returns: the flight time in minutes.
double flight_time_minutes(double energy_wh, double power_w) {
  return power_w <= 0.0 ? 0.0 : (energy_wh / power_w) * 60.0;
}

// Range at a constant speed for a flight time: speed * minutes / 60.
// Returns: the distance, in the speed's length unit (km for km/h).
double max_range(double speed, double minutes) { return (minutes * speed) / 60.0; }

// Payload left: maximum take-off mass - empty mass - battery mass, not clamped.
// Returns: the payload, in the masses' unit (negative when over weight).
double payload_capacity(double max_takeoff, double empty, double battery) { return (max_takeoff - empty) - battery; }

// Disk loading thrust / disk area. An area at or below 0 answers 0.0.
// Returns: the disk loading, in N/m^2 for N and m^2.
double disk_loading(double thrust, double disk_area) { return disk_area > 0.0 ? thrust / disk_area : 0.0; }

// Propeller tip speed pi * diameter * rpm / 60.
// Returns: the tip speed, in m/s for a diameter in m.
double propeller_tip_speed(double diameter, double rpm) { return ((rpm * kPi) * diameter) / 60.0; }

// Propeller advance ratio J = V / (n D), n = rpm / 60 revolutions per second. An n D of 0 answers
// 0.0.
// Returns: the dimensionless advance ratio.
double advance_ratio(double airspeed, double rpm, double diameter) {
  const double d = (rpm / 60.0) * diameter;
  return d == 0.0 ? 0.0 : airspeed / d;
}

// Battery energy density: energy over mass. A mass at or below 0 answers 0.0.
// Returns: the energy density, in Wh/kg for Wh and kg.
double battery_energy_density(double energy, double mass) { return mass <= 0.0 ? 0.0 : energy / mass; }

// Radio line-of-sight range to the horizon sqrt(h^2 + 2 h R), with the antenna height and the
// Earth's radius in one unit. A radius at or below 0 or a negative height answers 0.0.
// Returns: the range, in the inputs' unit.
//
// h*h is fused onto the rounded h * (R + R).
double communication_range_los(double height, double radius) {
  if (radius <= 0.0 || height < 0.0) return 0.0;
  return std::sqrt(rt::fma(height, height, height * (radius + radius)));
}

// Ground sampling distance sensor_width * altitude / (image_width * focal) * 1000: sensor width and
// focal length in mm, altitude in m, image width in pixels. An image_width * focal of 0 answers
// 0.0.
// Returns: the GSD in mm per pixel.
double gsd_from_altitude(double focal, double altitude, double image_width, double sensor_width) {
  const double den = image_width * focal;
  if (den == 0.0) return 0.0;
  return ((sensor_width * altitude) / den) * 1000.0;
}

// Endurance from the battery: capacity * voltage * usable fraction / power * 60, capacity in Ah,
// voltage in V, power draw in W. A power at or below 0 answers 0.0.
// Returns: the endurance in minutes.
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
