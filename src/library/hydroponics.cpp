// hydroponics: nutrient solution, lighting, climate and crop economics.
// Each step rounds once, in the order written; exp is the runtime's. Named
// divisors of magnitude below 1e-30 answer exactly 0 instead of dividing.
#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::hydroponics {

using formula::quotient_unless_tiny;
using formula::tiny_divisor;

double ec_from_tds(double tds, double conversion_factor) { return (conversion_factor * tds) / 1000; }

double nutrient_concentration(double nutrient_mass, double solution_volume) {
  return quotient_unless_tiny(nutrient_mass, solution_volume, 0.0);
}

// Nothing to add when the pH is already at or below the target.
double ph_adjustment_acid(double current_ph, double target_ph, double acid_per_ph_unit) {
  const double d = current_ph - target_ph;
  if (d <= 0) return 0.0;
  return d * acid_per_ph_unit;
}

double tds_from_ec(double ec, double conversion_factor) {
  return quotient_unless_tiny(ec, conversion_factor, 0.0) * 1000;
}

// umol/m2/s over the photoperiod in hours, to mol/m2/day.
double light_daily_integral(double ppfd, double photoperiod_hours) {
  return ((photoperiod_hours * ppfd) * 3600) / 1000000;
}

// Tetens saturation pressure in kPa (0.6108, 17.27, 237.3 C); the humidity is
// not clamped.
double vpd(double air_temperature, double relative_humidity) {
  const double es = rt::exp((air_temperature * 17.27) / (air_temperature + 237.3)) * 0.6108;
  return (1 - relative_humidity / 100) * es;
}

double water_consumption_rate(double water_per_plant, double plant_count) { return plant_count * water_per_plant; }

double nutrient_uptake_rate(double initial_concentration, double final_concentration, double solution_volume,
                            double elapsed_time) {
  return quotient_unless_tiny((initial_concentration - final_concentration) * solution_volume, elapsed_time, 0.0);
}

double grow_light_efficiency(double light_output, double power_draw) {
  return quotient_unless_tiny(light_output, power_draw, 0.0);
}

// Water to add to bring the concentration down to the target.
double reservoir_dilution(double current_concentration, double target_concentration, double reservoir_volume) {
  if (tiny_divisor(target_concentration)) return 0.0;
  const double r = current_concentration / target_concentration;
  if (r <= 1) return 0.0;
  return (r - 1) * reservoir_volume;
}

double yield_per_area(double total_yield, double growing_area) {
  return quotient_unless_tiny(total_yield, growing_area, 0.0);
}

// Percent.
double crop_cycle_roi(double revenue, double cost) {
  return quotient_unless_tiny(revenue - cost, cost, 0.0) * 100;
}

const Module& module() {
  static const Module m{"hydroponics",
                        {
                            fn("ec_from_tds", &ec_from_tds),
                            fn("nutrient_concentration", &nutrient_concentration),
                            fn("ph_adjustment_acid", &ph_adjustment_acid),
                            fn("tds_from_ec", &tds_from_ec),
                            fn("light_daily_integral", &light_daily_integral),
                            fn("vpd", &vpd),
                            fn("water_consumption_rate", &water_consumption_rate),
                            fn("nutrient_uptake_rate", &nutrient_uptake_rate),
                            fn("grow_light_efficiency", &grow_light_efficiency),
                            fn("reservoir_dilution", &reservoir_dilution),
                            fn("yield_per_area", &yield_per_area),
                            fn("crop_cycle_roi", &crop_cycle_roi),
                        }};
  return m;
}

}  // namespace vorn::lib::hydroponics
