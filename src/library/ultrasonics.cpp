// Module ultrasonics: impedance, reflection, attenuation, Doppler shift,
// pulse timing and resolution, pressure level, power and thermal index.
// The cosine is the C library's; the base-10 logarithm is the runtime's
// (its ln divided by its own ln 10).
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::ultrasonics {

using argument_checks::require_positive;

// Acoustic impedance of a medium: Z = rho * c, its density times its speed of sound (kg/m^3 and m/s
// give rayl, kg/(m^2 s)).
// Returns: the impedance, in rayl for SI inputs.
double acoustic_impedance(double a, double b) { return a * b; }

// Intensity reflection coefficient at a boundary between impedances Z1 and Z2: ((Z2 - Z1) / (Z2 +
// Z1))^2. A sum of zero or below is refused.
// Returns: the reflected fraction of the intensity, 0 to 1.
double reflection_coefficient(double z1, double z2) {
  const double sum = z1 + z2;
  require_positive("impedance sum z1 + z2", sum);
  const double q = (z2 - z1) / sum;
  return q * q;
}

// Attenuation of an ultrasound beam: the product of the attenuation coefficient (dB/(cm MHz)), the
// frequency (MHz) and the path length (cm).
// Returns: the loss, in dB for those units.
double attenuation_loss(double a, double b, double c) { return a * b * c; }

// Doppler shift of ultrasound reflected by a moving target: 2 f v cos(theta) / c, from the
// transmitted frequency, the target speed, the insonation angle theta in radians and the speed of
// sound. No guard: a zero sound speed gives a non-finite result.
// Returns: the frequency shift, in the unit of f.
double doppler_frequency_shift(double f, double v, double angle, double sound_speed) {
  return std::cos(angle) * ((f + f) * v) / sound_speed;
}

// Largest pulse repetition frequency for an imaging depth: c / (2 * depth / 100), the sound speed
// in m/s over the round trip to a depth given in centimetres. A depth of zero or below is refused.
// Returns: the PRF, in Hz.
double pulse_repetition_frequency(double depth, double sound_speed) {
  require_positive("depth", depth);
  return sound_speed / (2 * (depth / 100));
}

// Axial resolution of a pulse: a / (2 b), the spatial pulse length over 2 (e.g. the sound speed
// over twice the bandwidth, or the pulse length with b = 1). A b of zero or below is refused.
// Returns: the smallest separable distance along the beam, in the unit of a per unit of b.
double axial_resolution(double a, double b) {
  require_positive("b", b);
  return a / (2 * b);
}

// Lateral resolution of a focused beam: (a * b) / aperture, e.g. the wavelength times the focal
// length over the aperture width. An aperture of zero or below is refused.
// Returns: the beam width at focus, in the length unit of the product.
double lateral_resolution(double a, double b, double aperture) {
  require_positive("aperture", aperture);
  return (a * b) / aperture;
}

// Sound pressure level of an underwater/ultrasound pressure: 20 log10(p / 1 uPa), with the 1e-6 Pa
// reference. A pressure of 0 is -infinity dB (non_finite_result); a negative one is refused.
// Returns: the level, in dB re 1 uPa (p in Pa).
double acoustic_pressure_spl(double p) {
  if (p < 0) fail("pressure p must not be negative, got " + num::format_float64(p));
  return 20 * rt::log10(p / 0.000001);
}

// Acoustic power of a beam: a * b, the intensity times the beam area (e.g. W/cm^2 and cm^2 give W).
// Returns: the power, in the unit the product gives.
double ultrasound_power(double a, double b) { return a * b; }

// Thermal index of an ultrasound exposure: (a * b * c) / 210, e.g. the power times the frequency
// times a tissue factor over the 210 normalisation of the soft-tissue model.
// Returns: the dimensionless thermal index.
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
