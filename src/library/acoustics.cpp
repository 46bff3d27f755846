// Module acoustics: decibel levels, wavelengths, pipe resonances, Doppler and
// Sabine calculators. log10 and powers of ten are the C library's. A guarded
// divisor below 1e-30 in magnitude answers the fixed fallback; exactly 1e-30
// is divided by.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::acoustics {
namespace {

bool tiny(double divisor) { return std::fabs(divisor) < 1e-30; }

double level(double scale, double x, double ref) { return tiny(ref) ? 0.0 : scale * std::log10(x / ref); }

}  // namespace

double sound_pressure_level(double pressure, double ref) { return level(20, pressure, ref); }

double sound_intensity_level(double intensity, double ref) { return level(10, intensity, ref); }

double sound_power_level(double power, double ref) { return level(10, power, ref); }

double inverse_square_law_pressure(double db, double r1, double r2) {
  if (tiny(r1)) return db;
  return rt::fma(-20.0, std::log10(r2 / r1), db);
}

double wavelength(double sound_speed, double frequency) { return tiny(frequency) ? 0.0 : sound_speed / frequency; }

double resonant_frequency_pipe_open(double sound_speed, double len) {
  return tiny(len) ? 0.0 : sound_speed / (len + len);
}

double resonant_frequency_pipe_closed(double sound_speed, double len) {
  return tiny(len) ? 0.0 : sound_speed / (len * 4);
}

double doppler_frequency(double frequency, double sound_speed, double source, double observer) {
  const double den = sound_speed + source;
  return tiny(den) ? 0.0 : ((sound_speed + observer) * frequency) / den;
}

double reverberation_time_sabine(double volume, double absorption) {
  return tiny(absorption) ? 0.0 : (volume * 0.161) / absorption;
}

double noise_reduction_coefficient(double absorption1, double absorption2, double absorption3, double absorption4) {
  return (((absorption1 + absorption2) + absorption3) + absorption4) * 0.25;
}

double distance_doubling_attenuation() { return 6.0; }

double decibel_sum_2(double level1, double level2) {
  return 10 * std::log10(std::pow(10.0, level1 / 10) + std::pow(10.0, level2 / 10));
}

const Module& module() {
  static const Module m{"acoustics", {
      fn("sound_pressure_level", &sound_pressure_level),
      fn("sound_intensity_level", &sound_intensity_level),
      fn("sound_power_level", &sound_power_level),
      fn("inverse_square_law_pressure", &inverse_square_law_pressure),
      fn("wavelength", &wavelength),
      fn("resonant_frequency_pipe_open", &resonant_frequency_pipe_open),
      fn("resonant_frequency_pipe_closed", &resonant_frequency_pipe_closed),
      fn("doppler_frequency", &doppler_frequency),
      fn("reverberation_time_sabine", &reverberation_time_sabine),
      fn("noise_reduction_coefficient", &noise_reduction_coefficient),
      fn("distance_doubling_attenuation", &distance_doubling_attenuation),
      fn("decibel_sum_2", &decibel_sum_2),
  }};
  return m;
}

}  // namespace vorn::lib::acoustics
