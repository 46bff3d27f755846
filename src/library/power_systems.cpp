// power_systems: single- and three-phase power, transformer ratios, line
// losses, efficiency, capacitor reactive power and load factor. Arithmetic
// goes in the order written; a zero divisor (either sign) answers +0.0.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::power_systems {

using formula::quotient_or;

double active_power(double v, double i, double pf) { return (v * i) * pf; }

// |pf| > 1 leaves sqrt's NaN: non_finite_result.
double reactive_power(double v, double i, double pf) { return (v * i) * std::sqrt(rt::fma(-pf, pf, 1.0)); }

double apparent_power(double v, double i) { return v * i; }

double power_factor_from_pq(double p, double s) { return quotient_or(p, s, 0.0); }

double three_phase_power(double v, double i, double pf) { return ((v * 1.7320508075688772) * i) * pf; }

double transformer_turns_ratio(double primary, double secondary) { return quotient_or(primary, secondary, 0.0); }

double transformer_secondary_voltage(double primary, double ratio) { return quotient_or(primary, ratio, 0.0); }

double line_loss(double i, double r) { return (i * i) * r; }

double voltage_drop(double i, double r_per_length, double length) { return ((i + i) * r_per_length) * length; }

double power_efficiency(double out, double in) { return quotient_or(out, in, 0.0); }

double capacitor_reactive_power(double v, double f, double c) {
  const double q = v * v;
  return (((q + q) * 3.141592653589793) * c) * f;
}

double load_factor(double average, double peak) { return quotient_or(average, peak, 0.0); }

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
