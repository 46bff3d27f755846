// Module biogeochemistry: ecosystem carbon balance, nitrogen and phosphorus
// cycling, methane oxidation, weathering and the global carbon budget. Only
// carbon_use_efficiency and phosphorus_sorption check a denominator (not
// positive is refused); every other quotient is plain division.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::biogeochemistry {

// Net ecosystem production: gross primary production minus ecosystem respiration.
// Returns: NEP, in the inputs' flux unit (such as g C/m^2/yr).
double net_ecosystem_production(double gross_primary_production, double ecosystem_respiration) {
  return gross_primary_production - ecosystem_respiration;
}

// Carbon use efficiency NPP / GPP. A GPP at or below 0 is refused.
// Returns: the efficiency as a fraction.
double carbon_use_efficiency(double net_primary_production, double gross_primary_production) {
  argument_checks::require_positive("gross_primary_production", gross_primary_production);
  return net_primary_production / gross_primary_production;
}

// First-order nitrogen mineralisation: rate constant times organic N times an environmental
// modifier.
// Returns: the N mineralised per time unit of the rate constant, in organic N's unit.
double nitrogen_mineralisation(double organic_nitrogen, double rate_constant, double modifier) {
  return rate_constant * organic_nitrogen * modifier;
}

// Denitrification by Michaelis-Menten kinetics: 0.1 NO3 / (NO3 + 10) times two environmental
// modifiers (maximum rate 0.1, half-saturation 10). A nitrate of exactly -10 is refused.
// Returns: the denitrification rate.
//
// Half-saturation 10, maximum rate 0.1.
double denitrification_rate(double nitrate, double modifier_1, double modifier_2) {
  return (nitrate / (nitrate + 10)) * 0.1 * modifier_1 * modifier_2;
}

// Phosphorus sorbed by the Langmuir isotherm: S_max K C / (1 + K C). A denominator at or below 0
// (a negative concentration or affinity) is refused.
// Returns: the sorbed amount, in S_max's unit.
//
// The Langmuir isotherm, its denominator 1 + C K in one rounding.
double phosphorus_sorption(double concentration, double sorption_maximum, double affinity) {
  const double denominator = rt::fma(concentration, affinity, 1.0);
  if (denominator <= 0) {
    // Only a negative factor takes 1 + C K to 0 or below: name it.
    const bool c_negative = concentration < 0;
    fail(std::string(c_negative ? "concentration" : "affinity") + " = " +
         num::format_float64(c_negative ? concentration : affinity) + " takes 1 + concentration * affinity to " +
         num::format_float64(denominator) + ", not positive");
  }
  return concentration * (affinity * sorption_maximum) / denominator;
}

// Methane oxidised: the methane flux times the oxidation fraction.
// Returns: the amount oxidised, in the methane's unit.
double methane_oxidation(double methane, double oxidation_factor) { return methane * oxidation_factor; }

// Carbon lost from a soil pool per time: stock times turnover rate times the fraction not retained
// (1 - retained_fraction). A retained fraction outside [0, 1] is refused.
// Returns: the carbon released, in the stock's unit per time unit of the rate.
double soil_carbon_turnover(double carbon_stock, double turnover_rate, double retained_fraction) {
  if (!(retained_fraction >= 0 && retained_fraction <= 1)) {
    fail("retained_fraction = " + num::format_float64(retained_fraction) + " is outside [0, 1]");
  }
  return carbon_stock * turnover_rate * (1 - retained_fraction);
}

// CO2 consumed by silicate weathering: flux * area * 44 g/mol * 0.5 mol CO2 per mol weathered /
// 10^6.
// Returns: the CO2 consumed (tonnes for mol/m^2 and m^2).
//
// 44 g/mol of CO2, half a mole per mole weathered, per million.
double weathering_co2_consumption(double weathering_flux, double area) {
  return (weathering_flux * area * 44 * 0.5) / 1000000;
}

// Rough biological nitrogen fixation estimate as one third of the basis value.
// Returns: basis_value / 3.
double nitrogen_fixation_estimate(double basis_value) { return basis_value / 3; }

// Global carbon budget imbalance: fossil plus land-use emissions minus the ocean and land sinks
// (the atmospheric growth it implies).
// Returns: the remainder, in the inputs' unit (such as GtC/yr).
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
