// Module brewing: gravity, alcohol, bitterness, mash and colour calculators.
// Formulas run in the written order with std::fma at the fused steps; exp
// and ln are the C library's. A zero divisor gives an unbounded value
// (non_finite_result); an attenuation of a gravity of 1 (no extract) and a
// negative colour are refused.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::brewing {

// Degrees Plato of a specific gravity by the linear rule of thumb (SG - 1) * 1000 / 4.
// Returns: the extract in degrees Plato.
double original_gravity_to_plato(double sg) { return ((sg - 1) * 1000) * 0.25; }

// Specific gravity of an extract in degrees Plato by the linear rule of thumb 1 + 4 P / 1000 (the
// inverse of `brewing.original_gravity_to_plato`).
// Returns: the specific gravity.
double plato_to_gravity(double plato) { return (plato * 4) / 1000 + 1; }

// Alcohol by volume from original and final gravity by the simple formula (OG - FG) * 131.25.
// Returns: ABV in percent.
double abv_from_og_fg(double og, double fg) { return (og - fg) * 131.25; }

// Apparent attenuation (OG - FG) / (OG - 1), in percent. An OG of exactly 1 (no extract to
// attenuate) is refused.
// Returns: the attenuation in percent.
double apparent_attenuation(double og, double fg) {
  const double excess = og - 1;
  if (excess == 0) fail("original gravity og must not be 1");
  return ((og - fg) / excess) * 100;
}

// Real attenuation estimated from the apparent one: apparent * 0.8192.
// Returns: the real attenuation, in the apparent attenuation's unit (percent).
double real_attenuation(double apparent) { return apparent * 0.8192; }

// Bitterness by Tinseth: utilisation * alpha acids (as a fraction) * hop mass (oz) * 7490 / volume
// (US gallons). A volume of 0 answers non_finite_result.
// Returns: the bitterness in IBU.
double ibu_tinseth(double utilization, double alpha, double mass, double volume) {
  return (((utilization * alpha) * mass) * 7490) / volume;
}

// Tinseth hop utilisation: the bigness factor 1.65 * 0.000125^(G - 1) times the boil-time factor (1
// - e^(-0.04 t)) / 4.15, wort gravity G and boil time t in minutes.
// Returns: the utilisation as a fraction.
//
// Bigness factor 1.65 * 0.000125^(G - 1) written with its natural exponent.
double utilization_tinseth(double gravity, double minutes) {
  return (1.65 * std::exp(-8.987196820662199 * (gravity - 1))) * ((1 - std::exp(-0.04 * minutes)) / 4.15);
}

// Mash water: grain mass times the water-to-grain ratio.
// Returns: the water amount, in the ratio's unit (such as litres for kg and L/kg).
double mash_water_volume(double grain, double ratio) { return grain * ratio; }

// Strike water temperature by Palmer's formula T_target + (0.2 / r) (T_target - T_grain), r the
// water-to-grain ratio in quarts per pound, temperatures in degrees F. A ratio of 0 (no water)
// answers non_finite_result.
// Returns: the strike temperature, in the inputs' unit.
double strike_water_temp(double target, double grain_temp, double ratio) {
  return rt::fma(0.2 / ratio, target - grain_temp, target);
}

// Beer colour by Morey's equation 1.4922 MCU^0.6859 from malt colour units. An MCU of 0 answers
// 0.0; a negative one is refused.
// Returns: the colour in SRM.
double color_srm_from_mcu(double mcu) {
  if (mcu < 0) fail("mcu must not be negative, got " + num::format_float64(mcu));
  return mcu == 0 ? 0.0 : 1.4922 * std::exp(0.6859 * std::log(mcu));
}

// Calories in a 12 oz serving from original and final gravity (the ASBC-style alcohol and
// real-extract terms scaled by 3621 FG / 12).
// Returns: the energy in kcal per 12 US fl oz.
double calories_per_12oz(double og, double fg) {
  const double inner = (rt::fma(og, 0.8114, fg * 0.1886) - 1) * 3.55;
  return ((fg * 3621) * rt::fma((og - fg) * 2.75, 7, inner)) / 12;
}

// Corn sugar to prime a batch: 4 g per litre per volume of CO2 still needed, the residual CO2 at
// the beer temperature (degrees F) being 3.0378 - 0.050062 T + 0.00026555 T^2; never below 0.
// Returns: the sugar in grams.
//
// Dissolved CO2 at T (deg F): 3.0378 - 0.050062 T + 0.00026555 T^2.
double priming_sugar_g(double volumes, double temp_f, double litres) {
  const double dissolved = rt::fma(temp_f * 0.00026555, temp_f, rt::fma(temp_f, -0.050062, 3.0378));
  return (rt::max(0.0, volumes - dissolved) * litres) * 4;
}

const Module& module() {
  static const Module m{"brewing", {
      fn("original_gravity_to_plato", &original_gravity_to_plato),
      fn("plato_to_gravity", &plato_to_gravity),
      fn("abv_from_og_fg", &abv_from_og_fg),
      fn("apparent_attenuation", &apparent_attenuation),
      fn("real_attenuation", &real_attenuation),
      fn("ibu_tinseth", &ibu_tinseth),
      fn("utilization_tinseth", &utilization_tinseth),
      fn("mash_water_volume", &mash_water_volume),
      fn("strike_water_temp", &strike_water_temp),
      fn("color_srm_from_mcu", &color_srm_from_mcu),
      fn("calories_per_12oz", &calories_per_12oz),
      fn("priming_sugar_g", &priming_sugar_g),
  }};
  return m;
}

}  // namespace vorn::lib::brewing
