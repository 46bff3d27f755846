// Module optics: geometric- and wave-optics formulas. Angles in degrees,
// wavelengths in nanometres, apertures in millimetres. Sine, arcsine and
// arctangent are the C library's. Sentinels instead of failures: -1.0 where
// no refracted ray or critical angle exists, 1e18 for an object at the focal
// point; any other non-finite value surfaces as a non-finite result.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::optics {

namespace {

constexpr double kPi = 3.141592653589793;

double radians(double degrees) { return (degrees * kPi) / 180; }
double degrees(double radians) { return (radians * 180) / kPi; }

}  // namespace

double snells_law(double n1, double theta1, double n2) {
  const double x = (std::sin(radians(theta1)) * n1) / n2;
  if (std::fabs(x) > 1) return -1.0;
  return degrees(std::asin(x));
}

double critical_angle(double n1, double n2) {
  if (n2 >= n1) return -1.0;
  return degrees(std::asin(n2 / n1));
}

double fresnel_reflectance_normal(double n1, double n2) {
  const double r = (n1 - n2) / (n1 + n2);
  return r * r;
}

double thin_lens_equation(double focal, double object) {
  const double s = 1 / focal - 1 / object;
  return s == 0 ? 1e18 : 1 / s;
}

double magnification(double image, double object) { return (-image) / object; }

double wavelength_to_frequency(double nm) { return 3e8 / (nm * 1e-9); }

double photon_energy(double nm) { return (1.9878e-25 / (nm * 1e-9)) / 1.602e-19; }

// Rayleigh criterion in arcseconds.
double diffraction_limit(double nm, double aperture_mm) {
  return ((((nm * 1e-9) * 1.22) / (aperture_mm * 0.001)) * 57.29577951308232) * 3600;
}

double brewster_angle(double n1, double n2) { return degrees(std::atan(n2 / n1)); }

double numerical_aperture(double n, double half_angle) { return std::sin(radians(half_angle)) * n; }

const Module& module() {
  static const Module m{"optics", {
      fn("snells_law", &snells_law),
      fn("critical_angle", &critical_angle),
      fn("fresnel_reflectance_normal", &fresnel_reflectance_normal),
      fn("thin_lens_equation", &thin_lens_equation),
      fn("magnification", &magnification),
      fn("wavelength_to_frequency", &wavelength_to_frequency),
      fn("photon_energy", &photon_energy),
      fn("diffraction_limit", &diffraction_limit),
      fn("brewster_angle", &brewster_angle),
      fn("numerical_aperture", &numerical_aperture),
  }};
  return m;
}

}  // namespace vorn::lib::optics
