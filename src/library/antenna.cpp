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

double dipole_length(double wavelength) { return wavelength * 0.5; }

double wavelength_from_freq(double freq, double speed) { return speed / freq; }

double friis_path_loss(double distance, double wavelength) {
  return 20 * rt::log10_clib((distance * kFourPi) / wavelength);
}

double eirp(double power, double gain) { return power + gain; }

double received_power(double eirp, double loss, double gain) { return (eirp - loss) + gain; }

double directivity_from_beamwidths(double beamwidth1, double beamwidth2) { return 41253 / (beamwidth2 * beamwidth1); }

double antenna_efficiency(double radiated, double input) { return radiated / input; }

double effective_aperture(double gain, double wavelength) { return (wavelength * (wavelength * gain)) / kFourPi; }

double link_budget_margin(double received, double sensitivity) { return received - sensitivity; }

double noise_figure_to_noise_temp(double figure, double reference) {
  return reference * (rt::exp10_clib(figure / 10) - 1);
}

double free_space_loss_db(double km, double mhz) {
  const double t = rt::fma(20.0, rt::log10_clib(km), 32.45);
  return rt::fma(20.0, rt::log10_clib(mhz), t);
}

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
