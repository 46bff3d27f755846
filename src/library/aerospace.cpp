// Module aerospace: aerodynamic forces, rocket and orbital calculators with
// standard gravity 9.80665. A zero divisor gives an unbounded value,
// answered non_finite_result; a negative mass or radius is refused. sqrt and
// ln are the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/argument_checks.h"

namespace vorn::lib::aerospace {

using argument_checks::require_non_negative;

namespace {

constexpr double kG0 = 9.80665;

}  // namespace

// Dynamic pressure q = rho v^2 / 2 (kg/m^3 and m/s give Pa).
// Returns: the dynamic pressure.
double dynamic_pressure(double rho, double v) { return ((rho * 0.5) * v) * v; }

// Lift L = q S C_L from dynamic pressure, wing area and lift coefficient.
// Returns: the lift force (Pa and m^2 give N).
double lift_force(double dynamic_pressure, double area, double lift_coefficient) {
  return (dynamic_pressure * area) * lift_coefficient;
}

// Drag D = q S C_D from dynamic pressure, reference area and drag coefficient.
// Returns: the drag force (Pa and m^2 give N).
double drag_force(double dynamic_pressure, double area, double drag_coefficient) {
  return (dynamic_pressure * area) * drag_coefficient;
}

// Lift-to-drag ratio L / D; zero drag answers non_finite_result.
// Returns: lift / drag (dimensionless).
double lift_to_drag_ratio(double lift, double drag) { return lift / drag; }

// Thrust for steady level flight: weight over the lift-to-drag ratio; a zero ratio answers
// non_finite_result.
// Returns: the thrust, in the weight's force unit.
double thrust_required(double weight, double ratio) { return weight / ratio; }

// Specific impulse Isp = thrust / (mass flow * 9.80665); zero flow answers non_finite_result.
// Returns: Isp in seconds (for N and kg/s).
double specific_impulse(double thrust, double flow) { return thrust / (flow * kG0); }

// Ideal rocket delta-v by Tsiolkovsky: Isp * 9.80665 * ln(wet / dry), Isp in seconds. A wet mass
// at or below 0 or a negative dry mass is refused; a zero dry mass answers non_finite_result.
// Returns: the delta-v in m/s.
double tsiolkovsky_delta_v(double isp, double wet, double dry) {
  if (wet <= 0) fail("wet mass must be positive, got " + num::format_float64(wet));
  require_non_negative("dry mass", dry);
  return (isp * kG0) * std::log(wet / dry);
}

// Mach number: speed over the local speed of sound; a zero sound speed answers non_finite_result.
// Returns: the Mach number.
double mach_number(double speed, double sound_speed) { return speed / sound_speed; }

// Speed of sound in an ideal gas sqrt(gamma R T), with the specific gas constant (J/(kg K)) and the
// absolute temperature (K). A negative product is refused.
// Returns: the speed in m/s.
double speed_of_sound(double heat_capacity_ratio, double gas_constant, double temperature) {
  return std::sqrt((heat_capacity_ratio * gas_constant) * temperature);
}

// Circular orbital speed sqrt(mu / r), gravitational parameter mu (m^3/s^2) and orbit radius r (m).
// A negative radius is refused; a zero one answers non_finite_result.
// Returns: the speed in m/s.
double orbital_velocity(double mu, double r) {
  require_non_negative("radius r", r);
  return std::sqrt(mu / r);
}

// Escape speed sqrt(2 mu / r) at distance r from the centre of a body of gravitational parameter
// mu. A negative radius is refused; a zero one answers non_finite_result.
// Returns: the speed in m/s (for m^3/s^2 and m).
double escape_velocity(double mu, double r) {
  require_non_negative("radius r", r);
  return std::sqrt((mu + mu) / r);
}

// Total delta-v of a Hohmann transfer between circular orbits of radii r1 and r2 around a body of
// parameter mu: |dv1| + |dv2| of the two burns. A negative radius is refused; a zero one answers
// non_finite_result.
// Returns: the total delta-v in m/s (for m^3/s^2 and m).
double hohmann_delta_v(double mu, double r1, double r2) {
  require_non_negative("radius r1", r1);
  require_non_negative("radius r2", r2);
  const double s = r1 + r2;
  const double dv1 = std::sqrt(mu / r1) * (std::sqrt((r2 + r2) / s) - 1);
  const double dv2 = std::sqrt(mu / r2) * (1 - std::sqrt((r1 + r1) / s));
  return std::fabs(dv1) + std::fabs(dv2);
}

const Module& module() {
  static const Module m{"aerospace", {
      fn("dynamic_pressure", &dynamic_pressure),
      fn("lift_force", &lift_force),
      fn("drag_force", &drag_force),
      fn("lift_to_drag_ratio", &lift_to_drag_ratio),
      fn("thrust_required", &thrust_required),
      fn("specific_impulse", &specific_impulse),
      fn("tsiolkovsky_delta_v", &tsiolkovsky_delta_v),
      fn("mach_number", &mach_number),
      fn("speed_of_sound", &speed_of_sound),
      fn("orbital_velocity", &orbital_velocity),
      fn("escape_velocity", &escape_velocity),
      fn("hohmann_delta_v", &hohmann_delta_v),
  }};
  return m;
}

}  // namespace vorn::lib::aerospace
