// cryogenics: low-temperature engineering formulas. Only carnot_cop_cooling
// is guarded; other zero divisors give a non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::cryogenics {

double ideal_gas_density(double pressure, double molar_mass, double temperature, double gas_constant) {
  return (pressure * molar_mass) / (temperature * gas_constant);
}

double joule_thomson_cooling(double mu, double dp) { return mu * dp; }

double carnot_cop_cooling(double cold, double hot) {
  if (std::fabs(hot - cold) < 1e-15) return 0.0;
  return cold / (hot - cold);
}

double cryocooler_input_power(double load, double cop) { return load / cop; }

double heat_leak_through_wall(double k, double area, double warm, double cold, double thickness) {
  return ((k * area) * (warm - cold)) / thickness;
}

double boiloff_rate(double heat, double latent, double mass) { return (heat / (latent * mass)) * 100.0; }

// The third value is decoded (and must be finite) but takes no part.
double liquefaction_yield(double h1, double h2, [[maybe_unused]] double h3, double enthalpy_diff) {
  return (h1 - h2) / enthalpy_diff;
}

double helium_lambda_point() { return 2.17; }

double residual_resistivity_ratio(double room, double residual) { return room / residual; }

double superconductor_critical_temp_estimate(double tc0, double field, double critical_field) {
  return std::sqrt(1.0 - field / critical_field) * tc0;
}

double thermal_contraction(double alpha, double length, double dt) { return (alpha * length) * dt; }

// (Th^4 - Tc^4) sigma / (1/e1 + 1/e2 - 1), the difference fused.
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
