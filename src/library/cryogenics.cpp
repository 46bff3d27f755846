// cryogenics: low-temperature engineering formulas. A zero divisor gives a
// non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::cryogenics {

// Ideal-gas density p M / (T R): pressure in Pa, molar mass in kg/mol, temperature in K, gas
// constant in J/(mol K). A zero divisor fails the call as non-finite.
// Returns: the density in kg/m^3.
double ideal_gas_density(double pressure, double molar_mass, double temperature, double gas_constant) {
  return (pressure * molar_mass) / (temperature * gas_constant);
}

// Joule-Thomson temperature change mu * dp, with the coefficient in K/Pa and the pressure drop in
// Pa.
// Returns: the temperature change in K.
double joule_thomson_cooling(double mu, double dp) { return mu * dp; }

// Carnot coefficient of performance of a refrigerator: cold / (hot - cold), temperatures in K.
// Equal temperatures have an unbounded COP (non_finite_result); however close, they are divided by.
// Returns: the ideal COP (dimensionless).
double carnot_cop_cooling(double cold, double hot) {
  return cold / (hot - cold);
}

// Input power a cooler needs: load / cop, load in W. A zero COP fails the call as non-finite.
// Returns: the input power in W.
double cryocooler_input_power(double load, double cop) { return load / cop; }

// Conductive heat leak k A (warm - cold) / thickness: conductivity in W/(m K), area in m^2,
// temperatures in K, thickness in m. A zero thickness fails the call as non-finite.
// Returns: the heat flow in W.
double heat_leak_through_wall(double k, double area, double warm, double cold, double thickness) {
  return ((k * area) * (warm - cold)) / thickness;
}

// Boil-off rate 100 * heat / (latent * mass): heat load, latent heat of vaporisation and liquid
// mass in consistent units (e.g. W, J/kg, kg). A zero divisor fails the call as non-finite.
// Returns: the boil-off in percent of the inventory per unit time (per second for W and J/kg).
double boiloff_rate(double heat, double latent, double mass) { return (heat / (latent * mass)) * 100.0; }

// Liquid fraction of a Linde-Hampson cycle: (h1 - h2) / enthalpy_diff, with h1 the inlet and h2 the
// compressed-gas enthalpy. The third value is read (it must be finite) but not used.
// Returns: the liquefied fraction (dimensionless).
double liquefaction_yield(double h1, double h2, [[maybe_unused]] double h3, double enthalpy_diff) {
  return (h1 - h2) / enthalpy_diff;
}

// The lambda point of helium-4, where it turns superfluid.
// Returns: 2.17 (K).
double helium_lambda_point() { return 2.17; }

// Residual resistivity ratio: room-temperature resistivity over the residual (low-temperature) one.
// A zero residual fails the call as non-finite.
// Returns: the RRR (dimensionless).
double residual_resistivity_ratio(double room, double residual) { return room / residual; }

// Critical temperature in an applied field: tc0 * sqrt(1 - field / critical_field). A field above
// the critical field fails the call as non-finite.
// Returns: the critical temperature, in the unit of tc0 (K).
double superconductor_critical_temp_estimate(double tc0, double field, double critical_field) {
  return std::sqrt(1.0 - field / critical_field) * tc0;
}

// Length change alpha * length * dt, with the expansion coefficient in 1/K and the temperature
// change in K.
// Returns: the length change, in the length's unit.
double thermal_contraction(double alpha, double length, double dt) { return (alpha * length) * dt; }

// Radiative flux between two parallel surfaces in vacuum: sigma (hot^4 - cold^4) / (1/e1 + 1/e2 -
// 1), with the emissivities, the radiation constant (5.67e-8 for W/m^2) and temperatures in K.
// Returns: the heat flux, in W/m^2 with the SI constant.
//
// The difference of fourth powers is fused.
double vacuum_insulation_heat_flux(double e1, double e2, double sigma, double hot, double cold) {
  const double hot3 = hot * (hot * hot);
  const double cold4 = cold * (cold * (cold * cold));
  return (rt::fma(hot, hot3, -cold4) * sigma) / ((1.0 / e1 + 1.0 / e2) - 1.0);
}

const Module& module() {
  static const Module m{"cryogenics", {
      fn("ideal_gas_density", &ideal_gas_density),
      fn("joule_thomson_cooling", &joule_thomson_cooling),
      fn("carnot_cop_cooling", &carnot_cop_cooling),
      fn("cryocooler_input_power", &cryocooler_input_power),
      fn("heat_leak_through_wall", &heat_leak_through_wall),
      fn("boiloff_rate", &boiloff_rate),
      fn("liquefaction_yield", &liquefaction_yield),
      fn("helium_lambda_point", &helium_lambda_point),
      fn("residual_resistivity_ratio", &residual_resistivity_ratio),
      fn("superconductor_critical_temp_estimate", &superconductor_critical_temp_estimate),
      fn("thermal_contraction", &thermal_contraction),
      fn("vacuum_insulation_heat_flux", &vacuum_insulation_heat_flux),
  }};
  return m;
}

}  // namespace vorn::lib::cryogenics
