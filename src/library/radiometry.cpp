// Module radiometry: blackbody and photometric relations. Wavelengths are in
// micrometres for Planck's law and in nanometres for the photon functions;
// angles in radians through the C library's cosine. Whole powers are
// repeated squaring (T^4 = (T*T)*(T*T)). A wavelength, temperature, power or
// responsivity outside its range is refused.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::radiometry {

using argument_checks::require_positive;

namespace {

constexpr double kHc = 1.9864748e-25;       // J m
constexpr double kNanometre = 1e-09;        // m
constexpr double kElectronvolt = 1.602e-19;  // J
constexpr double kC1 = 374180000.0;         // W um^4 / m^2
constexpr double kC2 = 14388.0;             // um K
constexpr double kExponentCutoff = 700.0;
constexpr double kSigma = 5.6704e-08;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

double fourth_power(double t) { return (t * t) * (t * t); }

}  // namespace

// Planck's law for a blackbody as spectral exitance, C1 / (lambda^5 (e^(C2 / (lambda T)) - 1)) with
// C1 = 3.7418e8 W um^4 m^-2 and C2 = 14388 um K; lambda in micrometres, T in kelvin. lambda <= 0 or
// T <= 0 is refused; an exponent C2 / (lambda T) above 700 (deep Wien tail) or an e^x - 1 that
// rounds to 0 answers 0.0.
// Returns: the spectral exitance in W / (m^2 um), or 0.0.
double planck_spectral_radiance(double lambda, double t) {
  require_positive("wavelength lambda", lambda);
  require_positive("temperature t", t);
  const double x = kC2 / (lambda * t);
  if (x > kExponentCutoff) return 0.0;
  const double d = rt::exp(x) - 1;
  if (d <= 0) return 0.0;
  const double l5 = lambda * ((lambda * lambda) * (lambda * lambda));
  return kC1 / (l5 * d);
}

// The Stefan-Boltzmann exitance of a grey body, emissivity * sigma * T^4 with sigma = 5.6704e-8 W
// m^-2 K^-4 and T in kelvin. A negative T is refused.
// Returns: the radiant exitance in W/m^2.
double stefan_boltzmann_radiance(double emissivity, double t) {
  if (t < 0) fail("temperature t must not be negative, got " + num::format_float64(t));
  return fourth_power(t) * (emissivity * kSigma);
}

// The energy h c / lambda of one photon of wavelength lambda_nm (nanometres), with h c =
// 1.9864748e-25 J m and 1 eV = 1.602e-19 J. lambda_nm <= 0 is refused.
// Returns: the photon energy in eV.
double photon_energy(double lambda_nm) {
  require_positive("wavelength lambda_nm", lambda_nm);
  return (kHc / (lambda_nm * kNanometre)) / kElectronvolt;
}

// The photon rate of a monochromatic beam, power / (h c / lambda) with power in watts and lambda_nm
// in nanometres (h c = 1.9864748e-25 J m). lambda_nm <= 0 is refused; a photon energy that
// underflows to 0 makes the rate overflow (non_finite_result).
// Returns: the flux in photons per second.
double photon_flux(double power, double lambda_nm) {
  require_positive("wavelength lambda_nm", lambda_nm);
  const double e = kHc / (lambda_nm * kNanometre);
  return power / e;
}

// The solid angle of a right circular cone of half-angle theta (radians), 2 pi (1 - cos theta).
// Returns: the solid angle in steradians.
double solid_angle_cone(double half_angle) { return (1 - std::cos(half_angle)) * kTwoPi; }

// The irradiance from a Lambertian source of radiance L seen at angle theta (radians) from the
// normal, pi L cos(theta); no clamp for theta past pi/2.
// Returns: the irradiance, in W/m^2 for L in W/(m^2 sr).
double lambertian_irradiance(double radiance, double theta) { return (std::cos(theta) * radiance) * kPi; }

// The Stefan-Boltzmann exitance of a blackbody, sigma T^4 with sigma = 5.6704e-8 W m^-2 K^-4, T in
// kelvin. There is no temperature guard: a negative T gives the value of its magnitude.
// Returns: the radiant exitance in W/m^2.
double radiant_exitance_blackbody(double t) { return fourth_power(t) * kSigma; }

// The luminous efficacy flux / power (lumens per watt). power <= 0 is refused.
// Returns: the efficacy in lm/W.
double luminous_efficacy(double flux, double power) {
  require_positive("power", power);
  return flux / power;
}

// The absorptance 1 - reflectance - transmittance of a surface (energy conservation), clamped below
// at 0 and not above.
// Returns: max(0, 1 - reflectance - transmittance).
double absorptance_from_reflectance(double reflectance, double transmittance) {
  return rt::max(0.0, (1 - reflectance) - transmittance);
}

// The noise-equivalent power of a detector, noise / responsivity (for example noise current in
// A/sqrt(Hz) over responsivity in A/W). responsivity <= 0 is refused.
// Returns: noise / responsivity (W/sqrt(Hz) in those units).
double noise_equivalent_power(double noise, double responsivity) {
  require_positive("responsivity", responsivity);
  return noise / responsivity;
}

const Module& module() {
  static const Module m{"radiometry", {
      fn("planck_spectral_radiance", &planck_spectral_radiance),
      fn("stefan_boltzmann_radiance", &stefan_boltzmann_radiance),
      fn("photon_energy", &photon_energy),
      fn("photon_flux", &photon_flux),
      fn("solid_angle_cone", &solid_angle_cone),
      fn("lambertian_irradiance", &lambertian_irradiance),
      fn("radiant_exitance_blackbody", &radiant_exitance_blackbody),
      fn("luminous_efficacy", &luminous_efficacy),
      fn("absorptance_from_reflectance", &absorptance_from_reflectance),
      fn("noise_equivalent_power", &noise_equivalent_power),
  }};
  return m;
}

}  // namespace vorn::lib::radiometry
