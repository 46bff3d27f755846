// drones: first-order multirotor performance figures in the caller's units
// (60 converts minutes to hours and rpm to revolutions per second). A
// negative power, area, density, mass, height or radius is refused, and a
// zero divisor gives an unbounded value (non_finite_result); divisions by 60
// are true divisions.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::drones {

using argument_checks::require_non_negative;

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

// Thrust-to-weight ratio thrust / weight (same force unit). A weight of 0 answers
// non_finite_result.
// Returns: the ratio (above 1 can climb).
double thrust_to_weight_ratio(double thrust, double weight) { return thrust / weight; }

// Ideal hover power by momentum theory T^1.5 / sqrt(2 rho A), with thrust in N, air density in
// kg/m^3 and total rotor disk area in m^2. A negative density or area is refused and a zero one
// answers non_finite_result; a negative thrust fails as non-finite.
// Returns: the induced power in W.
//
// T^1.5 is formed as T * sqrt(T), over sqrt(rho * 2A), 2A by an addition.
double hover_power(double thrust, double density, double area) {
  require_non_negative("area", area);
  require_non_negative("density", density);
  return (thrust * std::sqrt(thrust)) / std::sqrt(density * (area + area));
}

// Flight time energy / power * 60, battery energy in Wh and power draw in W. A negative power is
// refused and a zero one answers non_finite_result.
// Returns: the flight time in minutes.
double flight_time_minutes(double energy_wh, double power_w) {
  require_non_negative("power_w", power_w);
  return (energy_wh / power_w) * 60.0;
}

// Range at a constant speed for a flight time: speed * minutes / 60.
// Returns: the distance, in the speed's length unit (km for km/h).
double max_range(double speed, double minutes) { return (minutes * speed) / 60.0; }

// Payload left: maximum take-off mass - empty mass - battery mass, not clamped.
// Returns: the payload, in the masses' unit (negative when over weight).
double payload_capacity(double max_takeoff, double empty, double battery) { return (max_takeoff - empty) - battery; }

// Disk loading thrust / disk area. A negative area is refused and a zero one answers
// non_finite_result.
// Returns: the disk loading, in N/m^2 for N and m^2.
double disk_loading(double thrust, double disk_area) {
  require_non_negative("disk_area", disk_area);
  return thrust / disk_area;
}

// Propeller tip speed pi * diameter * rpm / 60.
// Returns: the tip speed, in m/s for a diameter in m.
double propeller_tip_speed(double diameter, double rpm) { return ((rpm * kPi) * diameter) / 60.0; }

// Propeller advance ratio J = V / (n D), n = rpm / 60 revolutions per second. An n D of 0 answers
// non_finite_result.
// Returns: the dimensionless advance ratio.
double advance_ratio(double airspeed, double rpm, double diameter) {
  const double d = (rpm / 60.0) * diameter;
  return airspeed / d;
}

// Battery energy density: energy over mass. A negative mass is refused and a zero one answers
// non_finite_result.
// Returns: the energy density, in Wh/kg for Wh and kg.
double battery_energy_density(double energy, double mass) {
  require_non_negative("mass", mass);
  return energy / mass;
}

// Radio line-of-sight range to the horizon sqrt(h^2 + 2 h R), with the antenna height and the
// Earth's radius in one unit. A negative height or radius is refused (a height of 0 sees 0).
// Returns: the range, in the inputs' unit.
//
// h*h is fused onto the rounded h * (R + R).
double communication_range_los(double height, double radius) {
  require_non_negative("height", height);
  require_non_negative("radius", radius);
  return std::sqrt(rt::fma(height, height, height * (radius + radius)));
}

// Ground sampling distance sensor_width * altitude / (image_width * focal) * 1000: sensor width and
// focal length in mm, altitude in m, image width in pixels. A negative image or sensor width is
// refused; an image_width * focal of 0 answers non_finite_result.
// Returns: the GSD in mm per pixel.
double gsd_from_altitude(double focal, double altitude, double image_width, double sensor_width) {
  require_non_negative("image_width", image_width);
  require_non_negative("sensor_width", sensor_width);
  const double den = image_width * focal;
  return ((sensor_width * altitude) / den) * 1000.0;
}

// Endurance from the battery: capacity * voltage * usable fraction / power * 60, capacity in Ah,
// voltage in V, power draw in W. A negative power is refused and a zero one answers
// non_finite_result.
// Returns: the endurance in minutes.
double endurance_factor(double capacity, double voltage, double usable, double power) {
  require_non_negative("power", power);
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
