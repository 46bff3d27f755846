// Module antenna: wavelengths, path losses, link budgets, directivity,
// aperture and noise temperature. No guards: a zero divisor or the logarithm
// of a non-positive value ends in non_finite_result. log10 and powers of ten
// go through the C library's ln and exp with one value of ln 10
// (rt::log10_clib, rt::exp10_clib), so log10(10) is exactly 1.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::antenna {
namespace {

constexpr double kFourPi = 12.566370614359172;

}  // namespace

// Length of a half-wave dipole: half the wavelength (no end-effect shortening).
// Returns: the length, in the wavelength's unit.
double dipole_length(double wavelength) { return wavelength * 0.5; }

// Wavelength speed / frequency, speed 3e8 m/s by default (so Hz give metres). A zero frequency is
// refused.
// Returns: the wavelength, in the speed's length unit.
double wavelength_from_freq(double freq, double speed) { return speed / freq; }

// Free-space path loss 20 log10(4 pi d / lambda), distance and wavelength in the same unit. A zero
// wavelength or a non-positive ratio is refused.
// Returns: the loss in dB.
double friis_path_loss(double distance, double wavelength) {
  return 20 * rt::log10_clib((distance * kFourPi) / wavelength);
}

// Effective isotropic radiated power: transmit power plus antenna gain, both in decibels (dBm or
// dBW and dBi).
// Returns: the EIRP, in the power's decibel unit.
double eirp(double power, double gain) { return power + gain; }

// Received power from a link budget: EIRP - path loss + receive gain, all in decibels.
// Returns: the received power, in the EIRP's decibel unit (dBm or dBW).
double received_power(double eirp, double loss, double gain) { return (eirp - loss) + gain; }

// Approximate directivity from the two half-power beamwidths in degrees: 41,253 / (theta1 theta2);
// a zero beamwidth is refused.
// Returns: the directivity as a power ratio (not in dB).
double directivity_from_beamwidths(double beamwidth1, double beamwidth2) { return 41253 / (beamwidth2 * beamwidth1); }

// Radiation efficiency: radiated power over input power; zero input is refused.
// Returns: the efficiency as a fraction.
double antenna_efficiency(double radiated, double input) { return radiated / input; }

// Effective aperture of an antenna: G lambda^2 / (4 pi), gain as a power ratio (not dB).
// Returns: the aperture, in the square of the wavelength's unit.
double effective_aperture(double gain, double wavelength) { return (wavelength * (wavelength * gain)) / kFourPi; }

// Link margin: received power minus receiver sensitivity, both in the same decibel unit.
// Returns: the margin in dB (negative means the link fails).
double link_budget_margin(double received, double sensitivity) { return received - sensitivity; }

// Equivalent noise temperature T = T0 (10^(NF/10) - 1) of a noise figure NF in dB, reference T0 290
// K by default.
// Returns: the noise temperature in kelvin.
double noise_figure_to_noise_temp(double figure, double reference) {
  return reference * (rt::exp10_clib(figure / 10) - 1);
}

// Free-space path loss in the engineering form 32.45 + 20 log10(d) + 20 log10(f), distance in km
// and frequency in MHz. Non-positive inputs are refused.
// Returns: the loss in dB.
double free_space_loss_db(double km, double mhz) {
  const double t = rt::fma(20.0, rt::log10_clib(km), 32.45);
  return rt::fma(20.0, rt::log10_clib(mhz), t);
}

// Half-power beamwidth of a circular aperture by the rule of thumb 70 lambda / D, wavelength and
// diameter in the same unit; a zero diameter is refused.
// Returns: the beamwidth in degrees.
double beamwidth_from_aperture(double wavelength, double diameter) { return (wavelength * 70) / diameter; }

const Module& module() {
  static const Module m{"antenna", {
      fn("dipole_length", &dipole_length),
      fn("wavelength_from_freq", &wavelength_from_freq, 300000000.0),
      fn("friis_path_loss", &friis_path_loss),
      fn("eirp", &eirp),
      fn("received_power", &received_power),
      fn("directivity_from_beamwidths", &directivity_from_beamwidths),
      fn("antenna_efficiency", &antenna_efficiency),
      fn("effective_aperture", &effective_aperture),
      fn("link_budget_margin", &link_budget_margin),
      fn("noise_figure_to_noise_temp", &noise_figure_to_noise_temp, 290.0),
      fn("free_space_loss_db", &free_space_loss_db),
      fn("beamwidth_from_aperture", &beamwidth_from_aperture),
  }};
  return m;
}

}  // namespace vorn::lib::antenna
