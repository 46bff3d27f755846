// Module agronomy: yield, nitrogen, soil, light and water calculators and the
// FAO-56 Penman-Monteith reference evapotranspiration (soil heat flux zero,
// psychrometric constant 0.0665). Guards compare the decoded values
// directly: "< 0" lets -0.0 through, "<= 0" fires for both zeros. exp is the
// C library's.
#include <cmath>

#include "core/bind.h"
#include "library/agriculture.h"
#include "core/rtmath.h"

namespace vorn::lib::agronomy {
namespace {

double positive_ratio(double num, double den) { return den <= 0 ? 0.0 : num / den; }

}  // namespace

// Potential yield as a product of three factors, (factor1 factor2) factor3 (such as radiation, use
// efficiency and harvest index); a negative first or second factor answers 0.0.
// Returns: the potential yield, in the product's units.
double crop_yield_potential(double factor1, double factor2, double factor3) {
  if (factor1 < 0 || factor2 < 0) return 0.0;
  return (factor1 * factor2) * factor3;
}

// Nitrogen uptake efficiency: N taken up over N supplied; a supply at or below 0 answers 0.0.
// Returns: the efficiency as a fraction.
double nitrogen_uptake_efficiency(double taken, double supplied) { return positive_ratio(taken, supplied); }

// Soil organic matter left after first-order decay: initial e^(-rate time). A negative rate or time
// answers the initial amount.
// Returns: the remaining amount, in initial's unit.
double soil_organic_matter_decay(double initial, double rate, double time) {
  if (rate < 0 || time < 0) return initial;
  return initial * std::exp(time * -rate);
}

// Leaf area index: leaf area over ground area; a ground area at or below 0 answers 0.0.
// Returns: the LAI (dimensionless).
double leaf_area_index(double leaf, double ground) { return positive_ratio(leaf, ground); }

// Light use efficiency: biomass produced over intercepted radiation; radiation at or below 0
// answers 0.0.
// Returns: the biomass per unit of radiation (g/MJ for g and MJ).
double light_use_efficiency(double biomass, double radiation) { return positive_ratio(biomass, radiation); }

// FAO-56 Penman-Monteith daily reference evapotranspiration with soil heat flux 0 and psychrometric
// constant 0.0665 kPa/C: net radiation rn (MJ/m^2/day), mean air temperature t (C), wind speed at 2
// m u2 (m/s) and vapour pressure deficit vpd (kPa). A non-positive denominator answers 0.0.
// Returns: ET0 in mm/day.
double evapotranspiration_penman(double rn, double t, double u2, double vpd) {
  const double s = t + 237.3;
  const double delta = ((std::exp((t * 17.27) / s) * 0.6108) * 4098) / (s * s);
  const double den = rt::fma(0.0665, rt::fma(u2, 0.34, 1.0), delta);
  if (den <= 0) return 0.0;
  const double num = rt::fma(vpd, u2 * ((900 / (t + 273)) * 0.0665), rn * (delta * 0.408));
  return num / den;
}

// Crop water stress index (canopy - lower) / (upper - lower) from the canopy temperature (or
// canopy-air difference) and the non-stressed and fully stressed baselines, clamped to [0, 1]. An
// upper baseline at or below the lower answers 0.0.
// Returns: the index, 0 unstressed to 1 fully stressed.
double crop_water_stress_index(double canopy, double lower, double upper) {
  const double d = upper - lower;
  if (d <= 0) return 0.0;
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
// input answers 0.0.
// Returns: the CEC in cmol(+)/kg.
double soil_cation_exchange(double clay, double organic) {
  if (clay < 0 || organic < 0) return 0.0;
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
