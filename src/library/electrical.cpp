// Module electrical: direct- and alternating-current circuit quantities.
// Formulas run in the written order with std::fma at the fused step; no
// division is guarded, so a zero divisor is a non-finite result.
#include <cmath>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::electrical {
namespace {
constexpr double kTwoPi = 6.283185307179586;
}

double ohms_law_v(double current, double resistance) { return current * resistance; }
double ohms_law_i(double voltage, double resistance) { return voltage / resistance; }
double ohms_law_r(double voltage, double current) { return voltage / current; }
double power_dc(double voltage, double current) { return voltage * current; }

double series_resistance(const std::vector<double>& rs) {
  double s = 0.0;
  for (double r : rs) s = s + r;
  return s;
}

// Reciprocals summed in order; a zero sum (empty, cancelling, or only
// infinite elements) answers 0, and a zero element makes the sum infinite
// and the result a zero.
double parallel_resistance(const std::vector<double>& rs) {
  double s = 0.0;
  for (double r : rs) s = s + 1.0 / r;
  return s == 0.0 ? 0.0 : 1.0 / s;
}

double rc_time_constant(double resistance, double capacitance) { return resistance * capacitance; }

double rc_voltage(double vs, double resistance, double capacitance, double time) {
  const double x = (-time) / (capacitance * resistance);
  return (1.0 - rt::exp(x)) * vs;
}

double rlc_resonance(double inductance, double capacitance) {
  return 1.0 / (std::sqrt(inductance * capacitance) * kTwoPi);
}

double impedance_magnitude(double resistance, double reactance) {
  return std::sqrt(rt::fma(resistance, resistance, reactance * reactance));
}

double power_factor(double real_power, double apparent_power) { return real_power / apparent_power; }

double capacitive_reactance(double frequency, double capacitance) { return 1.0 / ((capacitance * kTwoPi) * frequency); }

double inductive_reactance(double frequency, double inductance) { return (inductance * kTwoPi) * frequency; }

double voltage_divider(double vin, double r1, double r2) { return (r2 * vin) / (r2 + r1); }

const Module& module() {
  static const Module m{"electrical", {
      fn("ohms_law_v", &ohms_law_v),
      fn("ohms_law_i", &ohms_law_i),
      fn("ohms_law_r", &ohms_law_r),
      fn("power_dc", &power_dc),
      fn("series_resistance", &series_resistance),
      fn("parallel_resistance", &parallel_resistance),
      fn("rc_time_constant", &rc_time_constant),
      fn("rc_voltage", &rc_voltage),
      fn("rlc_resonance", &rlc_resonance),
      fn("impedance_magnitude", &impedance_magnitude),
      fn("power_factor", &power_factor),
      fn("capacitive_reactance", &capacitive_reactance),
      fn("inductive_reactance", &inductive_reactance),
      fn("voltage_divider", &voltage_divider),
  }};
  return m;
}

}  // namespace vorn::lib::electrical
