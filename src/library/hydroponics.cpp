// hydroponics: nutrient solution, lighting, climate and crop economics.
// Each step rounds once, in the order written; exp is the runtime's.
// Quotients divide however small the divisor: a zero one answers
// non_finite_result.
#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::hydroponics {

// Electrical conductivity from total dissolved solids, conversion_factor * TDS / 1000 (e.g. ppm
// with a factor of 2 for the 500 scale gives mS/cm).
// Returns: the EC.
double ec_from_tds(double tds, double conversion_factor) { return (conversion_factor * tds) / 1000; }

// Nutrient concentration of a solution, mass over volume (mg and L give mg/L). A volume of 0
// answers non_finite_result.
// Returns: nutrient_mass / solution_volume.
double nutrient_concentration(double nutrient_mass, double solution_volume) { return nutrient_mass / solution_volume; }

// Acid to add to bring the solution's pH down to the target, the pH excess times the acid needed
// per pH unit. A pH already at or below the target answers 0.0.
// Returns: the acid amount, in acid_per_ph_unit's unit.
double ph_adjustment_acid(double current_ph, double target_ph, double acid_per_ph_unit) {
  const double d = current_ph - target_ph;
  if (d <= 0) return 0.0;
  return d * acid_per_ph_unit;
}

// Total dissolved solids from electrical conductivity, EC / factor * 1000 (mS/cm with a factor of 2
// gives ppm on the 500 scale). A factor of 0 answers non_finite_result.
// Returns: the TDS (ppm).
double tds_from_ec(double ec, double conversion_factor) { return (ec / conversion_factor) * 1000; }

// Daily light integral from the photosynthetic photon flux density (umol/m^2/s) over the
// photoperiod in hours.
// Returns: the DLI in mol/m^2/day.
double light_daily_integral(double ppfd, double photoperiod_hours) {
  return ((photoperiod_hours * ppfd) * 3600) / 1000000;
}

// Air vapour pressure deficit, (1 - RH / 100) times the Tetens saturation pressure 0.6108 e^(17.27
// T / (T + 237.3)), T in C; the humidity (percent) is not clamped.
// Returns: the VPD in kPa.
double vpd(double air_temperature, double relative_humidity) {
  const double es = rt::exp((air_temperature * 17.27) / (air_temperature + 237.3)) * 0.6108;
  return (1 - relative_humidity / 100) * es;
}

// Water use of a crop, the per-plant use times the plant count. A negative plant_count is refused.
// Returns: water_per_plant * plant_count.
double water_consumption_rate(double water_per_plant, double plant_count) {
  argument_checks::require_non_negative("plant_count", plant_count);
  return plant_count * water_per_plant;
}

// Nutrient uptake rate from the concentration drop in a reservoir, (C_initial - C_final) V / t. A
// time of 0 answers non_finite_result.
// Returns: the uptake, in mass per time (mg/h with mg/L, L and h).
double nutrient_uptake_rate(double initial_concentration, double final_concentration, double solution_volume,
                            double elapsed_time) {
  return ((initial_concentration - final_concentration) * solution_volume) / elapsed_time;
}

// Efficacy of a grow light, light output over electrical power (e.g. umol/s per W). A power of 0
// answers non_finite_result.
// Returns: light_output / power_draw.
double grow_light_efficiency(double light_output, double power_draw) { return light_output / power_draw; }

// Water to add to dilute a reservoir down to a target concentration, (current / target - 1) V. A
// concentration already at or below the target answers 0.0; a target of 0 cannot be reached by
// dilution (non_finite_result).
// Returns: the water volume, in reservoir_volume's unit.
double reservoir_dilution(double current_concentration, double target_concentration, double reservoir_volume) {
  const double r = current_concentration / target_concentration;
  if (r <= 1) return 0.0;
  return (r - 1) * reservoir_volume;
}

// Crop yield per unit growing area. An area of 0 answers non_finite_result.
// Returns: total_yield / growing_area.
double yield_per_area(double total_yield, double growing_area) { return total_yield / growing_area; }

// Return on investment of a crop cycle as a percentage, (revenue - cost) / cost * 100. A cost of 0
// answers non_finite_result.
// Returns: the ROI (percent).
double crop_cycle_roi(double revenue, double cost) { return ((revenue - cost) / cost) * 100; }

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
