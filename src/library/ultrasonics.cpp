// Module ultrasonics: impedance, reflection, attenuation, Doppler shift,
// pulse timing and resolution, pressure level, power and thermal index.
// The cosine is the C library's; the base-10 logarithm is the runtime's
// (its ln divided by its own ln 10).
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::ultrasonics {

double acoustic_impedance(double a, double b) { return a * b; }

double reflection_coefficient(double z1, double z2) {
  const double sum = z1 + z2;
  if (sum <= 0) return 0.0;
  const double q = (z2 - z1) / sum;
  return q * q;
}

double attenuation_loss(double a, double b, double c) { return a * b * c; }

double doppler_frequency_shift(double f, double v, double angle, double sound_speed) {
  return std::cos(angle) * ((f + f) * v) / sound_speed;
}

double pulse_repetition_frequency(double depth, double sound_speed) {
  if (depth <= 0) return 0.0;
  return sound_speed / (2 * (depth / 100));
}

double axial_resolution(double a, double b) {
  if (b <= 0) return 0.0;
  return a / (2 * b);
}

double lateral_resolution(double a, double b, double aperture) {
  if (aperture <= 0) return 0.0;
  return (a * b) / aperture;
}

double acoustic_pressure_spl(double p) {
  if (p <= 0) return 0.0;
  return 20 * rt::log10(p / 0.000001);
}

double ultrasound_power(double a, double b) { return a * b; }

double thermal_index(double a, double b, double c) { return (a * b * c) / 210; }

const Module& module() {
  static const Module m{"ultrasonics", {
      fn("acoustic_impedance", &acoustic_impedance),
      fn("reflection_coefficient", &reflection_coefficient),
      fn("attenuation_loss", &attenuation_loss),
      fn("doppler_frequency_shift", &doppler_frequency_shift),
      fn("pulse_repetition_frequency", &pulse_repetition_frequency),
      fn("axial_resolution", &axial_resolution),
      fn("lateral_resolution", &lateral_resolution),
      fn("acoustic_pressure_spl", &acoustic_pressure_spl),
      fn("ultrasound_power", &ultrasound_power),
      fn("thermal_index", &thermal_index),
  }};
  return m;
}

}  // namespace vorn::lib::ultrasonics
