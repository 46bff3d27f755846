// Module composites: micromechanics formulas of fibre-reinforced composites.
// Volume fractions are not limited to [0, 1]. A density, modulus or sum a
// formula needs positive is refused otherwise (a check "<= 0" holds for -0.0);
// a zero divisor elsewhere gives an unbounded value (non_finite_result).
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::composites {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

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
// rho_m). A density, or the volume sum, at or below 0 is refused.
// Returns: Vf as a fraction.
double fiber_volume_fraction(double wf, double rho_f, double wm, double rho_m) {
  require_positive("rho_f", rho_f);
  require_positive("rho_m", rho_m);
  const double v = wf / rho_f;
  const double sum = v + wm / rho_m;
  require_positive("wf / rho_f + wm / rho_m", sum);
  return v / sum;
}

// Transverse modulus by the inverse rule of mixtures (Reuss): 1 / (Vf / Ef + (1 - Vf) / Em). A
// modulus at or below 0, or a non-positive sum, is refused.
// Returns: the transverse modulus, in the moduli's unit.
double inverse_rule_of_mixtures(double vf, double fibre, double matrix) {
  require_positive("fibre modulus", fibre);
  require_positive("matrix modulus", matrix);
  const double sum = vf / fibre + (1 - vf) / matrix;
  require_positive("compliance sum Vf / Ef + (1 - Vf) / Em", sum);
  return 1 / sum;
}

// Laminate thickness: number of plies times ply thickness.
// Returns: the thickness, in the ply thickness's unit.
double laminate_thickness(double plies, double ply) { return plies * ply; }

// Specific stiffness: modulus over density. A negative density is refused and a zero one answers
// non_finite_result.
// Returns: E / rho (such as GPa per g/cm^3).
double specific_stiffness(double modulus, double density) {
  require_non_negative("density", density);
  return modulus / density;
}

// Specific strength: strength over density. A negative density is refused and a zero one answers
// non_finite_result.
// Returns: sigma / rho (such as MPa per g/cm^3).
double specific_strength(double strength, double density) {
  require_non_negative("density", density);
  return strength / density;
}

// Halpin-Tsai estimate of a composite property: Em (1 + xi eta Vf) / (1 - eta Vf), eta = (Ef/Em -
// 1) / (Ef/Em + xi), xi the geometry factor. A matrix value at or below 0, or a non-positive Ef/Em
// + xi or denominator, is refused.
// Returns: the property, in the matrix value's unit.
//
// c (1 + xi eta vf) / (1 - eta vf), eta = (b/c - 1) / (b/c + xi).
double halpin_tsai(double vf, double fibre, double matrix, double xi) {
  require_positive("matrix", matrix);
  const double r = fibre / matrix;
  const double s = r + xi;
  require_positive("fibre / matrix + xi", s);
  const double eta = (r - 1) / s;
  const double den = rt::fma(-eta, vf, 1.0);
  require_positive("denominator 1 - eta vf", den);
  const double num = rt::fma(eta * xi, vf, 1.0);
  return (num * matrix) / den;
}

// Critical fibre length for full load transfer (Kelly-Tyson): sigma_f d / (2 tau), with fibre
// tensile strength, fibre diameter and interfacial shear strength. A negative shear strength is
// refused and a zero one answers non_finite_result.
// Returns: the length, in the diameter's unit.
double critical_fiber_length(double tensile_strength, double diameter, double shear) {
  require_non_negative("shear strength", shear);
  return (tensile_strength * diameter) / (2 * shear);
}

// Shear-lag style stress transfer a (1 + b c / 2): a base stress scaled by half the product of two
// factors (such as aspect ratio and modulus ratio).
// Returns: the transferred stress, in a's unit.
double shear_lag_stress_transfer(double a, double b, double c) { return ((b * c) * 0.5 + 1) * a; }

// Charpy impact strength: absorbed energy over the specimen's cross-section below the notch. A
// negative area is refused and a zero one answers non_finite_result.
// Returns: the impact strength (J/m^2 for J and m^2).
double impact_energy_charpy(double energy, double area) {
  require_non_negative("area", area);
  return energy / area;
}

// Void content from theoretical and measured densities: (rho_t - rho_m) / rho_t, in percent. A
// theoretical density at or below 0 is refused.
// Returns: the void content in percent.
double void_content(double theoretical, double measured) {
  require_positive("theoretical density", theoretical);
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
