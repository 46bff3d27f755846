// hvac: heating, ventilation and air-conditioning calculators in imperial
// units (cfm, degrees Fahrenheit, BTU per hour, tons). Each step rounds once,
// in the order written; no divisor is guarded, so a zero one surfaces as a
// non-finite result.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::hvac {

// 1.08 = 60 min/h x 0.075 lb/ft3 x 0.24 BTU/(lb F).
double sensible_heat_load(double airflow_cfm, double delta_t) { return (airflow_cfm * 1.08) * delta_t; }

// 0.68 per grain of moisture.
double latent_heat_load(double airflow_cfm, double delta_grains) { return (airflow_cfm * 0.68) * delta_grains; }

double total_heat_load(double sensible_load, double latent_load) { return sensible_load + latent_load; }

double sensible_heat_ratio(double sensible_load, double total_load) { return sensible_load / total_load; }

// One ton of refrigeration is 12000 BTU per hour.
double cooling_tons(double btu_per_hour) { return btu_per_hour / 12000; }

double btu_from_tons(double tons) { return tons * 12000; }

double air_changes_per_hour(double airflow_cfm, double room_volume) { return (airflow_cfm * 60) / room_volume; }

double duct_velocity(double airflow_cfm, double duct_area) { return airflow_cfm / duct_area; }

// 3.412 BTU per watt-hour.
double cop_to_eer(double cop) { return cop * 3.412; }

double eer_to_cop(double eer) { return eer / 3.412; }

double heating_degree_days(double base_temp, double mean_temp) { return rt::max(base_temp - mean_temp, 0.0); }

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
