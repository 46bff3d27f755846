// Module battery: charge state, efficiency, densities, rates, Peukert
// capacity, cycle fade, internal resistance and pack sizing. Divisions are
// guarded by the divisor's sign (not positive gives 0), except the internal
// resistance, which answers 0 below 1e-15 in magnitude. The Peukert power is
// exp(e * ln r) through the C library.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::battery {
namespace {

double percent_of(double part, double whole) { return whole <= 0 ? 0.0 : part / whole * 100; }

double peukert_effective_capacity(double capacity, double current, double hours, double exponent) {
  if (capacity <= 0 || current <= 0) return 0.0;
  const double r = (current * hours) / capacity;
  if (r <= 0) return 0.0;
  return capacity * std::exp((exponent - 1) * std::log(r));
}

}  // namespace

double state_of_charge(double remaining_capacity, double rated_capacity) {
  return percent_of(remaining_capacity, rated_capacity);
}

double depth_of_discharge(double state_of_charge_percent) { return 100 - state_of_charge_percent; }

double coulombic_efficiency(double charge_out, double charge_in) { return percent_of(charge_out, charge_in); }

double energy_density(double energy, double mass) { return formula::quotient_if_positive(energy, mass, 0.0); }

double power_density(double power, double mass) { return formula::quotient_if_positive(power, mass, 0.0); }

double c_rate(double current, double capacity) { return formula::quotient_if_positive(current, capacity, 0.0); }

double discharge_time(double capacity, double current) { return formula::quotient_if_positive(capacity, current, 0.0); }

double peukert_capacity(double rated_capacity, double discharge_current, double rated_hours,
                        double peukert_exponent) {
  return peukert_effective_capacity(rated_capacity, discharge_current, rated_hours, peukert_exponent);
}

// The remaining fraction 1 - f n in one rounding, never below 0.
double cycle_life_degradation(double initial_capacity, double fade_per_cycle, double cycles) {
  return initial_capacity * rt::max(0.0, rt::fma(-fade_per_cycle, cycles, 1.0));
}

double internal_resistance_from_voltage(double open_circuit_voltage, double loaded_voltage, double current) {
  if (std::fabs(current) < 1e-15) return 0.0;
  return (open_circuit_voltage - loaded_voltage) / current;
}

double battery_pack_voltage(double cell_voltage, double cells_in_series) { return cell_voltage * cells_in_series; }

double battery_pack_capacity(double cell_capacity, double cells_in_parallel) {
  return cell_capacity * cells_in_parallel;
}

const Module& module() {
  static const Module m{"battery", {
      fn("state_of_charge", &state_of_charge),
      fn("depth_of_discharge", &depth_of_discharge),
      fn("coulombic_efficiency", &coulombic_efficiency),
      fn("energy_density", &energy_density),
      fn("power_density", &power_density),
      fn("c_rate", &c_rate),
      fn("discharge_time", &discharge_time),
      fn("peukert_capacity", &peukert_capacity),
      fn("cycle_life_degradation", &cycle_life_degradation),
      fn("internal_resistance_from_voltage", &internal_resistance_from_voltage),
      fn("battery_pack_voltage", &battery_pack_voltage),
      fn("battery_pack_capacity", &battery_pack_capacity),
  }};
  return m;
}

}  // namespace vorn::lib::battery
