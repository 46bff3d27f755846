// Module concrete: mix-design and property formulas of concrete technology
// (strengths in MPa, humidity and air content in percent). Only the stated
// guards apply; negative inputs are not refused.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::concrete {

using formula::quotient_unless_tiny;

double water_cement_ratio(double water, double cement) { return quotient_unless_tiny(water, cement, 0.0); }

double cement_content(double water, double ratio) { return quotient_unless_tiny(water, ratio, 0.0); }

// Abrams' law: strength e^(-decay ratio).
double compressive_strength_abrams(double strength, double decay, double ratio) {
  return rt::exp((-decay) * ratio) * strength;
}

double aggregate_volume(double total, double cement, double water, double air_percent) {
  return ((total - cement) - water) - (total * air_percent) / 100;
}

double slump_estimate(double ratio) { return rt::max(0.0, (ratio - 0.3) * 300); }

double maturity_nurse_saul(double interval, double temperature, double datum) {
  const double d = temperature - datum;
  if (d < 0) return 0.0;
  return d * interval;
}

double modulus_of_elasticity(double strength) {
  if (strength <= 0) return 0.0;
  return std::sqrt(strength) * 4700;
}

double splitting_tensile_strength(double strength) {
  if (strength <= 0) return 0.0;
  return std::sqrt(strength) * 0.56;
}

double drying_shrinkage_estimate(double ratio, double humidity) {
  return ((ratio - 0.2) * 0.001) * (1 - humidity / 100);
}

double carbonation_depth(double coefficient, double time) {
  if (time <= 0) return 0.0;
  return std::sqrt(time) * coefficient;
}

double rebar_development_length(double diameter, double yield, double strength) {
  if (strength <= 0) return 0.0;
  return (diameter * yield) / (std::sqrt(strength) * 2.24);
}

double concrete_density_estimate(double mass1, double mass2, double mass3, double air_percent) {
  return ((mass1 + mass2) + mass3) * (1 - air_percent / 100);
}

const Module& module() {
  static const Module m{"concrete", {
      fn("water_cement_ratio", &water_cement_ratio),
      fn("compressive_strength_abrams", &compressive_strength_abrams),
      fn("cement_content", &cement_content),
      fn("aggregate_volume", &aggregate_volume),
      fn("slump_estimate", &slump_estimate),
      fn("maturity_nurse_saul", &maturity_nurse_saul),
      fn("modulus_of_elasticity", &modulus_of_elasticity),
      fn("splitting_tensile_strength", &splitting_tensile_strength),
      fn("drying_shrinkage_estimate", &drying_shrinkage_estimate),
      fn("carbonation_depth", &carbonation_depth),
      fn("rebar_development_length", &rebar_development_length),
      fn("concrete_density_estimate", &concrete_density_estimate),
  }};
  return m;
}

}  // namespace vorn::lib::concrete
