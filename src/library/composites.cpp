// Module composites: micromechanics formulas of fibre-reinforced composites.
// Volume fractions are not limited to [0, 1]. A guard tests "<= 0", which
// holds for -0.0 and not for NaN: a NaN passes and ends in non_finite_result.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::composites {

using formula::quotient_if_positive;

// Longitudinal modulus by the rule of mixtures (Voigt): Vf Ef + (1 - Vf) Em, fibre volume fraction
// Vf not limited to [0, 1].
// Returns: the composite modulus, in the moduli's unit.
//
// a b + (1 - a) c, the first product fused.
double rule_of_mixtures_modulus(double vf, double fibre, double matrix) { return rt::fma(vf, fibre, (1 - vf) * matrix); }

// Composite density by the rule of mixtures Vf rho_f + (1 - Vf) rho_m.
// Returns: the density, in the densities' unit.
double composite_density(double vf, double fibre, double matrix) { return rule_of_mixtures_modulus(vf, fibre, matrix); }

// Fibre volume fraction from weight fractions and densities: (Wf / rho_f) / (Wf / rho_f + Wm /
// rho_m). A density, or the volume sum, at or below 0 answers 0.0.
// Returns: Vf as a fraction.
double fiber_volume_fraction(double wf, double rho_f, double wm, double rho_m) {
  if (rho_f <= 0 || rho_m <= 0) return 0.0;
  const double v = wf / rho_f;
  const double sum = v + wm / rho_m;
  if (sum <= 0) return 0.0;
  return v / sum;
}

// Transverse modulus by the inverse rule of mixtures (Reuss): 1 / (Vf / Ef + (1 - Vf) / Em). A
// modulus at or below 0, or a non-positive sum, answers 0.0.
// Returns: the transverse modulus, in the moduli's unit.
double inverse_rule_of_mixtures(double vf, double fibre, double matrix) {
  if (fibre <= 0 || matrix <= 0) return 0.0;
  const double sum = vf / fibre + (1 - vf) / matrix;
  if (sum <= 0) return 0.0;
  return 1 / sum;
}

// Laminate thickness: number of plies times ply thickness.
// Returns: the thickness, in the ply thickness's unit.
double laminate_thickness(double plies, double ply) { return plies * ply; }

// Specific stiffness: modulus over density. A density at or below 0 answers 0.0.
// Returns: E / rho (such as GPa per g/cm^3).
double specific_stiffness(double modulus, double density) { return quotient_if_positive(modulus, density, 0.0); }

// Specific strength: strength over density. A density at or below 0 answers 0.0.
// Returns: sigma / rho (such as MPa per g/cm^3).
double specific_strength(double strength, double density) { return quotient_if_positive(strength, density, 0.0); }

// Halpin-Tsai estimate of a composite property: Em (1 + xi eta Vf) / (1 - eta Vf), eta = (Ef/Em -
// 1) / (Ef/Em + xi), xi the geometry factor. A matrix value at or below 0, or a non-positive Ef/Em
// + xi or denominator, answers 0.0.
// Returns: the property, in the matrix value's unit.
//
// c (1 + xi eta vf) / (1 - eta vf), eta = (b/c - 1) / (b/c + xi).
double halpin_tsai(double vf, double fibre, double matrix, double xi) {
  if (matrix <= 0) return 0.0;
  const double r = fibre / matrix;
  const double s = r + xi;
  if (s <= 0) return 0.0;
  const double eta = (r - 1) / s;
  const double den = rt::fma(-eta, vf, 1.0);
  if (den <= 0) return 0.0;
  const double num = rt::fma(eta * xi, vf, 1.0);
  return (num * matrix) / den;
}

// Critical fibre length for full load transfer (Kelly-Tyson): sigma_f d / (2 tau), with fibre
// tensile strength, fibre diameter and interfacial shear strength. A shear strength at or below 0
// answers 0.0.
// Returns: the length, in the diameter's unit.
double critical_fiber_length(double tensile_strength, double diameter, double shear) {
  if (shear <= 0) return 0.0;
  return (tensile_strength * diameter) / (2 * shear);
}

// Shear-lag style stress transfer a (1 + b c / 2): a base stress scaled by half the product of two
// factors (such as aspect ratio and modulus ratio).
// Returns: the transferred stress, in a's unit.
double shear_lag_stress_transfer(double a, double b, double c) { return ((b * c) * 0.5 + 1) * a; }

// Charpy impact strength: absorbed energy over the specimen's cross-section below the notch. An
// area at or below 0 answers 0.0.
// Returns: the impact strength (J/m^2 for J and m^2).
double impact_energy_charpy(double energy, double area) { return quotient_if_positive(energy, area, 0.0); }

// Void content from theoretical and measured densities: (rho_t - rho_m) / rho_t, in percent. A
// theoretical density at or below 0 answers 0.0.
// Returns: the void content in percent.
double void_content(double theoretical, double measured) {
  if (theoretical <= 0) return 0.0;
  return ((theoretical - measured) / theoretical) * 100;
}

const Module& module() {
  static const Module m{"composites", {
      fn("rule_of_mixtures_modulus", &rule_of_mixtures_modulus),
      fn("composite_density", &composite_density),
      fn("fiber_volume_fraction", &fiber_volume_fraction),
      fn("inverse_rule_of_mixtures", &inverse_rule_of_mixtures),
      fn("laminate_thickness", &laminate_thickness),
      fn("specific_stiffness", &specific_stiffness),
      fn("specific_strength", &specific_strength),
      fn("halpin_tsai", &halpin_tsai),
      fn("critical_fiber_length", &critical_fiber_length),
      fn("shear_lag_stress_transfer", &shear_lag_stress_transfer),
      fn("impact_energy_charpy", &impact_energy_charpy),
      fn("void_content", &void_content),
  }};
  return m;
}

}  // namespace vorn::lib::composites
