// Module acoustics: decibel levels, wavelengths, pipe resonances, Doppler and
// Sabine calculators. log10 and powers of ten are the C library's. Every
// divisor is divided by: a zero one gives an unbounded value, answered
// non_finite_result.
#include <cmath>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::acoustics {
namespace {

double level(double scale, double x, double ref) { return scale * std::log10(x / ref); }

}  // namespace

// Sound pressure level 20 log10(pressure / ref), both pressures in the same unit (usually Pa with
// ref 2e-5). A zero reference answers non_finite_result.
// Returns: the level in dB.
double sound_pressure_level(double pressure, double ref) { return level(20, pressure, ref); }

// Sound intensity level 10 log10(intensity / ref), both in the same unit (usually W/m^2 with ref
// 1e-12). A negative intensity is refused; a zero reference answers non_finite_result.
// Returns: the level in dB.
double sound_intensity_level(double intensity, double ref) {
  argument_checks::require_non_negative("intensity", intensity);
  return level(10, intensity, ref);
}

// Sound power level 10 log10(power / ref), both in the same unit (usually W with ref 1e-12). A
// zero reference answers non_finite_result.
// Returns: the level in dB.
double sound_power_level(double power, double ref) { return level(10, power, ref); }

// Level at distance r2 of a point source whose level is db at distance r1, by the inverse-square
// law: db - 20 log10(r2 / r1). An r1 of 0 answers non_finite_result.
// Returns: the level at r2, in dB.
double inverse_square_law_pressure(double db, double r1, double r2) {
  return rt::fma(-20.0, std::log10(r2 / r1), db);
}

// Wavelength of a sound: speed over frequency (m/s and Hz give metres). A zero frequency answers
// non_finite_result.
// Returns: the wavelength, in the speed's length unit.
double wavelength(double sound_speed, double frequency) { return sound_speed / frequency; }

// Fundamental resonance of a pipe open at both ends: speed / (2 length). A zero length answers
// non_finite_result.
// Returns: the fundamental frequency in Hz (for m/s and m).
double resonant_frequency_pipe_open(double sound_speed, double len) {
  return sound_speed / (len + len);
}

// Fundamental resonance of a pipe closed at one end: speed / (4 length). A zero length answers
// non_finite_result.
// Returns: the fundamental frequency in Hz (for m/s and m).
double resonant_frequency_pipe_closed(double sound_speed, double len) {
  return sound_speed / (len * 4);
}

// Doppler-shifted frequency heard by an observer: f (c + v_observer) / (c + v_source), with
// v_observer positive towards the source and v_source positive away from the observer. A
// source receding at the speed of sound (c + v_source = 0) answers non_finite_result.
// Returns: the observed frequency, in the source frequency's unit.
double doppler_frequency(double frequency, double sound_speed, double source, double observer) {
  const double den = sound_speed + source;
  return ((sound_speed + observer) * frequency) / den;
}

// Sabine reverberation time RT60 = 0.161 V / A, volume in m^3 and total absorption in m^2 sabins.
// A zero absorption answers non_finite_result.
// Returns: the reverberation time in seconds.
double reverberation_time_sabine(double volume, double absorption) {
  return (volume * 0.161) / absorption;
}

// Noise reduction coefficient: the plain mean of the four absorption coefficients (conventionally
// at 250, 500, 1000 and 2000 Hz), not rounded to 0.05.
// Returns: the mean absorption coefficient.
double noise_reduction_coefficient(double absorption1, double absorption2, double absorption3, double absorption4) {
  return (((absorption1 + absorption2) + absorption3) + absorption4) * 0.25;
}

// The drop in level of a point source in free field for each doubling of distance, the constant 6
// dB (20 log10 2 rounded).
// Returns: 6.0, in dB.
double distance_doubling_attenuation() { return 6.0; }

// Energetic sum of two incoherent sound levels: 10 log10(10^(L1/10) + 10^(L2/10)).
// Returns: the combined level in dB.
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
