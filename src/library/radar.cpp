// Module radar: textbook radar relations. No divisor is guarded, so a zero
// divisor surfaces as a non-finite result; products run left to right in the
// order written, which fixes their last bit. Doubling is x + x, halving and
// quartering products with 0.5 and 0.25.
#include "core/bind.h"

namespace vorn::lib::radar {

namespace {

constexpr double kPropagationSpeed = 300000000.0;
constexpr double kPi = 3.141592653589793;
constexpr double kFourPi = 12.566370614359172;
constexpr double kBoltzmann = 1.38e-23;

}  // namespace

// The radar-equation ratio (x0 x1 x2 x3^2 x4) / (x5 x7 x6), the caller supplying every factor (for
// example transmit power, gain, cross-section, wavelength as x3, and the (4 pi)^3, range and loss
// terms below the line); no constant and no fourth power or root is applied here. A zero divisor
// fails with non_finite_result.
// Returns: the ratio, in whatever units the factors give.
double radar_range_equation(double x0, double x1, double x2, double x3, double x4, double x5, double x6, double x7) {
  const double n = ((((x0 * x1) * x2) * x3) * x3) * x4;
  const double d = (x5 * x7) * x6;
  return n / d;
}

// The two-way Doppler shift of a target, 2 v / wavelength (v the radial velocity in m/s, wavelength
// in m). A zero wavelength fails with non_finite_result.
// Returns: the frequency shift in Hz.
double doppler_frequency(double velocity, double wavelength) { return (velocity + velocity) / wavelength; }

// The radial velocity from a two-way Doppler shift, shift * wavelength / 2 (Hz and m).
// Returns: the radial velocity in m/s.
double doppler_velocity(double shift, double wavelength) { return (shift * wavelength) * 0.5; }

// The target range from the round-trip echo time, time * speed / 2 (s and m/s; speed is not
// defaulted).
// Returns: the range in metres.
double range_from_time(double time, double speed) { return (time * speed) * 0.5; }

// The pulse repetition interval 1 / prf. prf = 0 fails with non_finite_result.
// Returns: the interval in seconds (for prf in Hz).
double pulse_repetition_interval(double prf) { return 1 / prf; }

// The maximum unambiguous range speed / (2 prf) (speed in m/s, prf in Hz). prf = 0 fails with
// non_finite_result.
// Returns: the range in metres.
double max_unambiguous_range(double prf, double speed) { return speed / (prf + prf); }

// The maximum unambiguous radial velocity wavelength * prf / 4 (m and Hz).
// Returns: the velocity in m/s.
double max_unambiguous_velocity(double wavelength, double prf) { return (wavelength * prf) * 0.25; }

// The range resolution c / (2 B) of a pulse of bandwidth B in Hz, with c = 3e8 m/s. A zero
// bandwidth fails with non_finite_result.
// Returns: the resolution in metres.
double range_resolution(double bandwidth) { return kPropagationSpeed / (bandwidth + bandwidth); }

// The gain of an aperture antenna, 4 pi area / wavelength^2 (effective area in m^2, wavelength in
// m), as a plain ratio, not in dB. A zero wavelength fails with non_finite_result.
// Returns: the gain (dimensionless).
double antenna_gain_from_area(double area, double wavelength) { return (area * kFourPi) / (wavelength * wavelength); }

// The optical-region radar cross-section of a conducting sphere, pi r^2.
// Returns: the cross-section in the square of the radius' unit.
double radar_cross_section_sphere(double radius) { return radius * (radius * kPi); }

// The thermal noise power k * x2 * x0 * x1 with Boltzmann's constant written as 1.38e-23 J/K (for
// example temperature in K, bandwidth in Hz and a noise factor, in any order).
// Returns: the noise power in watts for those units.
double noise_power(double x0, double x1, double x2) { return ((x2 * kBoltzmann) * x0) * x1; }

// The signal-to-clutter ratio signal / clutter, a plain ratio, not in decibels. A zero clutter
// fails with non_finite_result.
// Returns: signal / clutter.
double signal_to_clutter(double signal, double clutter) { return signal / clutter; }

const Module& module() {
  static const Module m{"radar", {
      fn("radar_range_equation", &radar_range_equation),
      fn("doppler_frequency", &doppler_frequency),
      fn("doppler_velocity", &doppler_velocity),
      fn("range_from_time", &range_from_time),
      fn("pulse_repetition_interval", &pulse_repetition_interval),
      fn("max_unambiguous_range", &max_unambiguous_range),
      fn("max_unambiguous_velocity", &max_unambiguous_velocity),
      fn("range_resolution", &range_resolution),
      fn("antenna_gain_from_area", &antenna_gain_from_area),
      fn("radar_cross_section_sphere", &radar_cross_section_sphere),
      fn("noise_power", &noise_power),
      fn("signal_to_clutter", &signal_to_clutter),
  }};
  return m;
}

}  // namespace vorn::lib::radar
