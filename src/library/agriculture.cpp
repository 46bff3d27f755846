// Module agriculture: degree days, water, fertiliser, seed and yield
// calculators. Every divisor, however small, is divided by: a zero one gives
// an unbounded value (non_finite_result), and a fraction of a zero whole is
// refused.
#include "library/agriculture.h"

#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"

namespace vorn::lib::agriculture {

// Growing degree days of one day by the simple average method: (t_max + t_min) / 2 - base, floored
// at 0 (no upper cutoff).
// Returns: the degree days for the day, in the temperatures' unit.
double growing_degree_days(double t1, double t2, double base) {
  const double d = ((t1 + t2) * 0.5) - base;
  return d > 0 ? d : 0.0;
}

// Crop water need ETc = ET0 * Kc from the reference evapotranspiration and the crop coefficient.
// Returns: the crop evapotranspiration, in ET0's unit (mm/day).
double crop_water_need(double et, double kc) { return et * kc; }

// Irrigation efficiency: water used by the crop over water applied; zero applied is refused.
// Returns: the efficiency as a fraction.
double irrigation_efficiency(double applied, double used) {
  if (applied == 0) fail("water applied must not be zero");
  return used / applied;
}

// Fertiliser rate: (factor1 factor2 - deducted) / divisor, such as crop need per unit yield times
// target yield, less what the soil supplies, over the nutrient fraction of the product. A zero
// divisor answers non_finite_result.
// Returns: the product rate (kg/ha for kg inputs).
double fertilizer_rate(double factor1, double factor2, double deducted, double divisor) {
  return rt::fma(factor1, factor2, -deducted) / divisor;
}

// Seed rate: target plant population / (factor1 factor2), such as germination times field
// establishment. A zero product answers non_finite_result.
// Returns: the seeds to sow, in the target's unit.
double seed_rate(double target, double factor1, double factor2) { return target / (factor1 * factor2); }

// Harvest index: economic yield over total above-ground biomass; zero biomass is refused.
// Returns: the index as a fraction.
double harvest_index(double yield, double biomass) {
  if (biomass == 0) fail("biomass must not be zero");
  return yield / biomass;
}

// Yield per unit area: yield over area; zero area answers non_finite_result.
// Returns: the yield per area (kg/ha for kg and ha).
double yield_per_hectare(double yield, double area) { return yield / area; }

// Lime needed to raise the soil pH to the target: (target - ph) * amount per pH unit (negative when
// the soil is already above the target).
// Returns: the lime amount, in per_unit's unit.
double soil_ph_lime_requirement(double ph, double target, double per_unit) { return (target - ph) * per_unit; }

// Water use efficiency: yield over water used; zero water answers non_finite_result.
// Returns: the yield per unit of water.
double water_use_efficiency(double yield, double water) { return yield / water; }

// Photosynthetically active radiation as 48% of incoming solar radiation.
// Returns: PAR, in the radiation's unit.
double photosynthetically_active_radiation(double radiation) { return radiation * 0.48; }

// Leaf area index: one-sided leaf area over ground area; zero ground answers non_finite_result.
// Returns: the LAI (dimensionless).
double leaf_area_index(double leaf, double ground) { return leaf / ground; }

// Nitrogen use efficiency: yield over nitrogen applied; zero applied answers non_finite_result.
// Returns: the yield per unit of nitrogen.
double nitrogen_use_efficiency(double yield, double applied) { return yield / applied; }

const Module& module() {
  static const Module m{"agriculture", {
      fn("growing_degree_days", &growing_degree_days),
      fn("crop_water_need", &crop_water_need),
      fn("irrigation_efficiency", &irrigation_efficiency),
      fn("fertilizer_rate", &fertilizer_rate),
      fn("seed_rate", &seed_rate),
      fn("harvest_index", &harvest_index),
      fn("yield_per_hectare", &yield_per_hectare),
      fn("soil_ph_lime_requirement", &soil_ph_lime_requirement),
      fn("water_use_efficiency", &water_use_efficiency),
      fn("photosynthetically_active_radiation", &photosynthetically_active_radiation),
      fn("leaf_area_index", &leaf_area_index),
      fn("nitrogen_use_efficiency", &nitrogen_use_efficiency),
  }};
  return m;
}

}  // namespace vorn::lib::agriculture
