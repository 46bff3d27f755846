// materials: elastic moduli, stress and strain, fatigue and beam formulas.
// Each step rounds once, in the order written, except the one fused step of
// bulk_modulus; pow is the runtime's. A quotient whose computed divisor has
// magnitude below 1e-30 answers 0.0 without dividing.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::materials {

using formula::quotient_unless_tiny;
using formula::tiny_divisor;

// Young's modulus, stress / strain. A strain below 1e-30 in magnitude answers 0.0.
// Returns: the modulus, in the stress's unit.
double youngs_modulus(double stress, double strain) { return quotient_unless_tiny(stress, strain, 0.0); }

// Shear modulus of an isotropic material from Young's modulus and Poisson's ratio, G = E / (2 (1 +
// nu)). A divisor below 1e-30 in magnitude (nu = -1) answers 0.0.
// Returns: G, in E's unit.
double shear_modulus(double e, double nu) {
  const double t = nu + 1.0;
  return quotient_unless_tiny(e, t + t, 0.0);
}

// Bulk modulus of an isotropic material, K = E / (3 (1 - 2 nu)). A divisor below 1e-30 in magnitude
// (nu = 0.5) answers 0.0.
// Returns: K, in E's unit.
double bulk_modulus(double e, double nu) { return quotient_unless_tiny(e, rt::fma(nu, -2.0, 1.0) * 3.0, 0.0); }

// Normal stress, force / area. An area below 1e-30 in magnitude answers 0.0.
// Returns: the stress (Pa for N and m^2).
double stress_from_force(double force, double area) { return quotient_unless_tiny(force, area, 0.0); }

// Engineering strain, change in length / initial length. An initial length below 1e-30 in magnitude
// answers 0.0.
// Returns: the strain (dimensionless).
double strain_from_deformation(double change, double initial) { return quotient_unless_tiny(change, initial, 0.0); }

// Linear thermal expansion, alpha * L * delta_T, alpha per kelvin.
// Returns: the change in length, in L's unit.
double thermal_expansion(double alpha, double length, double delta_t) { return (alpha * length) * delta_t; }

// Factor of safety, strength / applied stress. A stress below 1e-30 in magnitude answers 0.0.
// Returns: the safety factor (above 1 is safe).
double safety_factor(double strength, double stress) { return quotient_unless_tiny(strength, stress, 0.0); }

// Peak stress at a notch, the stress concentration factor Kt times the nominal stress.
// Returns: the peak stress, in the nominal stress's unit.
double stress_concentration(double factor, double nominal_stress) { return factor * nominal_stress; }

// Fatigue life from Basquin's law sigma_a = sigma_f (2N)^b solved for the life: (sigma_a /
// sigma_f)^(1 / b), with b the (negative) fatigue strength exponent. A sigma_f or b below 1e-30 in
// magnitude answers 0.0; a negative ratio with a fractional power gives no number and is refused.
// Returns: the life in load reversals (2N), as a Float64.
double fatigue_life(double sigma_a, double sigma_f, double exponent) {
  if (tiny_divisor(sigma_f) || tiny_divisor(exponent)) return 0.0;
  return rt::pow(sigma_a / sigma_f, 1.0 / exponent);
}

// Tip deflection of a cantilever with an end load, F L^3 / (3 E I). A divisor below 1e-30 in
// magnitude answers 0.0.
// Returns: the deflection, in L's unit for consistent units.
double beam_deflection_cantilever(double f, double l, double e, double i) {
  return quotient_unless_tiny(((f * l) * l) * l, (e * 3.0) * i, 0.0);
}

// Second moment of area of a rectangular section about its centroidal axis parallel to the width, b
// h^3 / 12.
// Returns: the moment of inertia, in the fourth power of the lengths' unit.
double moment_of_inertia_rect(double width, double height) { return (((width * height) * height) * height) / 12.0; }

// Poisson's ratio of an isotropic material from Young's and shear moduli, nu = E / (2 G) - 1. A G
// below 1e-30 in magnitude answers 0.0.
// Returns: Poisson's ratio (dimensionless).
//
// The threshold applies to G itself; the quotient is rounded before 1 is taken off.
double poisson_ratio_from_moduli(double e, double g) {
  if (tiny_divisor(g)) return 0.0;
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
