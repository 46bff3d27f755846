// Module ceramics: Weibull statistics, thermal shock, density, porosity and
// toughness calculators. Divisions by an argument (or a product of two)
// answer 0 when the divisor's magnitude is below 1e-30. exp, ln and the
// fractional powers are the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::ceramics {

using formula::quotient_unless_tiny;
using formula::tiny_divisor;

// 1 - exp(-(s / s0)^m), the power as exp(m ln(s / s0)).
double weibull_failure_probability(double stress, double characteristic, double modulus) {
  if (tiny_divisor(characteristic)) return 0.0;
  const double r = stress / characteristic;
  if (r < 0) return 0.0;
  return 1 - std::exp(-std::exp(modulus * std::log(r)));
}

// The modulus is decoded but does not enter the result.
double weibull_characteristic_strength(double mean, [[maybe_unused]] double modulus) { return mean * 1.1; }

double thermal_shock_resistance(double strength, double youngs, double expansion, double poisson) {
  return quotient_unless_tiny((1 - poisson) * strength, expansion * youngs, 0.0);
}

double youngs_modulus_porosity(double dense, double porosity, double constant) {
  return std::exp(-constant * porosity) * dense;
}

double sintering_shrinkage(double green, double sintered) {
  return tiny_divisor(green) ? 0.0 : ((green - sintered) / green) * 100;
}

double density_from_archimedes(double dry, double saturated, double suspended, double liquid) {
  return quotient_unless_tiny(liquid * dry, saturated - suspended, 0.0);
}

double relative_density(double measured, double theoretical) {
  return tiny_divisor(theoretical) ? 0.0 : (measured / theoretical) * 100;
}

double porosity_from_density(double measured, double theoretical) {
  return tiny_divisor(theoretical) ? 0.0 : (1 - measured / theoretical) * 100;
}

// A negative modulus-to-hardness ratio has no real root: non-finite.
double fracture_toughness_indentation(double hardness, double crack, double load, double constant, double youngs) {
  if (tiny_divisor(hardness) || crack <= 0) return 0.0;
  const double root = std::pow(youngs / hardness, 0.5);
  const double denominator = std::pow(crack, 1.5);
  if (tiny_divisor(denominator)) return 0.0;
  return ((constant * root) * load) / denominator;
}

double dielectric_constant_mixture(double e1, double f1, double e2, double f2) { return rt::fma(f1, e1, f2 * e2); }

double coefficient_of_thermal_expansion(double change, double length, double delta_t) {
  return quotient_unless_tiny(change, delta_t * length, 0.0);
}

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
