// neurophysics: equilibrium and resting potentials, membrane and cable
// constants, simple firing and current models. Products and quotients go left
// to right as written; ln, exp and pow are the runtime's, sqrt the correctly
// rounded one. Inputs with no answer (a zero valence, a negative
// concentration, resistance or capacitance, a divisor at or below 0) are
// refused; a zero concentration or cycle gives an infinite answer
// (non_finite_result).
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::neurophysics {

// Nernst equilibrium potential of an ion, (R T / (z F)) ln([out] / [in]) with R = 8.314 and F =
// 96485, T in kelvin. A valence of 0 or a negative concentration is refused; a concentration of 0
// gives an infinite potential (non_finite_result).
// Returns: the potential in millivolts.
double nernst_potential(double valence, double outside, double inside, double kelvin) {
  if (valence == 0) fail("valence must not be zero");
  argument_checks::require_non_negative("outside", outside);
  argument_checks::require_non_negative("inside", inside);
  const double t = (kelvin * 8.314) / (valence * 96485.0);
  const double r = outside / inside;
  return (t * rt::ln(r)) * 1000.0;
}

// Resting membrane potential by the Goldman-Hodgkin-Katz voltage equation at 37 degC (RT/F = 8.314
// * 310.15 / 96485): 1000 (RT/F) ln(num / den) with num = p1 n1 + p2 n2 + p3 n3 and den = p1 d1 +
// p2 d2 + p3 d3, the caller placing each ion's outside or inside concentration (swapped for anions)
// in n and d. A negative num or den is refused; a zero one gives an infinite potential
// (non_finite_result).
// Returns: the membrane potential in millivolts.
//
// At 310.15 K: 0.02672526403067834 is 8.314 * 310.15 / 96485 in double.
double goldman_equation(double p1, double p2, double p3, double n1, double n2, double n3, double d1, double d2,
                        double d3) {
  // A negative weighted sum names the permeabilities and concentrations it came from.
  const auto refuse = [&](const char* which, double sum, const char* c, double c1, double c2, double c3) {
    fail(std::string("weighted ") + which + " p1 " + c + "1 + p2 " + c + "2 + p3 " + c + "3 = " +
         num::format_float64(sum) + " must not be negative, from p1 = " + num::format_float64(p1) +
         ", p2 = " + num::format_float64(p2) + ", p3 = " + num::format_float64(p3) + ", " + c + "1 = " +
         num::format_float64(c1) + ", " + c + "2 = " + num::format_float64(c2) + " and " + c + "3 = " +
         num::format_float64(c3));
  };
  const double num = rt::fma(p3, n3, rt::fma(p1, n1, p2 * n2));
  if (num < 0) refuse("numerator", num, "n", n1, n2, n3);
  const double den = rt::fma(p3, d3, rt::fma(p1, d1, p2 * d2));
  if (den < 0) refuse("denominator", den, "d", d1, d2, d3);
  return (rt::ln(num / den) * 0.02672526403067834) * 1000.0;
}

// Membrane time constant tau = R C / 1000 (MOhm times pF gives ms). A negative r or c is refused.
// Returns: tau, in R times C over 1000 (milliseconds for MOhm and pF).
double membrane_time_constant(double r, double c) {
  argument_checks::require_non_negative("resistance r", r);
  argument_checks::require_non_negative("capacitance c", c);
  return (r * c) / 1000.0;
}

// Length constant of a passive cable, sqrt(rm / ra), membrane resistance times length over axial
// resistance per length. An ra at or below 0, or a negative rm, is refused.
// Returns: lambda, in the length unit implied by rm and ra.
double cable_length_constant(double rm, double ra) {
  if (ra <= 0) fail("axial resistance ra must be positive, got " + num::format_float64(ra));
  if (rm < 0) fail("membrane resistance rm must not be negative, got " + num::format_float64(rm));
  return std::sqrt(rm / ra);
}

// Stimulus needed to reach threshold, (a - b) / c (such as the threshold minus the resting
// potential over the input resistance). A c at or below 0 is refused.
// Returns: the required current or charge, in the units the arguments imply.
double action_potential_threshold(double a, double b, double c) {
  if (!(c > 0)) fail("input resistance c must be positive, got " + num::format_float64(c));
  return (a - b) / c;
}

// Firing rate from a cycle of two durations in milliseconds, 1000 / (a + b) (such as the refractory
// period plus the time to threshold). A cycle of 0 ms fires without bound (non_finite_result); a
// negative one is refused.
// Returns: the rate in hertz.
double firing_rate_simple(double a, double b) {
  const double s = a + b;
  if (s < 0) fail("cycle a + b must not be negative, got " + num::format_float64(s));
  return 1000.0 / s;
}

// Synaptic current of a conductance-based synapse, g (V - E_rev).
// Returns: the current, in g times voltage units (nA for uS and mV; positive outward).
double synaptic_current(double g, double v, double reversal) { return (v - reversal) * g; }

// Membrane voltage of a leaky integrate-and-fire neuron charging under a constant current from
// rest, V_rest + I R (1 - exp(-t / tau)), without a spike reset. A tau of 0 charges at once: V_rest
// + I R for t > 0, V_rest before; a negative tau is refused.
// Returns: the voltage at time t, in the resting potential's unit.
double integrate_and_fire_voltage(double rest, double current, double resistance, double tau, double t) {
  if (tau < 0) fail("tau must not be negative, got " + num::format_float64(tau));
  if (tau == 0) return t > 0 ? rt::fma(current * resistance, 1.0, rest) : rest;
  const double e = rt::exp(-t / tau);
  return rt::fma(current * resistance, 1.0 - e, rest);
}

// Power of a 1/f^exponent (aperiodic) EEG spectrum at frequency f, 1 / f^exponent. A frequency at
// or below 0 is refused.
// Returns: the relative spectral power.
double eeg_spectral_power(double f, double exponent) {
  if (!(f > 0)) fail("frequency f must be positive, got " + num::format_float64(f));
  return 1.0 / rt::pow_squaring_unbounded(f, exponent);
}

// Conduction velocity of an unmyelinated axon scaling with the square root of its diameter, 5.5
// sqrt(d). A diameter of 0 answers 0.0; a negative one is refused.
// Returns: the velocity (m/s for d in micrometres).
double conduction_velocity(double diameter) {
  if (diameter < 0) fail("diameter must not be negative, got " + num::format_float64(diameter));
  return diameter <= 0 ? 0.0 : std::sqrt(diameter) * 5.5;
}

const Module& module() {
  static const Module m{"neurophysics",
                        {
                            fn("nernst_potential", &nernst_potential),
                            fn("goldman_equation", &goldman_equation),
                            fn("membrane_time_constant", &membrane_time_constant),
                            fn("cable_length_constant", &cable_length_constant),
                            fn("action_potential_threshold", &action_potential_threshold),
                            fn("firing_rate_simple", &firing_rate_simple),
                            fn("synaptic_current", &synaptic_current),
                            fn("integrate_and_fire_voltage", &integrate_and_fire_voltage),
                            fn("eeg_spectral_power", &eeg_spectral_power),
                            fn("conduction_velocity", &conduction_velocity),
                        }};
  return m;
}

}  // namespace vorn::lib::neurophysics
