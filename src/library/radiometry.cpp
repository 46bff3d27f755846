// Module radiometry: blackbody and photometric relations. Wavelengths are in
// micrometres for Planck's law and in nanometres for the photon functions;
// angles in radians through the C library's cosine. Whole powers are
// repeated squaring (T^4 = (T*T)*(T*T)); guarded divisions answer 0.0.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::radiometry {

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

// Spectral exitance in W/(m^2 um). A huge exponent answers 0.0 before any
// exponential is taken, as does an e^x that rounds to 1.
double planck_spectral_radiance(double lambda, double t) {
  if (lambda <= 0 || t <= 0) return 0.0;
  const double x = kC2 / (lambda * t);
  if (x > kExponentCutoff) return 0.0;
  const double d = rt::exp(x) - 1;
  if (d <= 0) return 0.0;
  const double l5 = lambda * ((lambda * lambda) * (lambda * lambda));
  return kC1 / (l5 * d);
}

double stefan_boltzmann_radiance(double emissivity, double t) {
  if (t < 0) return 0.0;
  return fourth_power(t) * (emissivity * kSigma);
}

// In eV.
double photon_energy(double lambda_nm) {
  if (lambda_nm <= 0) return 0.0;
  return (kHc / (lambda_nm * kNanometre)) / kElectronvolt;
}

// Photons per second; an energy that underflows to 0 answers 0.0.
double photon_flux(double power, double lambda_nm) {
  if (lambda_nm <= 0) return 0.0;
  const double e = kHc / (lambda_nm * kNanometre);
  if (e <= 0) return 0.0;
  return power / e;
}

double solid_angle_cone(double half_angle) { return (1 - std::cos(half_angle)) * kTwoPi; }

double lambertian_irradiance(double radiance, double theta) { return (std::cos(theta) * radiance) * kPi; }

// No temperature guard: a negative T gives the value of its magnitude.
double radiant_exitance_blackbody(double t) { return fourth_power(t) * kSigma; }

double luminous_efficacy(double flux, double power) { return formula::quotient_if_positive(flux, power, 0.0); }

// Clamped below at 0, not above.
double absorptance_from_reflectance(double reflectance, double transmittance) {
  return rt::max(0.0, (1 - reflectance) - transmittance);
}

double noise_equivalent_power(double noise, double responsivity) {
  return formula::quotient_if_positive(noise, responsivity, 0.0);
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
