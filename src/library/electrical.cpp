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

// Ohm's law V = I R.
// Returns: the voltage in V for A and ohm.
double ohms_law_v(double current, double resistance) { return current * resistance; }
// Ohm's law I = V / R. No guard: R = 0 fails the call as non-finite.
// Returns: the current in A for V and ohm.
double ohms_law_i(double voltage, double resistance) { return voltage / resistance; }
// Ohm's law R = V / I. No guard: I = 0 fails the call as non-finite.
// Returns: the resistance in ohm for V and A.
double ohms_law_r(double voltage, double current) { return voltage / current; }
// DC power P = V I.
// Returns: the power in W for V and A.
double power_dc(double voltage, double current) { return voltage * current; }

// Total of resistors in series: the sum of the list; an empty list answers 0.0.
// Returns: the total resistance, in the inputs' unit.
double series_resistance(const std::vector<double>& rs) {
  double s = 0.0;
  for (double r : rs) s = s + r;
  return s;
}

// Total of resistors in parallel: 1 / sum(1 / R_i), summed in list order. A zero reciprocal sum
// (an empty list: no path, or cancelling values) has no finite resistance and answers
// non_finite_result, and a zero resistor gives 0.
// Returns: the equivalent resistance, in the inputs' unit.
double parallel_resistance(const std::vector<double>& rs) {
  double s = 0.0;
  for (double r : rs) s = s + 1.0 / r;
  return 1.0 / s;
}

// RC time constant tau = R C.
// Returns: tau in s for ohm and F.
double rc_time_constant(double resistance, double capacitance) { return resistance * capacitance; }

// Capacitor voltage while charging through a resistor: Vs (1 - e^(-t / (R C))) (runtime
// exponential). R C = 0 fails the call as non-finite.
// Returns: the capacitor voltage, in the unit of Vs.
double rc_voltage(double vs, double resistance, double capacitance, double time) {
  const double x = (-time) / (capacitance * resistance);
  return (1.0 - rt::exp(x)) * vs;
}

// Resonant frequency of an LC (RLC) circuit 1 / (2 pi sqrt(L C)). L C at or below 0 fails the call
// as non-finite.
// Returns: the frequency in Hz for H and F.
double rlc_resonance(double inductance, double capacitance) {
  return 1.0 / (std::sqrt(inductance * capacitance) * kTwoPi);
}

// Impedance magnitude sqrt(R^2 + X^2) of a resistance and a reactance.
// Returns: |Z|, in ohm.
double impedance_magnitude(double resistance, double reactance) {
  return std::sqrt(rt::fma(resistance, resistance, reactance * reactance));
}

// Power factor: real power over apparent power. An apparent power of 0 fails the call as
// non-finite.
// Returns: the power factor (cos phi, 0 to 1 for consistent inputs).
double power_factor(double real_power, double apparent_power) { return real_power / apparent_power; }

// Capacitive reactance X_C = 1 / (2 pi f C). f C = 0 fails the call as non-finite.
// Returns: X_C in ohm for Hz and F.
double capacitive_reactance(double frequency, double capacitance) { return 1.0 / ((capacitance * kTwoPi) * frequency); }

// Inductive reactance X_L = 2 pi f L.
// Returns: X_L in ohm for Hz and H.
double inductive_reactance(double frequency, double inductance) { return (inductance * kTwoPi) * frequency; }

// Output of a resistive divider Vin * R2 / (R1 + R2), taken across R2. R1 + R2 = 0 fails the call
// as non-finite.
// Returns: the output voltage, in the unit of Vin.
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
