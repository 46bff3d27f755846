// neurophysics: equilibrium and resting potentials, membrane and cable
// constants, simple firing and current models. Products and quotients go left
// to right as written; ln, exp and pow are the runtime's, sqrt the correctly
// rounded one. A guard that is not met answers the ordinary result 0
// (integrate_and_fire_voltage: the resting potential).
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::neurophysics {

double nernst_potential(double valence, double outside, double inside, double kelvin) {
  if (valence == 0 || outside <= 0 || inside <= 0) return 0.0;
  const double t = (kelvin * 8.314) / (valence * 96485.0);
  const double r = outside / inside;
  return (t * rt::ln(r)) * 1000.0;
}

// At 310.15 K: 0.02672526403067834 is 8.314 * 310.15 / 96485 in double.
double goldman_equation(double p1, double p2, double p3, double n1, double n2, double n3, double d1, double d2,
                        double d3) {
  const double num = rt::fma(p3, n3, rt::fma(p1, n1, p2 * n2));
  if (num <= 0) return 0.0;
  const double den = rt::fma(p3, d3, rt::fma(p1, d1, p2 * d2));
  if (den <= 0) return 0.0;
  return (rt::ln(num / den) * 0.02672526403067834) * 1000.0;
}

// The product is formed first, so an overflow with a negative factor still
// answers 0.
double membrane_time_constant(double r, double c) {
  const double v = (r * c) / 1000.0;
  return (c < 0 || r < 0) ? 0.0 : v;
}

double cable_length_constant(double rm, double ra) {
  if (ra <= 0 || rm < 0) return 0.0;
  return std::sqrt(rm / ra);
}

double action_potential_threshold(double a, double b, double c) { return c > 0 ? (a - b) / c : 0.0; }

double firing_rate_simple(double a, double b) {
  const double s = a + b;
  return s > 0 ? 1000.0 / s : 0.0;
}

double synaptic_current(double g, double v, double reversal) { return (v - reversal) * g; }

double integrate_and_fire_voltage(double rest, double current, double resistance, double tau, double t) {
  if (tau <= 0) return rest;
  const double e = rt::exp(-t / tau);
  return rt::fma(current * resistance, 1.0 - e, rest);
}

double eeg_spectral_power(double f, double exponent) {
  return f > 0 ? 1.0 / rt::pow_squaring_unbounded(f, exponent) : 0.0;
}

double conduction_velocity(double diameter) { return diameter <= 0 ? 0.0 : std::sqrt(diameter) * 5.5; }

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
