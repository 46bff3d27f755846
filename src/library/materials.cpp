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

double youngs_modulus(double stress, double strain) { return quotient_unless_tiny(stress, strain, 0.0); }

double shear_modulus(double e, double nu) {
  const double t = nu + 1.0;
  return quotient_unless_tiny(e, t + t, 0.0);
}

double bulk_modulus(double e, double nu) { return quotient_unless_tiny(e, rt::fma(nu, -2.0, 1.0) * 3.0, 0.0); }

double stress_from_force(double force, double area) { return quotient_unless_tiny(force, area, 0.0); }

double strain_from_deformation(double change, double initial) { return quotient_unless_tiny(change, initial, 0.0); }

double thermal_expansion(double alpha, double length, double delta_t) { return (alpha * length) * delta_t; }

double safety_factor(double strength, double stress) { return quotient_unless_tiny(strength, stress, 0.0); }

double stress_concentration(double factor, double nominal_stress) { return factor * nominal_stress; }

// A negative ratio with a fractional exponent is NaN: a non-finite result.
double fatigue_life(double sigma_a, double sigma_f, double exponent) {
  if (tiny_divisor(sigma_f) || tiny_divisor(exponent)) return 0.0;
  return rt::pow(sigma_a / sigma_f, 1.0 / exponent);
}

double beam_deflection_cantilever(double f, double l, double e, double i) {
  return quotient_unless_tiny(((f * l) * l) * l, (e * 3.0) * i, 0.0);
}

double moment_of_inertia_rect(double width, double height) { return (((width * height) * height) * height) / 12.0; }

// The threshold applies to G itself; the quotient is rounded before 1 is
// taken off.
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
