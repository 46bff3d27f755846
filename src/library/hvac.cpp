// hvac: heating, ventilation and air-conditioning calculators in imperial
// units (cfm, degrees Fahrenheit, BTU per hour, tons). Each step rounds once,
// in the order written; no divisor is guarded, so a zero one surfaces as a
// non-finite result.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::hvac {

// Sensible heat load of an airflow, 1.08 cfm delta_T (1.08 = 60 min/h x 0.075 lb/ft^3 x 0.24
// BTU/lb/F), in imperial units.
// Returns: the load in BTU/h.
double sensible_heat_load(double airflow_cfm, double delta_t) { return (airflow_cfm * 1.08) * delta_t; }

// Latent heat load of an airflow, 0.68 cfm delta_grains (moisture difference in grains per pound of
// dry air).
// Returns: the load in BTU/h.
double latent_heat_load(double airflow_cfm, double delta_grains) { return (airflow_cfm * 0.68) * delta_grains; }

// Total heat load, sensible plus latent.
// Returns: sensible_load + latent_load (BTU/h).
double total_heat_load(double sensible_load, double latent_load) { return sensible_load + latent_load; }

// Sensible heat ratio, the sensible share of the total load. A zero total is refused as a
// non-finite result.
// Returns: sensible_load / total_load.
double sensible_heat_ratio(double sensible_load, double total_load) { return sensible_load / total_load; }

// Cooling capacity in tons of refrigeration (12,000 BTU/h per ton).
// Returns: btu_per_hour / 12000.
double cooling_tons(double btu_per_hour) { return btu_per_hour / 12000; }

// Cooling capacity in BTU/h from tons of refrigeration (12,000 BTU/h per ton).
// Returns: tons * 12000.
double btu_from_tons(double tons) { return tons * 12000; }

// Air changes per hour from an airflow in cfm and a room volume in ft^3. A zero volume is refused
// as a non-finite result.
// Returns: 60 * cfm / volume.
double air_changes_per_hour(double airflow_cfm, double room_volume) { return (airflow_cfm * 60) / room_volume; }

// Air velocity in a duct, airflow (cfm) over the duct area (ft^2). A zero area is refused as a
// non-finite result.
// Returns: the velocity in ft/min.
double duct_velocity(double airflow_cfm, double duct_area) { return airflow_cfm / duct_area; }

// Energy efficiency ratio from the coefficient of performance, 3.412 BTU per watt-hour.
// Returns: cop * 3.412.
double cop_to_eer(double cop) { return cop * 3.412; }

// Coefficient of performance from the energy efficiency ratio.
// Returns: eer / 3.412.
double eer_to_cop(double eer) { return eer / 3.412; }

// Heating degree days of one day, base temperature less the mean temperature, never below 0 (F).
// Returns: max(base_temp - mean_temp, 0).
double heating_degree_days(double base_temp, double mean_temp) { return rt::max(base_temp - mean_temp, 0.0); }

// Cooling degree days of one day, mean temperature less the base temperature, never below 0 (F).
// Returns: max(mean_temp - base_temp, 0).
double cooling_degree_days(double mean_temp, double base_temp) { return rt::max(mean_temp - base_temp, 0.0); }

const Module& module() {
  static const Module m{"hvac",
                        {
                            fn("sensible_heat_load", &sensible_heat_load),
                            fn("latent_heat_load", &latent_heat_load),
                            fn("total_heat_load", &total_heat_load),
                            fn("sensible_heat_ratio", &sensible_heat_ratio),
                            fn("cooling_tons", &cooling_tons),
                            fn("btu_from_tons", &btu_from_tons),
                            fn("air_changes_per_hour", &air_changes_per_hour),
                            fn("duct_velocity", &duct_velocity),
                            fn("cop_to_eer", &cop_to_eer),
                            fn("eer_to_cop", &eer_to_cop),
                            fn("heating_degree_days", &heating_degree_days),
                            fn("cooling_degree_days", &cooling_degree_days),
                        }};
  return m;
}

}  // namespace vorn::lib::hvac
