// Module battery: charge state, efficiency, densities, rates, Peukert
// capacity, cycle fade, internal resistance and pack sizing. A percentage of a
// whole at or below 0 is refused, a negative mass, capacity, current or time
// is refused, and a zero divisor gives non_finite_result. The Peukert power
// is exp(e * ln r) through the C library.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::battery {

using argument_checks::over_positive;
using argument_checks::require_non_negative;

namespace {

double percent_of(const char* what, double part, double whole) {
  return over_positive(what, part, whole) * 100;
}

double peukert_effective_capacity(double capacity, double current, double hours, double exponent) {
  argument_checks::require_positive("rated_capacity", capacity);
  require_non_negative("discharge_current", current);
  require_non_negative("rated_hours", hours);
  const double r = (current * hours) / capacity;
  if (r == 0 && exponent == 1) return capacity;
  return capacity * std::exp((exponent - 1) * std::log(r));
}

}  // namespace

// State of charge: remaining over rated capacity, in percent. A rated capacity at or below 0 is
// refused.
// Returns: the SoC in percent.
double state_of_charge(double remaining_capacity, double rated_capacity) {
  return percent_of("rated_capacity", remaining_capacity, rated_capacity);
}

// Depth of discharge from the state of charge: 100 - SoC.
// Returns: the DoD in percent.
double depth_of_discharge(double state_of_charge_percent) { return 100 - state_of_charge_percent; }

// Coulombic efficiency: charge out over charge in, in percent. A charge in at or below 0 is
// refused.
// Returns: the efficiency in percent.
double coulombic_efficiency(double charge_out, double charge_in) {
  return percent_of("charge_in", charge_out, charge_in);
}

// Specific energy: energy over mass; a negative mass is refused and a zero one answers
// non_finite_result.
// Returns: the energy density (Wh/kg for Wh and kg).
double energy_density(double energy, double mass) {
  require_non_negative("mass", mass);
  return energy / mass;
}

// Specific power: power over mass; a negative mass is refused and a zero one answers
// non_finite_result.
// Returns: the power density (W/kg for W and kg).
double power_density(double power, double mass) {
  require_non_negative("mass", mass);
  return power / mass;
}

// C-rate of a current: current over capacity (1C empties the battery in an hour). A negative
// capacity is refused and a zero one answers non_finite_result.
// Returns: the C-rate (per hour, for A and Ah).
double c_rate(double current, double capacity) {
  require_non_negative("capacity", capacity);
  return current / capacity;
}

// Ideal discharge time: capacity over current; a negative current is refused and a zero one never
// empties the battery (non_finite_result).
// Returns: the time in hours (for Ah and A).
double discharge_time(double capacity, double current) {
  require_non_negative("current", current);
  return capacity / current;
}

// Peukert-adjusted capacity C (I H / C)^(k - 1) from the rated capacity C at the rated discharge
// time H, the discharge current I and the Peukert exponent k. A rated capacity at or below 0, or a
// negative current or time, is refused; a zero current or time gives the power's limit at 0 (0 for
// k above 1, C for k = 1, non_finite_result below).
// Returns: the effective capacity, in the rated capacity's unit (Ah).
double peukert_capacity(double rated_capacity, double discharge_current, double rated_hours,
                        double peukert_exponent) {
  return peukert_effective_capacity(rated_capacity, discharge_current, rated_hours, peukert_exponent);
}

// Capacity after cycling with a linear fade: initial (1 - fade_per_cycle * cycles), the remaining
// fraction floored at 0.
// Returns: the remaining capacity, in the initial capacity's unit.
//
// The remaining fraction 1 - f n in one rounding, never below 0.
double cycle_life_degradation(double initial_capacity, double fade_per_cycle, double cycles) {
  return initial_capacity * rt::max(0.0, rt::fma(-fade_per_cycle, cycles, 1.0));
}

// Internal resistance from the voltage drop under load: (V_open - V_loaded) / I. A zero current
// answers non_finite_result.
// Returns: the resistance in ohms (for V and A).
double internal_resistance_from_voltage(double open_circuit_voltage, double loaded_voltage, double current) {
  return (open_circuit_voltage - loaded_voltage) / current;
}

// Pack voltage of cells in series: cell voltage times the series count.
// Returns: the pack voltage, in the cell voltage's unit.
double battery_pack_voltage(double cell_voltage, double cells_in_series) { return cell_voltage * cells_in_series; }

// Pack capacity of cells in parallel: cell capacity times the parallel count.
// Returns: the pack capacity, in the cell capacity's unit.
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
