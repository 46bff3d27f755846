// Module tribochemistry: contact mechanics, wear and lubrication quantities
// whose divisors must be above zero: one at or below zero is refused. The
// power is the runtime's (core/rtmath.h).
#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::tribochemistry {

using argument_checks::over_positive;
using argument_checks::require_positive;
using argument_checks::require_positive_not_nan;

// Coefficient of friction: the friction force over the normal load (same unit). A normal load of
// zero or below is refused.
// Returns: the coefficient (dimensionless).
double friction_coefficient(double friction, double normal) { return over_positive("normal load", friction, normal); }

// Archard wear volume, shared by `tribochemistry.archard_wear_rate` and
// `tribochemistry.wear_volume`: K * F * s / H, from the dimensionless wear coefficient K, the
// normal load F, the sliding distance s and the hardness H of the softer surface (N, m and Pa give
// m^3). A hardness of zero or below is refused.
// Returns: the worn volume, in the unit F * s / H gives (m^3 for SI).
double archard_wear_rate(double wear_coefficient, double load, double sliding_distance, double hardness) {
  return over_positive("hardness", wear_coefficient * load * sliding_distance, hardness);
}

// Hertz contact radius of a sphere on a flat: a = (3 F R / (4 E))^(1/3), from the load F, the
// sphere radius R and the reduced (effective) modulus E (N, m and Pa give m). A radius or modulus
// of zero or below is refused; a negative load has no real root (a non-finite result).
// Returns: the contact radius, in the length unit of R.
double hertz_contact_radius(double load, double radius, double modulus) {
  require_positive("radius", radius);
  require_positive("modulus", modulus);
  return rt::pow(load * 3 * radius / (modulus * 4), 0.3333333333333333);
}

// Maximum Hertz contact pressure over a circular contact: p0 = 3 F / (2 pi a^2), from the load F
// and the contact radius a (N and m give Pa). A radius of zero or below is refused.
// Returns: the peak pressure, in force per area.
double hertz_max_pressure(double load, double radius) {
  require_positive("contact radius", radius);
  return (load * 3) / (radius * (radius * 6.283185307179586));
}

// Flash temperature rise at a sliding contact: a * b * c / (4 d e), e.g. the friction coefficient
// times the load times the sliding speed over 4 times the contact radius times the thermal
// conductivity (SI units give K). A denominator of zero or below is refused.
// Returns: the temperature rise, in kelvin for SI inputs.
double flash_temperature(double a, double b, double c, double d, double e) {
  const double den = d * 4 * e;
  require_positive_not_nan("4 d e", den);
  return a * b * c / den;
}

// Dimensionless elastohydrodynamic central film thickness (Hamrock-Dowson without the ellipticity
// term): 2.69 U^0.67 G^0.53 W^-0.067, with U = a b / (E R) (the viscosity and entrainment speed), G
// = alpha E (pressure-viscosity coefficient times reduced modulus) and W = load / (E R^2). Multiply
// by R for the film thickness. A modulus, radius or load of zero or below is refused.
// Returns: the dimensionless film thickness h / R.
double film_thickness_ehd(double a, double b, double alpha, double modulus, double radius, double load) {
  require_positive("modulus", modulus);
  require_positive("radius", radius);
  require_positive("load", load);
  const double er = modulus * radius;
  const double er2 = radius * er;
  const double g = modulus * alpha;
  const double u = (b * a) / er;
  const double w = load / er2;
  return rt::pow(w, -0.067) * (rt::pow(g, 0.53) * (rt::pow(u, 0.67) * 2.69));
}

// Film parameter (lambda ratio): the lubricant film thickness over the composite surface roughness
// (same unit); below about 1 is boundary lubrication, above about 3 full film. A roughness of zero
// or below is refused.
// Returns: the lambda ratio (dimensionless).
double lambda_ratio(double film, double roughness) { return over_positive("roughness", film, roughness); }

// Work of cohesion of a surface: 2 gamma, twice the surface energy (creating two new surfaces).
// Returns: the work per unit area, in the unit of gamma (e.g. J/m^2).
double surface_energy_work(double gamma) { return gamma + gamma; }

// Total tribocorrosion material loss: (a + b) * (c + 1), the mechanical wear a plus the corrosion
// loss b, amplified by the synergy factor c.
// Returns: the loss rate, in the unit of a and b.
double tribocorrosion_rate(double a, double b, double c) { return (a + b) * (c + 1); }

const Module& module() {
  static const Module m{"tribochemistry", {
      fn("friction_coefficient", &friction_coefficient),
      fn("archard_wear_rate", &archard_wear_rate),
      fn("hertz_contact_radius", &hertz_contact_radius),
      fn("hertz_max_pressure", &hertz_max_pressure),
      fn("flash_temperature", &flash_temperature),
      fn("film_thickness_ehd", &film_thickness_ehd),
      fn("lambda_ratio", &lambda_ratio),
      fn("surface_energy_work", &surface_energy_work),
      fn("tribocorrosion_rate", &tribocorrosion_rate),
      fn("wear_volume", &archard_wear_rate),
  }};
  return m;
}

}  // namespace vorn::lib::tribochemistry
