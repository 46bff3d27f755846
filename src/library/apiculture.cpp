// Module apiculture: yields, colony and brood measures, mites, syrup and
// feed, foraging area, pollination value and hive density. No guards: a
// zero divisor ends in non_finite_result.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::apiculture {

// Honey harvest per hive: total honey over the number of hives; zero hives is refused.
// Returns: the yield per hive, in the honey's unit (kg).
double honey_yield_per_hive(double honey, double hives) { return honey / hives; }

// Colony size estimate: frames covered times bees per frame.
// Returns: the estimated number of bees.
double colony_strength_estimate(double frames, double bees) { return bees * frames; }

// Varroa infestation rate: mites counted over bees sampled, in percent (mites per 100 bees); zero
// bees is refused.
// Returns: the rate in percent.
double varroa_infestation_rate(double mites, double bees) { return (mites / bees) * 100; }

// Sugar fraction of a syrup by weight: sugar / (sugar + water); a zero total is refused.
// Returns: the fraction (0.5 for 1:1 syrup).
double sugar_syrup_ratio(double sugar, double water) { return sugar / (sugar + water); }

// Area within a foraging radius: pi r^2.
// Returns: the area, in the square of the radius's unit.
double foraging_range_area(double radius) { return radius * (radius * 3.141592653589793); }

// Honey made from an amount of nectar at the fixed ratio of 4 parts nectar to 1 of honey.
// Returns: the honey amount (a quarter of the nectar), in its unit.
double nectar_to_honey_ratio(double nectar) { return nectar * 0.25; }

// Brood viability: viable cells over cells counted, in percent; zero counted is refused.
// Returns: the viability in percent.
double brood_viability(double viable, double counted) { return (viable / counted) * 100; }

// Feed to give before winter: consumption over the periods (periods * use) plus a reserve of 15
// that must remain, less the current stores; negative when the stores suffice.
// Returns: the feed needed, in the stores' unit (kg).
//
// periods * use - (stores - 15) as one fused multiply-subtract.
double winter_feed_requirement(double stores, double use, double periods) {
  return rt::fma(periods, use, -(stores - 15));
}

// Passes a queen's laying rate through unchanged.
// Returns: the rate given (eggs per day).
double queen_laying_rate(double rate) { return rate; }

// Value of pollination services: crop value times the share attributable to bees, the share in
// percent (a share outside 0 to 100 is refused).
// Returns: the attributable value, in the crop value's currency.
double pollination_value(double value, double share) {
  if (!(share >= 0 && share <= 100)) fail("share = " + num::format_float64(share) + " is outside 0 to 100 percent");
  return (value * share) / 100;
}

// Hive density: hives over the area in hectares; zero area is refused.
// Returns: hives per hectare.
double hive_density_per_hectare(double hives, double area) { return hives / area; }

// Winter survival: colonies alive in spring over colonies going into winter, in percent; zero
// colonies before is refused.
// Returns: the survival in percent.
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
