// Module ceramics: Weibull statistics, thermal shock, density, porosity and
// toughness calculators. Every divisor, however small, is divided by: a zero
// one gives an unbounded value (non_finite_result), and a percentage of a
// zero reference is refused. exp, ln and the fractional powers are the C
// library's.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::ceramics {

using argument_checks::percent_over_nonzero;

// Weibull probability of failure at a stress: 1 - exp(-(stress / s0)^m), s0 the characteristic
// strength and m the Weibull modulus. A negative stress lies below the distribution and answers
// 0.0; an s0 at or below 0 is refused.
// Returns: the failure probability in [0, 1].
//
// 1 - exp(-(s / s0)^m), the power as exp(m ln(s / s0)).
double weibull_failure_probability(double stress, double characteristic, double modulus) {
  if (characteristic <= 0)
    fail("characteristic strength must be positive, got " + num::format_float64(characteristic));
  const double r = stress / characteristic;
  if (r < 0) return 0.0;
  return 1 - std::exp(-std::exp(modulus * std::log(r)));
}

// Rough Weibull characteristic strength as 1.1 times the mean strength; the modulus is read but
// unused.
// Returns: the characteristic strength, in the mean's unit.
//
// The modulus is decoded but does not enter the result.
double weibull_characteristic_strength(double mean, [[maybe_unused]] double modulus) { return mean * 1.1; }

// First thermal shock resistance parameter R = sigma (1 - nu) / (E alpha): strength, Young's
// modulus, expansion coefficient and Poisson's ratio. A Poisson's ratio outside [-1, 0.5] (no
// isotropic material) is refused; a zero product E alpha answers non_finite_result.
// Returns: R, the tolerable temperature jump (K for consistent units).
double thermal_shock_resistance(double strength, double youngs, double expansion, double poisson) {
  if (!(poisson >= -1 && poisson <= 0.5))
    fail("poisson = " + num::format_float64(poisson) + " is outside [-1, 0.5]");
  return ((1 - poisson) * strength) / (expansion * youngs);
}

// Young's modulus of a porous body by the exponential rule E0 e^(-b P), porosity P as a fraction
// and b the material constant.
// Returns: the modulus, in the dense modulus's unit.
double youngs_modulus_porosity(double dense, double porosity, double constant) {
  return std::exp(-constant * porosity) * dense;
}

// Linear sintering shrinkage (green - sintered) / green, in percent. A zero green size is refused.
// Returns: the shrinkage in percent.
double sintering_shrinkage(double green, double sintered) {
  return percent_over_nonzero("green size", green - sintered, green);
}

// Bulk density by Archimedes' method: dry mass * liquid density / (saturated mass - suspended
// mass). Equal masses answer non_finite_result.
// Returns: the bulk density, in the liquid density's unit.
double density_from_archimedes(double dry, double saturated, double suspended, double liquid) {
  return (liquid * dry) / (saturated - suspended);
}

// Relative density: measured over theoretical density, in percent. A zero theoretical density is
// refused.
// Returns: the relative density in percent.
double relative_density(double measured, double theoretical) {
  return percent_over_nonzero("theoretical density", measured, theoretical);
}

// Total porosity from densities: (1 - measured / theoretical), in percent. A zero theoretical
// density is refused.
// Returns: the porosity in percent.
double porosity_from_density(double measured, double theoretical) {
  if (theoretical == 0) fail("theoretical density must not be zero");
  return (1 - measured / theoretical) * 100;
}

// Fracture toughness from a Vickers indentation crack: K_IC = A sqrt(E / H) P / c^1.5, with
// hardness H, crack length c, load P, calibration constant A and Young's modulus E in consistent
// units. A negative crack length is refused; a zero hardness or crack length answers
// non_finite_result, as does a negative E / H (no real root).
// Returns: the toughness (MPa m^0.5 for consistent SI-based units).
double fracture_toughness_indentation(double hardness, double crack, double load, double constant, double youngs) {
  if (crack < 0) fail("crack length must not be negative, got " + num::format_float64(crack));
  const double root = std::pow(youngs / hardness, 0.5);
  const double denominator = std::pow(crack, 1.5);
  return ((constant * root) * load) / denominator;
}

// Dielectric constant of a two-phase mixture by the linear rule of mixtures f1 e1 + f2 e2 (volume
// fractions f).
// Returns: the effective dielectric constant.
double dielectric_constant_mixture(double e1, double f1, double e2, double f2) { return rt::fma(f1, e1, f2 * e2); }

// Linear coefficient of thermal expansion: length change / (original length * temperature change).
// A zero denominator answers non_finite_result.
// Returns: alpha, per degree of delta_t's unit.
double coefficient_of_thermal_expansion(double change, double length, double delta_t) {
  return change / (delta_t * length);
}

// Glass transition temperature by the two-thirds rule, Tg = 2/3 Tm, the melting temperature in
// kelvin.
// Returns: Tg, in the melting temperature's unit.
double glass_transition_estimate(double melting) { return melting * 0.6666666666666666; }

const Module& module() {
  static const Module m{"ceramics", {
      fn("weibull_failure_probability", &weibull_failure_probability),
      fn("weibull_characteristic_strength", &weibull_characteristic_strength),
      fn("thermal_shock_resistance", &thermal_shock_resistance),
      fn("youngs_modulus_porosity", &youngs_modulus_porosity),
      fn("sintering_shrinkage", &sintering_shrinkage),
      fn("density_from_archimedes", &density_from_archimedes),
      fn("relative_density", &relative_density),
      fn("porosity_from_density", &porosity_from_density),
      fn("fracture_toughness_indentation", &fracture_toughness_indentation),
      fn("dielectric_constant_mixture", &dielectric_constant_mixture),
      fn("coefficient_of_thermal_expansion", &coefficient_of_thermal_expansion),
      fn("glass_transition_estimate", &glass_transition_estimate),
  }};
  return m;
}

}  // namespace vorn::lib::ceramics
