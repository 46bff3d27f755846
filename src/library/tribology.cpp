// Module tribology: friction, contact, wear and lubrication quantities. No
// divisor is guarded: a zero divisor surfaces as a non-finite result.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::tribology {

// Plain product a * b shared by four friction figures: `tribology.coulomb_friction_force`,
// `tribology.kinetic_friction` and `tribology.static_friction_max` (a friction coefficient times
// the normal force, N in gives N out), and `tribology.friction_power_loss` (friction force times
// sliding speed, N and m/s give W).
// Returns: the friction force (or, for the power loss, the power), in the unit the product gives.
double product(double a, double b) { return a * b; }

// Coefficient of friction: the friction force over the normal force. No guard: a zero normal force
// gives a non-finite result.
// Returns: the coefficient (dimensionless).
double coefficient_of_friction(double friction, double normal) { return friction / normal; }

// Maximum Hertz pressure of a circular contact: 3 F / (2 pi a^2), from the load F and the contact
// radius a (N and m give Pa). No guard: a zero radius gives a non-finite result.
// Returns: the peak contact pressure, in force per area.
double hertz_contact_pressure(double load, double radius) {
  return (load * 3) / (radius * (radius * 6.283185307179586));
}

// Archard wear volume: K * F * s / H, from the dimensionless wear coefficient K, the normal load F,
// the sliding distance s and the hardness H (N, m and Pa give m^3). No guard: a zero hardness gives
// a non-finite result.
// Returns: the worn volume, in the unit F * s / H gives.
double archard_wear_volume(double wear_coefficient, double load, double sliding_distance, double hardness) {
  return wear_coefficient * load * sliding_distance / hardness;
}

// Mean bearing pressure: the load over the projected bearing area (N and m^2 give Pa). No guard: a
// zero area gives a non-finite result.
// Returns: the pressure, in force per area.
double bearing_pressure(double load, double area) { return load / area; }

// Sommerfeld number of a journal bearing: (mu N / P) / c^2, from the viscosity mu, the shaft speed
// N, the bearing pressure P and the radial clearance ratio c. No guard: a zero pressure or
// clearance gives a non-finite result.
// Returns: the Sommerfeld number (dimensionless for consistent units).
double sommerfeld_number(double viscosity, double speed, double pressure, double clearance) {
  return viscosity * speed / pressure / (clearance * clearance);
}

// Stribeck (Hersey) parameter: a * b / pressure, the viscosity times the sliding speed over the
// contact pressure; it places a contact on the Stribeck curve. No guard: a zero pressure gives a
// non-finite result.
// Returns: the parameter, in the units those give.
double stribeck_parameter(double a, double b, double pressure) { return a * b / pressure; }

// Flash temperature rise at a sliding contact: a * b * c / (d * e), e.g. the friction coefficient
// times the load times the sliding speed over the contact size times the thermal conductivity. No
// guard: a zero denominator gives a non-finite result.
// Returns: the temperature rise, in kelvin for consistent SI inputs.
double flash_temperature_rise(double a, double b, double c, double d, double e) { return a * b * c / (d * e); }

// Lubricant film thickness scaling as y^(2/3) with y = a * b / c (e.g. viscosity times speed over
// load), computed as exp((2/3) ln y). y = 0 gives 0.0; a negative y or a zero c gives a non-finite
// result.
// Returns: (a b / c)^(2/3), in the units those give.
double lubrication_film_thickness(double a, double b, double c) {
  const double y = a * b / c;
  return rt::exp(0.6666666666666666 * rt::ln(y));
}

const Module& module() {
  static const Module m{"tribology", {
      fn("coulomb_friction_force", &product),
      fn("kinetic_friction", &product),
      fn("static_friction_max", &product),
      fn("coefficient_of_friction", &coefficient_of_friction),
      fn("hertz_contact_pressure", &hertz_contact_pressure),
      fn("archard_wear_volume", &archard_wear_volume),
      fn("bearing_pressure", &bearing_pressure),
      fn("sommerfeld_number", &sommerfeld_number),
      fn("stribeck_parameter", &stribeck_parameter),
      fn("flash_temperature_rise", &flash_temperature_rise),
      fn("lubrication_film_thickness", &lubrication_film_thickness),
      fn("friction_power_loss", &product),
  }};
  return m;
}

}  // namespace vorn::lib::tribology
