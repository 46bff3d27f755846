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

// The caller's factors are the whole ratio: no (4 pi)^3 and no R^4 here.
double radar_range_equation(double x0, double x1, double x2, double x3, double x4, double x5, double x6, double x7) {
  const double n = ((((x0 * x1) * x2) * x3) * x3) * x4;
  const double d = (x5 * x7) * x6;
  return n / d;
}

double doppler_frequency(double velocity, double wavelength) { return (velocity + velocity) / wavelength; }

double doppler_velocity(double shift, double wavelength) { return (shift * wavelength) * 0.5; }

double range_from_time(double time, double speed) { return (time * speed) * 0.5; }

double pulse_repetition_interval(double prf) { return 1 / prf; }

double max_unambiguous_range(double prf, double speed) { return speed / (prf + prf); }

double max_unambiguous_velocity(double wavelength, double prf) { return (wavelength * prf) * 0.25; }

double range_resolution(double bandwidth) { return kPropagationSpeed / (bandwidth + bandwidth); }

double antenna_gain_from_area(double area, double wavelength) { return (area * kFourPi) / (wavelength * wavelength); }

double radar_cross_section_sphere(double radius) { return radius * (radius * kPi); }

double noise_power(double x0, double x1, double x2) { return ((x2 * kBoltzmann) * x0) * x1; }

// A plain ratio, not in decibels.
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
