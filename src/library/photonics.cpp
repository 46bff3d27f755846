// photonics: refraction and reflection angles, Fresnel reflectance,
// numerical aperture, photon energy, wavelength and frequency, Beer-Lambert
// attenuation, grating and resolution angles. No formula is guarded: an asin
// outside [-1, 1], a zero divisor or a negative square ends as
// non_finite_result. sin, asin and atan are the C library's; exp and ln the
// runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::photonics {

double snells_law_angle(double n1, double n2, double incidence) {
  const double q = n1 / n2;
  return std::asin(std::sin(incidence) * q);
}

double critical_angle(double n_dense, double n_other) { return std::asin(n_other / n_dense); }

// atan of an infinite quotient is +-pi/2; only 0 / 0 fails.
double brewster_angle(double n1, double n2) { return std::atan(n2 / n1); }

double fresnel_reflectance_normal(double n1, double n2) {
  const double r = (n1 - n2) / (n1 + n2);
  return r * r;
}

// a1^2 minus the rounded a2^2 in one fused step.
double numerical_aperture(double n_core, double n_clad) { return std::sqrt(rt::fma(n_core, n_core, -(n_clad * n_clad))); }

// h c as one constant.
double photon_energy(double wavelength) { return 1.9878e-25 / wavelength; }

double wavelength_to_frequency(double wavelength) { return 300000000.0 / wavelength; }

double frequency_to_wavelength(double frequency) { return 300000000.0 / frequency; }

double beer_lambert_transmittance(double a1, double a2) { return rt::exp((-a1) * a2); }

// The runtime's ln over the correctly rounded ln 10; a transmittance of 1
// gives -0.0.
double beer_lambert_absorbance(double transmittance) { return -rt::log10_exact_ln10(transmittance); }

double diffraction_grating_angle(double a1, double a2, double a3) { return std::asin((a2 * a1) / a3); }

double rayleigh_resolution(double wavelength, double aperture) { return (wavelength * 1.22) / aperture; }

const Module& module() {
  static const Module m{"photonics",
                        {
                            fn("snells_law_angle", &snells_law_angle),
                            fn("critical_angle", &critical_angle),
                            fn("brewster_angle", &brewster_angle),
                            fn("fresnel_reflectance_normal", &fresnel_reflectance_normal),
                            fn("numerical_aperture", &numerical_aperture),
                            fn("photon_energy", &photon_energy),
                            fn("wavelength_to_frequency", &wavelength_to_frequency),
                            fn("frequency_to_wavelength", &frequency_to_wavelength),
                            fn("beer_lambert_transmittance", &beer_lambert_transmittance),
                            fn("beer_lambert_absorbance", &beer_lambert_absorbance),
                            fn("diffraction_grating_angle", &diffraction_grating_angle),
                            fn("rayleigh_resolution", &rayleigh_resolution),
                        }};
  return m;
}

}  // namespace vorn::lib::photonics
