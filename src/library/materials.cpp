// materials: elastic moduli, stress and strain, fatigue and beam formulas.
// Each step rounds once, in the order written, except the one fused step of
// bulk_modulus; pow is the runtime's. A zero strain, area, length, G, sigma_f,
// exponent or flexural rigidity is refused; where a modulus or the safety
// factor is infinite (nu = -1 or 0.5, no applied stress) the reply is
// non_finite_result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::materials {

using argument_checks::require_nonzero;

// Young's modulus, stress / strain. A zero strain is refused.
// Returns: the modulus, in the stress's unit.
double youngs_modulus(double stress, double strain) {
  require_nonzero("strain", strain);
  return stress / strain;
}

// Shear modulus of an isotropic material from Young's modulus and Poisson's ratio, G = E / (2 (1 +
// nu)). At nu = -1 the modulus is infinite (non_finite_result).
// Returns: G, in E's unit.
double shear_modulus(double e, double nu) {
  const double t = nu + 1.0;
  return e / (t + t);
}

// Bulk modulus of an isotropic material, K = E / (3 (1 - 2 nu)). An incompressible material (nu =
// 0.5) has an infinite bulk modulus (non_finite_result).
// Returns: K, in E's unit.
double bulk_modulus(double e, double nu) { return e / (rt::fma(nu, -2.0, 1.0) * 3.0); }

// Normal stress, force / area. A zero area is refused.
// Returns: the stress (Pa for N and m^2).
double stress_from_force(double force, double area) {
  require_nonzero("area", area);
  return force / area;
}

// Engineering strain, change in length / initial length. A zero initial length is refused.
// Returns: the strain (dimensionless).
double strain_from_deformation(double change, double initial) {
  require_nonzero("initial length", initial);
  return change / initial;
}

// Linear thermal expansion, alpha * L * delta_T, alpha per kelvin.
// Returns: the change in length, in L's unit.
double thermal_expansion(double alpha, double length, double delta_t) { return (alpha * length) * delta_t; }

// Factor of safety, strength / applied stress. With no applied stress (0) the factor is infinite
// (non_finite_result).
// Returns: the safety factor (above 1 is safe).
double safety_factor(double strength, double stress) { return strength / stress; }

// Peak stress at a notch, the stress concentration factor Kt times the nominal stress.
// Returns: the peak stress, in the nominal stress's unit.
double stress_concentration(double factor, double nominal_stress) { return factor * nominal_stress; }

// Fatigue life from Basquin's law sigma_a = sigma_f (2N)^b solved for the life: (sigma_a /
// sigma_f)^(1 / b), with b the (negative) fatigue strength exponent. A zero sigma_f or b is refused;
// a negative ratio with a fractional power gives no number and is refused (non-finite result).
// Returns: the life in load reversals (2N), as a Float64.
double fatigue_life(double sigma_a, double sigma_f, double exponent) {
  require_nonzero("fatigue strength coefficient sigma_f", sigma_f);
  require_nonzero("fatigue strength exponent b", exponent);
  return rt::pow(sigma_a / sigma_f, 1.0 / exponent);
}

// Tip deflection of a cantilever with an end load, F L^3 / (3 E I). A zero E or I (no flexural
// rigidity) is refused.
// Returns: the deflection, in L's unit for consistent units.
double beam_deflection_cantilever(double f, double l, double e, double i) {
  require_nonzero("modulus e", e);
  require_nonzero("moment of inertia i", i);
  return (((f * l) * l) * l) / ((e * 3.0) * i);
}

// Second moment of area of a rectangular section about its centroidal axis parallel to the width, b
// h^3 / 12. A negative width or height is refused.
// Returns: the moment of inertia, in the fourth power of the lengths' unit.
double moment_of_inertia_rect(double width, double height) {
  argument_checks::require_non_negative("width", width);
  argument_checks::require_non_negative("height", height);
  return (((width * height) * height) * height) / 12.0;
}

// Poisson's ratio of an isotropic material from Young's and shear moduli, nu = E / (2 G) - 1. A zero
// G is refused.
// Returns: Poisson's ratio (dimensionless).
//
// The quotient is rounded before 1 is taken off.
double poisson_ratio_from_moduli(double e, double g) {
  require_nonzero("shear modulus g", g);
  return e / (g + g) + -1.0;
}

const Module& module() {
  static const Module m{"materials",
                        {
                            fn("youngs_modulus", &youngs_modulus),
                            fn("shear_modulus", &shear_modulus),
                            fn("bulk_modulus", &bulk_modulus),
                            fn("stress_from_force", &stress_from_force),
                            fn("strain_from_deformation", &strain_from_deformation),
                            fn("thermal_expansion", &thermal_expansion),
                            fn("safety_factor", &safety_factor),
                            fn("stress_concentration", &stress_concentration),
                            fn("fatigue_life", &fatigue_life),
                            fn("beam_deflection_cantilever", &beam_deflection_cantilever),
                            fn("moment_of_inertia_rect", &moment_of_inertia_rect),
                            fn("poisson_ratio_from_moduli", &poisson_ratio_from_moduli),
                        }};
  return m;
}

}  // namespace vorn::lib::materials
