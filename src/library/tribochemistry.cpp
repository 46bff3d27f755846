// Module tribochemistry: contact mechanics, wear and lubrication quantities
// whose divisors are guarded: a divisor at or below zero answers +0.0. The
// power is the runtime's (core/rtmath.h).
#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::tribochemistry {

using formula::quotient_if_positive;

double friction_coefficient(double friction, double normal) { return quotient_if_positive(friction, normal, 0.0); }

double archard_wear_rate(double wear_coefficient, double load, double sliding_distance, double hardness) {
  return quotient_if_positive(wear_coefficient * load * sliding_distance, hardness, 0.0);
}

// (3FR / 4E)^(1/3); a negative load has no real root.
double hertz_contact_radius(double load, double radius, double modulus) {
  if (radius <= 0 || modulus <= 0) return 0.0;
  return rt::pow(load * 3 * radius / (modulus * 4), 0.3333333333333333);
}

double hertz_max_pressure(double load, double radius) {
  if (radius <= 0) return 0.0;
  return (load * 3) / (radius * (radius * 6.283185307179586));
}

double flash_temperature(double a, double b, double c, double d, double e) {
  const double den = d * 4 * e;
  if (den <= 0) return 0.0;
  return a * b * c / den;
}

// Hamrock-Dowson central film thickness, dimensionless, no ellipticity term.
double film_thickness_ehd(double a, double b, double alpha, double modulus, double radius, double load) {
  if (modulus <= 0 || radius <= 0 || load <= 0) return 0.0;
  const double er = modulus * radius;
  const double er2 = radius * er;
  const double g = modulus * alpha;
  const double u = (b * a) / er;
  const double w = load / er2;
  return rt::pow(w, -0.067) * (rt::pow(g, 0.53) * (rt::pow(u, 0.67) * 2.69));
}

double lambda_ratio(double film, double roughness) { return quotient_if_positive(film, roughness, 0.0); }

double surface_energy_work(double gamma) { return gamma + gamma; }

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
