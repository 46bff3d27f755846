// Module optics: geometric- and wave-optics formulas. Angles in degrees,
// wavelengths in nanometres, apertures in millimetres. Sine, arcsine and
// arctangent are the C library's. critical_angle answers -1.0 where no
// critical angle exists; no refracted ray and an image at infinity have no
// number and surface as a non-finite result, as any other non-finite value.
#include <cmath>
#include <limits>

#include "core/argument_checks.h"
#include "core/bind.h"

namespace vorn::lib::optics {

namespace {

constexpr double kPi = 3.141592653589793;

double radians(double degrees) { return (degrees * kPi) / 180; }
double degrees(double radians) { return (radians * 180) / kPi; }

}  // namespace

// Refraction angle by Snell's law, asin(n1 * sin(theta1) / n2), the incidence angle in degrees.
// Total internal reflection (the sine past 1 in magnitude, an infinite one from n2 = 0 included)
// has no refracted ray, and so no angle: it is refused with non_finite_result, since any angle
// answered for it (-1.0 among them, which a negative incidence can give) would read as a ray.
// Returns: the refraction angle in degrees, negative for a negative incidence.
double snells_law(double n1, double theta1, double n2) {
  const double x = (std::sin(radians(theta1)) * n1) / n2;
  if (std::fabs(x) > 1) return std::numeric_limits<double>::quiet_NaN();
  return degrees(std::asin(x));
}

// Critical angle for total internal reflection going from index n1 into n2, asin(n2 / n1). An n2 at
// or above n1 (no critical angle) answers -1.0, a value no critical angle takes (they lie in (0,
// 90] degrees), so it reads only as "none".
// Returns: the critical angle in degrees, or -1.0.
double critical_angle(double n1, double n2) {
  if (n2 >= n1) return -1.0;
  return degrees(std::asin(n2 / n1));
}

// Fresnel reflectance at normal incidence, ((n1 - n2) / (n1 + n2))^2.
// Returns: the reflected fraction of the intensity.
double fresnel_reflectance_normal(double n1, double n2) {
  const double r = (n1 - n2) / (n1 + n2);
  return r * r;
}

// Image distance by the thin-lens equation 1/v = 1/f - 1/u, from the focal length and the object
// distance (one length unit). An object at the focal point images at infinity, which no distance
// stands for: it is refused with non_finite_result (a large finite stand-in would read as a real
// image distance).
// Returns: the image distance, in the units of the arguments.
double thin_lens_equation(double focal, double object) {
  const double s = 1 / focal - 1 / object;
  return s == 0 ? std::numeric_limits<double>::infinity() : 1 / s;
}

// Lateral magnification -image / object from the image and object distances. Unguarded: a zero
// object distance is refused with non_finite_result.
// Returns: the magnification (negative for an inverted image).
double magnification(double image, double object) { return (-image) / object; }

// Frequency of light of a given vacuum wavelength in nanometres, c / lambda with c = 3e8 m/s.
// Returns: the frequency in Hz.
double wavelength_to_frequency(double nm) { return 3e8 / (nm * 1e-9); }

// Energy of a photon of a wavelength in nanometres, h c / lambda (hc = 1.9878e-25 J m), converted
// to electronvolts (1.602e-19 J/eV).
// Returns: the photon energy in eV.
double photon_energy(double nm) { return (1.9878e-25 / (nm * 1e-9)) / 1.602e-19; }

// Diffraction-limited angular resolution by the Rayleigh criterion, 1.22 lambda / D, for a
// wavelength in nanometres and an aperture diameter in millimetres.
// Returns: the resolution in arcseconds.
//
// Rayleigh criterion in arcseconds.
double diffraction_limit(double nm, double aperture_mm) {
  return ((((nm * 1e-9) * 1.22) / (aperture_mm * 0.001)) * 57.29577951308232) * 3600;
}

// Brewster's angle atan(n2 / n1), at which reflected light from index n1 onto n2 is fully
// polarised.
// Returns: the angle in degrees.
double brewster_angle(double n1, double n2) { return degrees(std::atan(n2 / n1)); }

// Numerical aperture n * sin(half_angle), the half-angle of the acceptance cone in degrees.
// A negative refractive index n is refused with the generic failure.
// Returns: the numerical aperture (dimensionless).
double numerical_aperture(double n, double half_angle) {
  argument_checks::require_non_negative("n", n);
  return std::sin(radians(half_angle)) * n;
}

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
