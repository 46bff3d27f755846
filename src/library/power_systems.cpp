// power_systems: single- and three-phase power, transformer ratios, line
// losses, efficiency, capacitor reactive power and load factor. Arithmetic
// goes in the order written; a zero divisor (either sign) is refused.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::power_systems {

using argument_checks::over_nonzero;

// Single-phase active (real) power V I pf.
// Returns: the power, in W for volts and amperes.
double active_power(double v, double i, double pf) { return (v * i) * pf; }

// Single-phase reactive power V I sqrt(1 - pf^2). A power factor above 1 in magnitude is refused
// with non_finite_result.
// Returns: the reactive power, in var for volts and amperes.
//
// |pf| > 1 leaves sqrt's NaN: non_finite_result.
double reactive_power(double v, double i, double pf) { return (v * i) * std::sqrt(rt::fma(-pf, pf, 1.0)); }

// Single-phase apparent power V I.
// Returns: the apparent power, in VA.
double apparent_power(double v, double i) { return v * i; }

// Power factor as active over apparent power, P / S. An S of 0 is refused.
// Returns: the power factor.
double power_factor_from_pq(double p, double s) { return over_nonzero("apparent power s", p, s); }

// Balanced three-phase active power sqrt(3) V_line I_line pf.
// Returns: the power, in W for volts and amperes.
double three_phase_power(double v, double i, double pf) { return ((v * 1.7320508075688772) * i) * pf; }

// Transformer turns ratio, primary over secondary (turns or voltages). A secondary of 0 is
// refused.
// Returns: the ratio.
double transformer_turns_ratio(double primary, double secondary) {
  return over_nonzero("secondary", primary, secondary);
}

// Secondary voltage of a transformer, the primary voltage over the turns ratio. A ratio of 0 is
// refused.
// Returns: the secondary voltage, in the primary's unit.
double transformer_secondary_voltage(double primary, double ratio) {
  return over_nonzero("turns ratio", primary, ratio);
}

// Resistive line loss I^2 R.
// Returns: the loss, in W for amperes and ohms.
double line_loss(double i, double r) { return (i * i) * r; }

// Voltage drop over a two-wire run, 2 I r L: the current, the resistance per unit length and the
// one-way length.
// Returns: the drop, in volts for amperes and ohms.
double voltage_drop(double i, double r_per_length, double length) { return ((i + i) * r_per_length) * length; }

// Efficiency as output over input power. An input of 0 is refused.
// Returns: the efficiency as a fraction.
double power_efficiency(double out, double in) { return over_nonzero("in", out, in); }

// Reactive power of a capacitor, 2 pi f C V^2.
// Returns: the reactive power, in var for volts, hertz and farads.
double capacitor_reactive_power(double v, double f, double c) {
  const double q = v * v;
  return (((q + q) * 3.141592653589793) * c) * f;
}

// Load factor, the average over the peak load. A peak of 0 is refused.
// Returns: the load factor as a fraction.
double load_factor(double average, double peak) { return over_nonzero("peak load", average, peak); }

const Module& module() {
  static const Module m{"power_systems",
                        {
                            fn("active_power", &active_power),
                            fn("reactive_power", &reactive_power),
                            fn("apparent_power", &apparent_power),
                            fn("power_factor_from_pq", &power_factor_from_pq),
                            fn("three_phase_power", &three_phase_power),
                            fn("transformer_turns_ratio", &transformer_turns_ratio),
                            fn("transformer_secondary_voltage", &transformer_secondary_voltage),
                            fn("line_loss", &line_loss),
                            fn("voltage_drop", &voltage_drop),
                            fn("power_efficiency", &power_efficiency),
                            fn("capacitor_reactive_power", &capacitor_reactive_power),
                            fn("load_factor", &load_factor),
                        }};
  return m;
}

}  // namespace vorn::lib::power_systems
