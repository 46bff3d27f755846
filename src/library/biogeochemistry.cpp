// Module biogeochemistry: ecosystem carbon balance, nitrogen and phosphorus
// cycling, methane oxidation, weathering and the global carbon budget. Only
// carbon_use_efficiency and phosphorus_sorption guard a denominator (not
// positive gives 0); every other quotient is plain division.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::biogeochemistry {

double net_ecosystem_production(double gross_primary_production, double ecosystem_respiration) {
  return gross_primary_production - ecosystem_respiration;
}

double carbon_use_efficiency(double net_primary_production, double gross_primary_production) {
  return formula::quotient_if_positive(net_primary_production, gross_primary_production, 0.0);
}

double nitrogen_mineralisation(double organic_nitrogen, double rate_constant, double modifier) {
  return rate_constant * organic_nitrogen * modifier;
}

// Half-saturation 10, maximum rate 0.1.
double denitrification_rate(double nitrate, double modifier_1, double modifier_2) {
  return (nitrate / (nitrate + 10)) * 0.1 * modifier_1 * modifier_2;
}

// The Langmuir isotherm, its denominator 1 + C K in one rounding.
double phosphorus_sorption(double concentration, double sorption_maximum, double affinity) {
  const double denominator = rt::fma(concentration, affinity, 1.0);
  if (denominator <= 0) return 0.0;
  return concentration * (affinity * sorption_maximum) / denominator;
}

double methane_oxidation(double methane, double oxidation_factor) { return methane * oxidation_factor; }

double soil_carbon_turnover(double carbon_stock, double turnover_rate, double retained_fraction) {
  return carbon_stock * turnover_rate * (1 - retained_fraction);
}

// 44 g/mol of CO2, half a mole per mole weathered, per million.
double weathering_co2_consumption(double weathering_flux, double area) {
  return (weathering_flux * area * 44 * 0.5) / 1000000;
}

double nitrogen_fixation_estimate(double basis_value) { return basis_value / 3; }

double global_carbon_budget(double fossil_emissions, double land_use_emissions, double ocean_sink,
                            double land_sink) {
  return (land_use_emissions + fossil_emissions) - ocean_sink - land_sink;
}

const Module& module() {
  static const Module m{"biogeochemistry", {
      fn("net_ecosystem_production", &net_ecosystem_production),
      fn("carbon_use_efficiency", &carbon_use_efficiency),
      fn("nitrogen_mineralisation", &nitrogen_mineralisation),
      fn("denitrification_rate", &denitrification_rate),
      fn("phosphorus_sorption", &phosphorus_sorption),
      fn("methane_oxidation", &methane_oxidation),
      fn("soil_carbon_turnover", &soil_carbon_turnover),
      fn("weathering_co2_consumption", &weathering_co2_consumption),
      fn("nitrogen_fixation_estimate", &nitrogen_fixation_estimate),
      fn("global_carbon_budget", &global_carbon_budget),
  }};
  return m;
}

}  // namespace vorn::lib::biogeochemistry
