// Module agronomy: yield, nitrogen, soil, light and water calculators and the
// FAO-56 Penman-Monteith reference evapotranspiration (soil heat flux zero,
// psychrometric constant 0.0665). Checks compare the decoded values
// directly: "< 0" lets -0.0 through. A negative amount is refused, a zero
// divisor gives non_finite_result. exp is the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "library/agriculture.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::agronomy {

using argument_checks::require_non_negative;

// Potential yield as a product of three factors, (factor1 factor2) factor3 (such as radiation, use
// efficiency and harvest index); a negative first or second factor is refused.
// Returns: the potential yield, in the product's units.
double crop_yield_potential(double factor1, double factor2, double factor3) {
  require_non_negative("factor1", factor1);
  require_non_negative("factor2", factor2);
  return (factor1 * factor2) * factor3;
}

// Nitrogen uptake efficiency: N taken up over N supplied; a supply at or below 0 is refused.
// Returns: the efficiency as a fraction.
double nitrogen_uptake_efficiency(double taken, double supplied) {
  if (supplied <= 0) fail("nitrogen supplied must be positive, got " + num::format_float64(supplied));
  return taken / supplied;
}

// Soil organic matter left after first-order decay: initial e^(-rate time). A negative rate or time
// is refused.
// Returns: the remaining amount, in initial's unit.
double soil_organic_matter_decay(double initial, double rate, double time) {
  require_non_negative("rate", rate);
  require_non_negative("time", time);
  return initial * std::exp(time * -rate);
}

// Leaf area index: leaf area over ground area; a negative ground area is refused and a zero one
// answers non_finite_result.
// Returns: the LAI (dimensionless).
double leaf_area_index(double leaf, double ground) {
  require_non_negative("ground area", ground);
  return leaf / ground;
}

// Light use efficiency: biomass produced over intercepted radiation; negative radiation is refused
// and zero radiation answers non_finite_result.
// Returns: the biomass per unit of radiation (g/MJ for g and MJ).
double light_use_efficiency(double biomass, double radiation) {
  require_non_negative("radiation", radiation);
  return biomass / radiation;
}

// FAO-56 Penman-Monteith daily reference evapotranspiration with soil heat flux 0 and psychrometric
// constant 0.0665 kPa/C: net radiation rn (MJ/m^2/day), mean air temperature t (C), wind speed at 2
// m u2 (m/s) and vapour pressure deficit vpd (kPa). A non-positive denominator (a negative wind
// speed) is refused.
// Returns: ET0 in mm/day.
double evapotranspiration_penman(double rn, double t, double u2, double vpd) {
  const double s = t + 237.3;
  const double delta = ((std::exp((t * 17.27) / s) * 0.6108) * 4098) / (s * s);
  const double den = rt::fma(0.0665, rt::fma(u2, 0.34, 1.0), delta);
  if (den <= 0)
    fail("the denominator delta + 0.0665 (1 + 0.34 u2) must be positive; wind speed u2 is " +
         num::format_float64(u2));
  const double num = rt::fma(vpd, u2 * ((900 / (t + 273)) * 0.0665), rn * (delta * 0.408));
  return num / den;
}

// Crop water stress index (canopy - lower) / (upper - lower) from the canopy temperature (or
// canopy-air difference) and the non-stressed and fully stressed baselines, clamped to [0, 1]. An
// upper baseline at or below the lower is refused.
// Returns: the index, 0 unstressed to 1 fully stressed.
double crop_water_stress_index(double canopy, double lower, double upper) {
  const double d = upper - lower;
  if (d <= 0)
    fail("upper baseline must be above the lower, got " + num::format_float64(upper) + " and " +
         num::format_float64(lower));
  const double u = (canopy - lower) / d;
  if (u < 0) return 0.0;
  if (u > 1) return 1.0;
  return u;
}

// Net irrigation requirement: demand - effective rain - other supply, floored at 0.
// Returns: the water to apply, in the inputs' unit (mm).
double irrigation_requirement(double demand, double rain, double other) {
  const double d = (demand - rain) - other;
  return d > 0 ? d : 0.0;
}

// Estimated cation exchange capacity 0.7 clay + 3.5 organic matter (both in percent). A negative
// input is refused.
// Returns: the CEC in cmol(+)/kg.
double soil_cation_exchange(double clay, double organic) {
  require_non_negative("clay", clay);
  require_non_negative("organic matter", organic);
  return rt::fma(organic, 3.5, clay * 0.7);
}

const Module& module() {
  static const Module m{"agronomy", {
      fn("crop_yield_potential", &crop_yield_potential),
      fn("nitrogen_uptake_efficiency", &nitrogen_uptake_efficiency),
      fn("soil_organic_matter_decay", &soil_organic_matter_decay),
      fn("leaf_area_index", &leaf_area_index),
      fn("light_use_efficiency", &light_use_efficiency),
      fn("evapotranspiration_penman", &evapotranspiration_penman),
      fn("crop_water_stress_index", &crop_water_stress_index),
      fn("irrigation_requirement", &irrigation_requirement),
      fn("soil_cation_exchange", &soil_cation_exchange),
      fn("growing_degree_days", &agriculture::growing_degree_days),
  }};
  return m;
}

}  // namespace vorn::lib::agronomy
