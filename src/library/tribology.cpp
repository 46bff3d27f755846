// Module tribology: friction, contact, wear and lubrication quantities. No
// divisor is guarded: a zero divisor surfaces as a non-finite result.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::tribology {

double product(double a, double b) { return a * b; }

double coefficient_of_friction(double friction, double normal) { return friction / normal; }

// 3 load / (2 pi radius^2).
double hertz_contact_pressure(double load, double radius) {
  return (load * 3) / (radius * (radius * 6.283185307179586));
}

double archard_wear_volume(double wear_coefficient, double load, double sliding_distance, double hardness) {
  return wear_coefficient * load * sliding_distance / hardness;
}

double bearing_pressure(double load, double area) { return load / area; }

double sommerfeld_number(double viscosity, double speed, double pressure, double clearance) {
  return viscosity * speed / pressure / (clearance * clearance);
}

double stribeck_parameter(double a, double b, double pressure) { return a * b / pressure; }

double flash_temperature_rise(double a, double b, double c, double d, double e) { return a * b * c / (d * e); }

// y^(2/3) as e^(2/3 ln y): 0 for y = 0, non-finite for y < 0.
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
