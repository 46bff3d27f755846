// Module refrigeration: vapour-compression rules of thumb. The only guard
// is on division: a divisor (for the Carnot forms, the temperature
// difference) below 1e-30 in magnitude answers 0.0. Nothing is clamped and
// no sign is tested.
#include "core/bind.h"
#include "core/formula.h"

namespace vorn::lib::refrigeration {

using formula::quotient_unless_tiny;

namespace {

constexpr double kBtuPerHourPerTon = 12000.0;
constexpr double kBtuPerHourPerWatt = 3.412;

}  // namespace

double cop_refrigeration(double x0, double x1) { return quotient_unless_tiny(x0, x1, 0.0); }

double cop_heat_pump(double x0, double x1) { return quotient_unless_tiny(x0, x1, 0.0); }

// (cold, hot)
double carnot_cop_refrigeration(double x0, double x1) { return quotient_unless_tiny(x0, x1 - x0, 0.0); }

// (hot, cold)
double carnot_cop_heat_pump(double x0, double x1) { return quotient_unless_tiny(x0, x0 - x1, 0.0); }

double refrigeration_capacity_tons(double x0) { return x0 / kBtuPerHourPerTon; }

double superheat(double x0, double x1) { return x0 - x1; }

double subcooling(double x0, double x1) { return x0 - x1; }

double mass_flow_rate(double x0, double x1) { return quotient_unless_tiny(x0, x1, 0.0); }

double compressor_work(double x0, double x1, double x2) { return (x1 - x2) * x0; }

double energy_efficiency_ratio(double x0, double x1) { return quotient_unless_tiny(x0, x1, 0.0); }

double seer_to_cop(double x0) { return x0 / kBtuPerHourPerWatt; }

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
