// Module refrigeration: vapour-compression rules of thumb. Every quotient
// divides: a divisor of 0 (no work input, no temperature difference, no
// enthalpy change) makes the ratio infinite and answers non_finite_result.
// Nothing is clamped and no sign is tested.
#include "core/bind.h"

namespace vorn::lib::refrigeration {

namespace {

constexpr double kBtuPerHourPerTon = 12000.0;
constexpr double kBtuPerHourPerWatt = 3.412;

}  // namespace

// The coefficient of performance of a refrigerator, refrigerating effect x0 / work input x1 (same
// energy or power units). A work input of 0 makes it infinite (non_finite_result).
// Returns: the COP (dimensionless).
double cop_refrigeration(double x0, double x1) { return x0 / x1; }

// The coefficient of performance of a heat pump, heat delivered x0 / work input x1 (same units). A
// work input of 0 makes it infinite (non_finite_result).
// Returns: the COP (dimensionless).
double cop_heat_pump(double x0, double x1) { return x0 / x1; }

// The Carnot (ideal) COP of a refrigerator, T_cold / (T_hot - T_cold), with x0 the cold and x1 the
// hot absolute temperature (kelvin). Equal temperatures make it infinite (non_finite_result); no
// sign is tested.
// Returns: the ideal COP.
double carnot_cop_refrigeration(double x0, double x1) { return x0 / (x1 - x0); }

// The Carnot (ideal) COP of a heat pump, T_hot / (T_hot - T_cold), with x0 the hot and x1 the cold
// absolute temperature (kelvin). Equal temperatures make it infinite (non_finite_result); no
// sign is tested.
// Returns: the ideal COP.
double carnot_cop_heat_pump(double x0, double x1) { return x0 / (x0 - x1); }

// Converts a cooling capacity in BTU/h to tons of refrigeration (12,000 BTU/h per ton).
// Returns: the capacity in tons.
double refrigeration_capacity_tons(double x0) { return x0 / kBtuPerHourPerTon; }

// The superheat of the suction vapour, suction line temperature x0 - saturation temperature x1 (may
// be negative; no clamp).
// Returns: the superheat, in the temperatures' unit.
double superheat(double x0, double x1) { return x0 - x1; }

// The subcooling of the liquid, saturation temperature x0 - liquid line temperature x1 (may be
// negative; no clamp).
// Returns: the subcooling, in the temperatures' unit.
double subcooling(double x0, double x1) { return x0 - x1; }

// The refrigerant mass flow needed for a heat load, heat load x0 / enthalpy difference x1 (for
// example kW over kJ/kg). A divisor of 0 makes it infinite (non_finite_result).
// Returns: the mass flow (kg/s for kW and kJ/kg).
double mass_flow_rate(double x0, double x1) { return x0 / x1; }

// The compressor power, mass flow x0 * (discharge enthalpy x1 - suction enthalpy x2).
// Returns: the work rate (kW for kg/s and kJ/kg).
double compressor_work(double x0, double x1, double x2) { return (x1 - x2) * x0; }

// The energy efficiency ratio, cooling output x0 in BTU/h / electrical input x1 in W. No input
// makes it infinite (non_finite_result).
// Returns: the EER in BTU/(W h).
double energy_efficiency_ratio(double x0, double x1) { return x0 / x1; }

// Converts a seasonal energy efficiency ratio (BTU/(W h)) to a dimensionless COP by dividing by
// 3.412 BTU/h per watt.
// Returns: the equivalent COP.
double seer_to_cop(double x0) { return x0 / kBtuPerHourPerWatt; }

// A refrigerant charge estimate, system size x0 times charge per unit of size x1 (for example tons
// times kg per ton).
// Returns: x0 * x1, the charge in the unit of x1 times x0's unit.
double refrigerant_charge_estimate(double x0, double x1) { return x0 * x1; }

const Module& module() {
  static const Module m{"refrigeration", {
      fn("cop_refrigeration", &cop_refrigeration),
      fn("cop_heat_pump", &cop_heat_pump),
      fn("carnot_cop_refrigeration", &carnot_cop_refrigeration),
      fn("carnot_cop_heat_pump", &carnot_cop_heat_pump),
      fn("refrigeration_capacity_tons", &refrigeration_capacity_tons),
      fn("superheat", &superheat),
      fn("subcooling", &subcooling),
      fn("mass_flow_rate", &mass_flow_rate),
      fn("compressor_work", &compressor_work),
      fn("energy_efficiency_ratio", &energy_efficiency_ratio),
      fn("seer_to_cop", &seer_to_cop),
      fn("refrigerant_charge_estimate", &refrigerant_charge_estimate),
  }};
  return m;
}

}  // namespace vorn::lib::refrigeration
