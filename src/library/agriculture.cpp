// Module agriculture: degree days, water, fertiliser, seed and yield
// calculators. Guards compare the divisor with 0 exactly: both zeros fire,
// any other divisor, however small, is divided by.
#include "library/agriculture.h"

#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::agriculture {
namespace {

double unless_zero(double num, double den) { return den == 0 ? 0.0 : num / den; }

}  // namespace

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

// Irrigation efficiency: water used by the crop over water applied; zero applied answers 0.0.
// Returns: the efficiency as a fraction.
double irrigation_efficiency(double applied, double used) { return unless_zero(used, applied); }

// Fertiliser rate: (factor1 factor2 - deducted) / divisor, such as crop need per unit yield times
// target yield, less what the soil supplies, over the nutrient fraction of the product. A zero
// divisor answers 0.0.
// Returns: the product rate (kg/ha for kg inputs).
double fertilizer_rate(double factor1, double factor2, double deducted, double divisor) {
  return divisor == 0 ? 0.0 : rt::fma(factor1, factor2, -deducted) / divisor;
}

// Seed rate: target plant population / (factor1 factor2), such as germination times field
// establishment. A zero product answers 0.0.
// Returns: the seeds to sow, in the target's unit.
double seed_rate(double target, double factor1, double factor2) { return unless_zero(target, factor1 * factor2); }

// Harvest index: economic yield over total above-ground biomass; zero biomass answers 0.0.
// Returns: the index as a fraction.
double harvest_index(double yield, double biomass) { return unless_zero(yield, biomass); }

// Yield per unit area: yield over area; zero area answers 0.0.
// Returns: the yield per area (kg/ha for kg and ha).
double yield_per_hectare(double yield, double area) { return unless_zero(yield, area); }

// Lime needed to raise the soil pH to the target: (target - ph) * amount per pH unit (negative when
// the soil is already above the target).
// Returns: the lime amount, in per_unit's unit.
double soil_ph_lime_requirement(double ph, double target, double per_unit) { return (target - ph) * per_unit; }

// Water use efficiency: yield over water used; zero water answers 0.0.
// Returns: the yield per unit of water.
double water_use_efficiency(double yield, double water) { return unless_zero(yield, water); }

// Photosynthetically active radiation as 48% of incoming solar radiation.
// Returns: PAR, in the radiation's unit.
double photosynthetically_active_radiation(double radiation) { return radiation * 0.48; }

// Leaf area index: one-sided leaf area over ground area; zero ground answers 0.0.
// Returns: the LAI (dimensionless).
double leaf_area_index(double leaf, double ground) { return unless_zero(leaf, ground); }

// Nitrogen use efficiency: yield over nitrogen applied; zero applied answers 0.0.
// Returns: the yield per unit of nitrogen.
double nitrogen_use_efficiency(double yield, double applied) { return unless_zero(yield, applied); }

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
