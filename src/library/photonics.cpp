// photonics: refraction and reflection angles, Fresnel reflectance,
// numerical aperture, photon energy, wavelength and frequency, Beer-Lambert
// attenuation, grating and resolution angles. No formula is guarded: an asin
// outside [-1, 1], a zero divisor or a negative square ends as
// non_finite_result. sin, asin and atan are the C library's; exp and ln the
// runtime's.
#include <cmath>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::photonics {

// Refraction angle by Snell's law, asin(sin(incidence) * n1 / n2), angles in radians. Unguarded:
// total internal reflection (the sine past 1) or a zero n2 is refused with non_finite_result.
// Returns: the refraction angle in radians.
double snells_law_angle(double n1, double n2, double incidence) {
  const double q = n1 / n2;
  return std::asin(std::sin(incidence) * q);
}

// Critical angle for total internal reflection from the denser medium, asin(n_other / n_dense).
// A negative refractive index is refused with the generic failure; n_other above n_dense (no total
// reflection) is refused with non_finite_result.
// Returns: the angle in radians.
double critical_angle(double n_dense, double n_other) {
  argument_checks::require_non_negative("n_dense", n_dense);
  argument_checks::require_non_negative("n_other", n_other);
  return std::asin(n_other / n_dense);
}

// Brewster's angle atan(n2 / n1). A zero n1 gives +-pi/2; only 0 / 0 is refused with
// non_finite_result.
// Returns: the angle in radians.
//
// atan of an infinite quotient is +-pi/2; only 0 / 0 fails.
double brewster_angle(double n1, double n2) { return std::atan(n2 / n1); }

// Fresnel reflectance at normal incidence, ((n1 - n2) / (n1 + n2))^2. Unguarded: n1 + n2 = 0 is
// refused with non_finite_result.
// Returns: the reflected fraction of the intensity.
double fresnel_reflectance_normal(double n1, double n2) {
  const double r = (n1 - n2) / (n1 + n2);
  return r * r;
}

// Numerical aperture of a step-index fibre, sqrt(n_core^2 - n_clad^2). A negative refractive index
// is refused with the generic failure; a cladding index above the core's with non_finite_result.
// Returns: the numerical aperture (dimensionless).
//
// a1^2 minus the rounded a2^2 in one fused step.
double numerical_aperture(double n_core, double n_clad) {
  argument_checks::require_non_negative("n_core", n_core);
  argument_checks::require_non_negative("n_clad", n_clad);
  return std::sqrt(rt::fma(n_core, n_core, -(n_clad * n_clad)));
}

// Energy of a photon, h c / lambda with h c = 1.9878e-25 J m, the wavelength in metres. Unguarded:
// a zero wavelength is refused with non_finite_result.
// Returns: the energy in joules.
//
// h c as one constant.
double photon_energy(double wavelength) { return 1.9878e-25 / wavelength; }

// Frequency of light of a wavelength in metres, c / lambda with c = 3e8 m/s.
// Returns: the frequency in Hz.
double wavelength_to_frequency(double wavelength) { return 300000000.0 / wavelength; }

// Wavelength of light of a frequency in Hz, c / f with c = 3e8 m/s.
// Returns: the wavelength in metres.
double frequency_to_wavelength(double frequency) { return 300000000.0 / frequency; }

// Transmittance by the Beer-Lambert law, exp(-a1 * a2): the attenuation coefficient times the path
// length (natural-log form).
// Returns: the transmitted fraction.
double beer_lambert_transmittance(double a1, double a2) { return rt::exp((-a1) * a2); }

// Absorbance (optical density) from a transmittance, -log10(T). A T of 1 gives -0.0; a T at or
// below 0 is refused with non_finite_result.
// Returns: the absorbance.
//
// The runtime's ln over the correctly rounded ln 10; a transmittance of 1 gives -0.0.
double beer_lambert_absorbance(double transmittance) { return -rt::log10_exact_ln10(transmittance); }

// Diffraction angle by the grating equation, asin(a2 * a1 / a3) (the order times the wavelength
// over the groove spacing, say). A sine past 1 is refused with non_finite_result.
// Returns: the angle in radians.
double diffraction_grating_angle(double a1, double a2, double a3) { return std::asin((a2 * a1) / a3); }

// Diffraction-limited angular resolution by the Rayleigh criterion, 1.22 lambda / D, wavelength and
// aperture diameter in one length unit.
// Returns: the angle in radians.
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
