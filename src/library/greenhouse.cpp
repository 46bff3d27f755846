// greenhouse: heat balance, ventilation, enrichment, lighting, irrigation and
// planning formulas. Each step rounds once, in the order written; no fma.
// Quotients divide however small the divisor: a zero one answers
// non_finite_result.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::greenhouse {

// Conductive heat loss through the greenhouse cover, U A delta_T (W/m^2/K, m^2 and K give W).
// Returns: the heat loss.
double heat_loss_conduction(double u_value, double area, double temperature_difference) {
  return (u_value * area) * temperature_difference;
}

// Ventilation flow from the house volume and the air changes per hour, V ACH / 3600 (m^3 gives
// m^3/s).
// Returns: the airflow per second.
double ventilation_rate(double volume, double air_changes_per_hour) {
  return (volume * air_changes_per_hour) / 3600;
}

// Solar heat gain through the cover, irradiance times area times transmittance (W/m^2 and m^2 give
// W).
// Returns: the gain.
double solar_gain(double irradiance, double area, double transmittance) {
  return (irradiance * area) * transmittance;
}

// Heat the system must supply, heat loss less heat gain, never below 0.
// Returns: max(0, heat_loss - heat_gain).
//
// A difference of -0 passes through.
double heating_requirement(double heat_loss, double heat_gain) { return rt::max(0.0, heat_loss - heat_gain); }

// CO2 needed to raise the house to a target: (target - ambient) ppm times the air volume / 1e6 (the
// CO2 volume), plus a base rate for leakage and uptake.
// Returns: the CO2 amount, in the volume's unit plus base_rate.
double co2_enrichment_rate(double target_concentration, double ambient_concentration, double air_volume,
                           double base_rate) {
  return ((target_concentration - ambient_concentration) * air_volume) / 1000000 + base_rate;
}

// Hours of supplementary lighting to reach a daily light integral: (target DLI - natural DLI) in
// mol/m^2/day times 1e6 over the lamps' photon flux density (umol/m^2/s) times 3600. No deficit
// answers 0.0; a deficit with a flux of 0 can never be made up (non_finite_result).
// Returns: the hours per day.
double light_supplementation_hours(double target_light_integral, double natural_light_integral,
                                   double lamp_photon_flux) {
  const double d = target_light_integral - natural_light_integral;
  if (d <= 0) return 0.0;
  return (d * 1000000) / (lamp_photon_flux * 3600);
}

// Water to apply for a target depth over an area, divided by the application efficiency (m^2 and m
// give m^3). An efficiency of 0 answers non_finite_result.
// Returns: area * depth / efficiency.
double irrigation_volume(double area, double water_depth, double efficiency) {
  return (area * water_depth) / efficiency;
}

// Share of the greenhouse area in use, as a percentage. A total at or below 0 has no share and is
// refused.
// Returns: 100 * used_area / total_area (percent).
double growing_area_utilization(double used_area, double total_area) {
  if (!(total_area > 0)) fail("total_area must be positive, got " + num::format_float64(total_area));
  return (used_area / total_area) * 100;
}

// Cost of heating energy, energy times unit price.
// Returns: energy * unit_price.
double energy_cost_heating(double energy, double unit_price) { return energy * unit_price; }

// Crop yield per square metre of growing area. An area of 0 answers non_finite_result.
// Returns: total_yield / area.
double yield_per_sq_meter(double total_yield, double area) { return total_yield / area; }

// Night temperature set point, the day set point less the night drop.
// Returns: day_setpoint - night_drop.
double temperature_setpoint_night(double day_setpoint, double night_drop) { return day_setpoint - night_drop; }

// Light transmission factor of a shade screen from its shade percentage, 1 - shade_percent / 100
// (not clamped).
// Returns: the transmitted fraction.
//
// Equal to 1 - shade_percent / 100 with one rounding less.
double shade_factor(double shade_percent) { return shade_percent / -100 + 1; }

const Module& module() {
  static const Module m{"greenhouse",
                        {
                            fn("heat_loss_conduction", &heat_loss_conduction),
                            fn("ventilation_rate", &ventilation_rate),
                            fn("solar_gain", &solar_gain),
                            fn("heating_requirement", &heating_requirement),
                            fn("co2_enrichment_rate", &co2_enrichment_rate),
                            fn("light_supplementation_hours", &light_supplementation_hours),
                            fn("irrigation_volume", &irrigation_volume),
                            fn("growing_area_utilization", &growing_area_utilization),
                            fn("energy_cost_heating", &energy_cost_heating),
                            fn("yield_per_sq_meter", &yield_per_sq_meter),
                            fn("temperature_setpoint_night", &temperature_setpoint_night),
                            fn("shade_factor", &shade_factor),
                        }};
  return m;
}

}  // namespace vorn::lib::greenhouse
