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

double crop_yield_potential(double factor1, double factor2, double factor3) {
  if (factor1 < 0 || factor2 < 0) return 0.0;
  return (factor1 * factor2) * factor3;
}

double nitrogen_uptake_efficiency(double taken, double supplied) { return positive_ratio(taken, supplied); }

double soil_organic_matter_decay(double initial, double rate, double time) {
  if (rate < 0 || time < 0) return initial;
  return initial * std::exp(time * -rate);
}

double leaf_area_index(double leaf, double ground) { return positive_ratio(leaf, ground); }

double light_use_efficiency(double biomass, double radiation) { return positive_ratio(biomass, radiation); }

double evapotranspiration_penman(double rn, double t, double u2, double vpd) {
  const double s = t + 237.3;
  const double delta = ((std::exp((t * 17.27) / s) * 0.6108) * 4098) / (s * s);
  const double den = rt::fma(0.0665, rt::fma(u2, 0.34, 1.0), delta);
  if (den <= 0) return 0.0;
  const double num = rt::fma(vpd, u2 * ((900 / (t + 273)) * 0.0665), rn * (delta * 0.408));
  return num / den;
}

double crop_water_stress_index(double canopy, double lower, double upper) {
  const double d = upper - lower;
  if (d <= 0) return 0.0;
  const double u = (canopy - lower) / d;
  if (u < 0) return 0.0;
  if (u > 1) return 1.0;
  return u;
}

double irrigation_requirement(double demand, double rain, double other) {
  const double d = (demand - rain) - other;
  return d > 0 ? d : 0.0;
}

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
