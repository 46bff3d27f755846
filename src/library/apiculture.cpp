// Module apiculture: yields, colony and brood measures, mites, syrup and
// feed, foraging area, pollination value and hive density. No guards: a
// zero divisor ends in non_finite_result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::apiculture {

double honey_yield_per_hive(double honey, double hives) { return honey / hives; }

double colony_strength_estimate(double frames, double bees) { return bees * frames; }

double varroa_infestation_rate(double mites, double bees) { return (mites / bees) * 100; }

double sugar_syrup_ratio(double sugar, double water) { return sugar / (sugar + water); }

double foraging_range_area(double radius) { return radius * (radius * 3.141592653589793); }

double nectar_to_honey_ratio(double nectar) { return nectar * 0.25; }

double brood_viability(double viable, double counted) { return (viable / counted) * 100; }

// Consumption over the periods plus a reserve of 15 that must remain, less the
// stores: periods * use - (stores - 15) as one fused multiply-subtract.
double winter_feed_requirement(double stores, double use, double periods) {
  return rt::fma(periods, use, -(stores - 15));
}

double queen_laying_rate(double rate) { return rate; }

double pollination_value(double value, double share) { return (value * share) / 100; }

double hive_density_per_hectare(double hives, double area) { return hives / area; }

double overwintering_survival_rate(double alive, double before) { return (alive / before) * 100; }

const Module& module() {
  static const Module m{"apiculture", {
      fn("honey_yield_per_hive", &honey_yield_per_hive),
      fn("colony_strength_estimate", &colony_strength_estimate),
      fn("varroa_infestation_rate", &varroa_infestation_rate),
      fn("sugar_syrup_ratio", &sugar_syrup_ratio),
      fn("foraging_range_area", &foraging_range_area),
      fn("nectar_to_honey_ratio", &nectar_to_honey_ratio),
      fn("brood_viability", &brood_viability),
      fn("winter_feed_requirement", &winter_feed_requirement),
      fn("queen_laying_rate", &queen_laying_rate),
      fn("pollination_value", &pollination_value),
      fn("hive_density_per_hectare", &hive_density_per_hectare),
      fn("overwintering_survival_rate", &overwintering_survival_rate),
  }};
  return m;
}

}  // namespace vorn::lib::apiculture
