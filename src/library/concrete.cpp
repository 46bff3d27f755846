// Module concrete: mix-design and property formulas of concrete technology
// (strengths in MPa, humidity and air content in percent). A negative strength
// or time under a square root is refused; a zero divisor gives an unbounded
// value (non_finite_result). Other negative inputs are not refused.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::concrete {

using argument_checks::require_non_negative;

// Water-cement ratio of a mix: water mass over cement mass (same units). A zero cement mass answers
// non_finite_result.
// Returns: the ratio water / cement (dimensionless).
double water_cement_ratio(double water, double cement) { return water / cement; }

// Cement needed for a water content at a target water-cement ratio: water / ratio. A zero ratio
// answers non_finite_result.
// Returns: the cement content, in the water's units (e.g. kg per m^3).
double cement_content(double water, double ratio) { return water / ratio; }

// Abrams' law: strength * e^(-decay * ratio), with strength the empirical constant (MPa), decay the
// law's decay constant and ratio the water-cement ratio. Negative inputs are not refused.
// Returns: the predicted compressive strength, in the units of strength (MPa).
double compressive_strength_abrams(double strength, double decay, double ratio) {
  return rt::exp((-decay) * ratio) * strength;
}

// Volume left for aggregate in a mix: total - cement - water - total * air_percent / 100, all
// volumes in one unit. Not clamped: too much paste gives a negative answer.
// Returns: the aggregate volume, in the volumes' unit.
double aggregate_volume(double total, double cement, double water, double air_percent) {
  return ((total - cement) - water) - (total * air_percent) / 100;
}

// Rough slump from the water-cement ratio: max(0, (ratio - 0.3) * 300), so ratios at or below 0.3
// give 0.
// Returns: the estimated slump (in mm on the usual reading of the formula).
double slump_estimate(double ratio) { return rt::max(0.0, (ratio - 0.3) * 300); }

// Nurse-Saul maturity for one interval: (temperature - datum) * interval, with the mean concrete
// temperature and the datum temperature in degrees C. A temperature below the datum answers 0.0.
// Returns: the maturity (temperature-time factor), in degree C times the interval's time unit.
double maturity_nurse_saul(double interval, double temperature, double datum) {
  const double d = temperature - datum;
  if (d < 0) return 0.0;
  return d * interval;
}

// Elastic modulus from compressive strength by the ACI form 4700 * sqrt(strength), strength in MPa.
// A strength of 0 answers 0.0; a negative one is refused.
// Returns: the modulus of elasticity in MPa.
double modulus_of_elasticity(double strength) {
  require_non_negative("strength", strength);
  return std::sqrt(strength) * 4700;
}

// Splitting tensile strength from compressive strength: 0.56 * sqrt(strength), strength in MPa. A
// strength of 0 answers 0.0; a negative one is refused.
// Returns: the splitting tensile strength in MPa.
double splitting_tensile_strength(double strength) {
  require_non_negative("strength", strength);
  return std::sqrt(strength) * 0.56;
}

// Rough drying shrinkage strain: (ratio - 0.2) * 0.001 * (1 - humidity / 100), from the
// water-cement ratio and the relative humidity in percent. A ratio below 0.2 gives a negative
// value, which is returned as is.
// Returns: the shrinkage strain (dimensionless).
double drying_shrinkage_estimate(double ratio, double humidity) {
  return ((ratio - 0.2) * 0.001) * (1 - humidity / 100);
}

// Carbonation depth by the square-root-of-time law: coefficient * sqrt(time). A time of 0 answers
// 0.0; a negative one is refused.
// Returns: the carbonation depth, in the coefficient's length unit (e.g. mm when the coefficient is
// mm per sqrt(year)).
double carbonation_depth(double coefficient, double time) {
  require_non_negative("time", time);
  if (time == 0) return 0.0;
  return std::sqrt(time) * coefficient;
}

// Tension development length of a reinforcing bar: diameter * yield / (2.24 * sqrt(strength)), with
// the bar diameter (mm), the steel yield strength (MPa) and the concrete compressive strength
// (MPa). A negative strength is refused and a zero one answers non_finite_result.
// Returns: the development length, in the diameter's unit (mm).
double rebar_development_length(double diameter, double yield, double strength) {
  require_non_negative("strength", strength);
  return (diameter * yield) / (std::sqrt(strength) * 2.24);
}

// Fresh density of a mix: the sum of the three constituents' masses per unit volume times (1 -
// air_percent / 100).
// Returns: the density, in the masses' units (e.g. kg per m^3).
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
