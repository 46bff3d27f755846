// Module brewing: gravity, alcohol, bitterness, mash and colour calculators.
// Formulas run in the written order with std::fma at the fused steps; exp
// and ln are the C library's. Divisions by an argument answer
// a fixed value when the divisor is exactly zero.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::brewing {

double original_gravity_to_plato(double sg) { return ((sg - 1) * 1000) * 0.25; }

double plato_to_gravity(double plato) { return (plato * 4) / 1000 + 1; }

double abv_from_og_fg(double og, double fg) { return (og - fg) * 131.25; }

double apparent_attenuation(double og, double fg) {
  const double excess = og - 1;
  return excess == 0 ? 0.0 : ((og - fg) / excess) * 100;
}

double real_attenuation(double apparent) { return apparent * 0.8192; }

double ibu_tinseth(double utilization, double alpha, double mass, double volume) {
  return volume == 0 ? 0.0 : (((utilization * alpha) * mass) * 7490) / volume;
}

// Bigness factor 1.65 * 0.000125^(G - 1) written with its natural exponent.
double utilization_tinseth(double gravity, double minutes) {
  return (1.65 * std::exp(-8.987196820662199 * (gravity - 1))) * ((1 - std::exp(-0.04 * minutes)) / 4.15);
}

double mash_water_volume(double grain, double ratio) { return grain * ratio; }

double strike_water_temp(double target, double grain_temp, double ratio) {
  return ratio == 0 ? target : rt::fma(0.2 / ratio, target - grain_temp, target);
}

double color_srm_from_mcu(double mcu) { return mcu <= 0 ? 0.0 : 1.4922 * std::exp(0.6859 * std::log(mcu)); }

double calories_per_12oz(double og, double fg) {
  const double inner = (rt::fma(og, 0.8114, fg * 0.1886) - 1) * 3.55;
  return ((fg * 3621) * rt::fma((og - fg) * 2.75, 7, inner)) / 12;
}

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
