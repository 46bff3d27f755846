// mineralogy: density, lattice, solubility and mixing formulas. Each step
// rounds once, in the order written, except the one fused step of
// mineral_formula_weight; pow and log10 are the runtime's, sin the C
// library's. Inputs outside a formula's domain are refused before any of it.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::mineralogy {

using argument_checks::require_positive;

// Density of a mineral sample, mass / volume. A volume at or below 0 is refused.
// Returns: the density (g/cm^3 for g and cm^3).
double mineral_density(double mass, double volume) {
  require_positive("volume", volume);
  return mass / volume;
}

// Scratch test on the Mohs scale: the hardness of the first mineral minus the second; a positive
// difference means the first scratches the second.
// Returns: hardness1 - hardness2.
double mohs_hardness_scratch(double hardness1, double hardness2) { return hardness1 - hardness2; }

// Lattice plane spacing from Bragg's law, d = n lambda / (2 sin theta), theta in radians, n the
// order of the reflection and lambda the wavelength. An n, lambda or sine at or below 0 is refused.
// Returns: the spacing d, in lambda's unit.
double crystal_d_spacing(double n, double lambda, double theta) {
  require_positive("n", n);
  require_positive("lambda", lambda);
  const double s = std::sin(theta);
  require_positive("sin(theta)", s);
  return (n * lambda) / (s + s);
}

// Formula weight of a two-element formula unit, count_a * mass_a + count_b * mass_b (atomic masses
// in g/mol). A negative count is refused.
// Returns: the formula weight in g/mol.
double mineral_formula_weight(double count_a, double mass_a, double count_b, double mass_b) {
  argument_checks::require_non_negative("count_a", count_a);
  argument_checks::require_non_negative("count_b", count_b);
  return rt::fma(count_a, mass_a, count_b * mass_b);
}

// Solubility product from ion concentrations and their stoichiometric powers, c1^p1 * c2^p2 (such
// as [Ca2+][F-]^2). A negative concentration is refused; so is a zero concentration with a negative
// power (non-finite result).
// Returns: Ksp, in the concentrations' unit raised to the powers.
double solubility_product(double c1, double c2, double p1, double p2) {
  argument_checks::require_non_negative("c1", c1);
  argument_checks::require_non_negative("c2", c2);
  const double first = rt::pow(c1, p1);
  return first * rt::pow(c2, p2);
}

// Activity of a dissolved species, the activity coefficient times the molality.
// Returns: the activity (molality units).
double geochemical_activity(double coefficient, double molality) { return coefficient * molality; }

// Saturation index of a mineral, log10(IAP / K), the ion activity product over the solubility
// constant. A K at or below 0 or a negative IAP is refused; an IAP of 0 (the ions absent) is
// infinitely undersaturated (non_finite_result).
// Returns: SI: positive supersaturated, 0 at equilibrium, negative undersaturated.
double mineral_saturation_index(double iap, double k) {
  require_positive("solubility constant k", k);
  if (iap < 0) fail("ion activity product iap must not be negative, got " + num::format_float64(iap));
  return rt::log10(iap / k);
}

// Specific gravity from a density in g/cm^3, numerically the density itself (water at 1 g/cm^3).
// Returns: the density unchanged, as a dimensionless ratio.
double specific_gravity_ratio(double density) { return density; }

// Thermal conductivity of a two-phase aggregate by the geometric-mean mixing law, k1^phi * k2^(1 -
// phi), phi the volume fraction of phase 1. A k1 or k2 at or below 0 is refused.
// Returns: the mixed conductivity, in the conductivities' unit.
double thermal_conductivity_mixing(double k1, double k2, double phi) {
  require_positive("conductivity k1", k1);
  require_positive("conductivity k2", k2);
  const double first = rt::pow(k1, phi);
  return first * rt::pow(k2, 1.0 - phi);
}

// Birefringence of a mineral, the absolute difference of two refractive indices |n1 - n2|.
// Returns: the birefringence (dimensionless).
//
// |index1 - index2|, a zero difference keeping its sign.
double birefringence(double index1, double index2) {
  const double d = index1 - index2;
  return -d > d ? -d : d;
}

const Module& module() {
  static const Module m{"mineralogy",
                        {
                            fn("mineral_density", &mineral_density),
                            fn("mohs_hardness_scratch", &mohs_hardness_scratch),
                            fn("crystal_d_spacing", &crystal_d_spacing),
                            fn("mineral_formula_weight", &mineral_formula_weight),
                            fn("solubility_product", &solubility_product),
                            fn("geochemical_activity", &geochemical_activity),
                            fn("mineral_saturation_index", &mineral_saturation_index),
                            fn("specific_gravity_ratio", &specific_gravity_ratio),
                            fn("thermal_conductivity_mixing", &thermal_conductivity_mixing),
                            fn("birefringence", &birefringence),
                        }};
  return m;
}

}  // namespace vorn::lib::mineralogy
