// Module aviation: aerodynamic forces, lift-to-drag ratio, thrust, Breguet
// range and endurance, airspeeds, Mach number and rate of climb. Sea-level
// air density is 1.225 kg/m^3; 401.8812 is 1.4 times the specific gas
// constant of air, 287.058 J/(kg K). A negative drag, weight, pressure or
// ratio is refused and a zero divisor gives non_finite_result; ln and sqrt
// are the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/argument_checks.h"

namespace vorn::lib::aviation {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

namespace {

// 0.5 rho v^2 S C, multiplied left to right.
double dynamic_force(double rho, double v, double area, double coefficient) {
  return rho * 0.5 * v * v * area * coefficient;
}

// F / c * ln(W0 / W1) for W0 >= W1 > 0 and c >= 0; no fuel burnt (W0 = W1) answers 0.
double breguet_log_ratio(double f, double c, double w0, double w1) {
  require_positive("final_weight", w1);
  if (w0 < w1)
    fail("initial_weight = " + num::format_float64(w0) + " must not be below final_weight = " +
         num::format_float64(w1));
  require_non_negative("fuel_consumption", c);
  if (w0 == w1) return 0.0;
  const double ratio = w0 / w1;
  return (f / c) * std::log(ratio);
}

}  // namespace

// Lift L = 0.5 rho v^2 S C_L: air density (kg/m^3), airspeed (m/s), wing area (m^2), lift
// coefficient.
// Returns: the lift in newtons.
double lift_force(double air_density, double velocity, double wing_area, double lift_coefficient) {
  return dynamic_force(air_density, velocity, wing_area, lift_coefficient);
}

// Drag D = 0.5 rho v^2 S C_D: air density (kg/m^3), airspeed (m/s), reference area (m^2), drag
// coefficient.
// Returns: the drag in newtons.
double drag_force(double air_density, double velocity, double reference_area, double drag_coefficient) {
  return dynamic_force(air_density, velocity, reference_area, drag_coefficient);
}

// Lift-to-drag ratio L / D; a negative drag is refused and a zero one answers non_finite_result.
// Returns: L / D (dimensionless).
double lift_to_drag_ratio(double lift, double drag) {
  require_non_negative("drag", drag);
  return lift / drag;
}

// Thrust for flight at a load factor n: n W / (L/D). A negative L/D is refused and a zero one
// answers non_finite_result.
// Returns: the thrust, in the weight's force unit.
double thrust_required(double weight, double lift_to_drag, double load_factor) {
  require_non_negative("lift_to_drag", lift_to_drag);
  return (weight * load_factor) / lift_to_drag;
}

// Breguet range F / c ln(W0 / W1), with the range factor F (such as V L/D), fuel consumption c and
// initial and final weights. Equal weights answer 0.0; a final weight at or below 0, an initial
// weight below the final or a negative c is refused, and c = 0 answers non_finite_result.
// Returns: the range, in the units F / c gives (m for m/s and 1/s).
double range_breguet(double range_factor, double fuel_consumption, double initial_weight, double final_weight) {
  return breguet_log_ratio(range_factor, fuel_consumption, initial_weight, final_weight);
}

// Breguet endurance (L/D) / c ln(W0 / W1), with specific fuel consumption c and initial and final
// weights. Equal weights answer 0.0; a final weight at or below 0, an initial weight below the
// final or a negative c is refused, and c = 0 answers non_finite_result.
// Returns: the endurance, in the reciprocal of c's time unit (hours for 1/h).
double endurance_breguet(double lift_to_drag, double fuel_consumption, double initial_weight, double final_weight) {
  return breguet_log_ratio(lift_to_drag, fuel_consumption, initial_weight, final_weight);
}

// Equivalent (indicated) airspeed from dynamic pressure at sea-level density: sqrt(2 q / 1.225), q
// in Pa. A negative pressure is refused.
// Returns: the airspeed in m/s.
double indicated_airspeed(double dynamic_pressure) {
  require_non_negative("dynamic_pressure", dynamic_pressure);
  return std::sqrt((dynamic_pressure + dynamic_pressure) / 1.225);
}

// True airspeed from indicated airspeed and the density ratio sigma = rho / rho0: IAS /
// sqrt(sigma). A negative ratio is refused and a zero one answers non_finite_result.
// Returns: the true airspeed, in the indicated speed's unit.
double true_airspeed(double indicated_speed, double density_ratio) {
  require_non_negative("density_ratio", density_ratio);
  return indicated_speed / std::sqrt(density_ratio);
}

// Mach number speed / sqrt(1.4 * 287.058 * T), speed in m/s and static temperature in K. A zero
// temperature answers non_finite_result; a negative one is refused.
// Returns: the Mach number.
double mach_number(double speed, double temperature) {
  require_non_negative("temperature", temperature);
  return speed / std::sqrt(temperature * 401.8812);
}

// Rate of climb from excess thrust: V (T - D) / W. A negative weight is refused and a zero one
// answers non_finite_result.
// Returns: the climb rate, in the velocity's unit (m/s).
double rate_of_climb(double excess_thrust, double weight, double velocity) {
  require_non_negative("weight", weight);
  return (velocity * excess_thrust) / weight;
}

const Module& module() {
  static const Module m{"aviation", {
      fn("lift_force", &lift_force),
      fn("drag_force", &drag_force),
      fn("lift_to_drag_ratio", &lift_to_drag_ratio),
      fn("thrust_required", &thrust_required),
      fn("range_breguet", &range_breguet),
      fn("endurance_breguet", &endurance_breguet),
      fn("indicated_airspeed", &indicated_airspeed),
      fn("true_airspeed", &true_airspeed),
      fn("mach_number", &mach_number),
      fn("rate_of_climb", &rate_of_climb),
  }};
  return m;
}

}  // namespace vorn::lib::aviation
