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

double growing_degree_days(double t1, double t2, double base) {
  const double d = ((t1 + t2) * 0.5) - base;
  return d > 0 ? d : 0.0;
}

double crop_water_need(double et, double kc) { return et * kc; }

double irrigation_efficiency(double applied, double used) { return unless_zero(used, applied); }

double fertilizer_rate(double factor1, double factor2, double deducted, double divisor) {
  return divisor == 0 ? 0.0 : rt::fma(factor1, factor2, -deducted) / divisor;
}

double seed_rate(double target, double factor1, double factor2) { return unless_zero(target, factor1 * factor2); }

double harvest_index(double yield, double biomass) { return unless_zero(yield, biomass); }

double yield_per_hectare(double yield, double area) { return unless_zero(yield, area); }

double soil_ph_lime_requirement(double ph, double target, double per_unit) { return (target - ph) * per_unit; }

double water_use_efficiency(double yield, double water) { return unless_zero(yield, water); }

double photosynthetically_active_radiation(double radiation) { return radiation * 0.48; }

double leaf_area_index(double leaf, double ground) { return unless_zero(leaf, ground); }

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
