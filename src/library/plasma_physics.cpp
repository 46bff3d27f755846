// plasma_physics: characteristic lengths, frequencies and speeds of a plasma.
// The constants are the module's literals as they stand (e = 1.602e-19,
// vacuum permittivity 8.854e-12, permeability 1.2566e-06); ln and pow are the
// runtime's. A density, mass, field or charge that a formula divides by and
// that is not above 0, or a negative temperature, is refused; a temperature
// or density of 0 where nothing divides by it gives the formula's 0.
#include <cmath>
#include <limits>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::plasma_physics {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

namespace {

constexpr double kCharge = 1.602e-19;

}  // namespace

// Electron Debye length sqrt(eps0 Te / (ne e)) for an electron temperature in eV and a density in
// m^-3 (e = 1.602e-19, eps0 = 8.854e-12). An ne that is not above 0 or a negative te is refused; a
// te of 0 answers 0.0.
// Returns: the Debye length in metres.
double debye_length(double te, double ne) {
  require_positive("density ne", ne);
  require_non_negative("temperature te", te);
  if (te <= 0) return 0.0;
  return std::sqrt(((te * kCharge) * 8.854e-12) / ((ne * kCharge) * kCharge));
}

// Electron plasma (angular) frequency sqrt(ne e^2 / (eps0 me)) for a density in m^-3. A density
// of 0 answers 0.0; a negative one is refused.
// Returns: the frequency in rad/s.
//
// The divisor is permittivity times electron mass, 8.854e-12 * 9.109e-31.
double plasma_frequency(double ne) {
  require_non_negative("density ne", ne);
  if (ne <= 0) return 0.0;
  return std::sqrt(((ne * kCharge) * kCharge) / 8.065108599999998e-42);
}

// Thermal speed sqrt(T e / m) of a particle species for a temperature in eV and a mass in kg. A t
// mass that is not above 0 or a negative t is refused; a t of 0 answers 0.0.
// Returns: the speed in m/s.
double thermal_velocity(double t, double mass) {
  require_positive("mass", mass);
  require_non_negative("temperature t", t);
  if (t <= 0) return 0.0;
  return std::sqrt((t * kCharge) / mass);
}

// Larmor (gyro) radius (a1 * a2) / (a3 * a4): mass times perpendicular speed over charge times
// field (kg, m/s, C, T), the charge taken by its magnitude. No charge or no field leaves the path
// straight, an infinite radius (non_finite_result); a negative field is refused.
// Returns: the radius in metres.
double larmor_radius(double a1, double a2, double a3, double a4) {
  require_non_negative("field a4", a4);
  if (a4 == 0 || a3 == 0) return std::numeric_limits<double>::infinity();
  return (a1 * a2) / (std::fabs(a3) * a4);
}

// Coulomb logarithm 24 - ln(sqrt(ne / 1e6) / Te) for an electron temperature in eV and a density in
// m^-3 (converted to cm^-3). A te or ne that is not above 0 is refused.
// Returns: ln Lambda (dimensionless).
//
// The density goes to cm^-3 before the square root. A y that overflows to +inf gives ln = +inf and
// so a non-finite result.
double coulomb_logarithm(double te, double ne) {
  require_positive("temperature te", te);
  require_positive("density ne", ne);
  const double y = std::sqrt(ne / 1000000.0) / te;
  return 24.0 - rt::ln(y);
}

// Spitzer resistivity 5.2e-5 * z * 15 / Te^1.5 for an electron temperature in eV and ion charge z,
// with the Coulomb logarithm fixed at 15. A te that is not above 0 is refused.
// Returns: the resistivity in ohm m.
//
// The Coulomb logarithm is the fixed factor 15 here.
double spitzer_resistivity(double te, double z) {
  require_positive("temperature te", te);
  return ((z * 5.2e-05) * 15.0) / rt::pow_squaring_unbounded(te, 1.5);
}

// Alfven speed B / sqrt(mu0 rho) for a field in tesla and a mass density in kg/m^3 (mu0 =
// 1.2566e-6). A density that is not above 0 is refused.
// Returns: the speed in m/s.
double alfven_speed(double b, double rho) {
  require_positive("mass density rho", rho);
  return b / std::sqrt(rho * 1.2566e-06);
}

// Plasma beta, the thermal over the magnetic pressure: 2 mu0 n T e / B^2 for a density in m^-3, a
// temperature in eV and a field in tesla, with the rounded constants 2 mu0 = 2.5132e-6 and e =
// 1.602e-19 (about 0.01% off the exact values). A field of either sign enters squared; with no field
// the beta is infinite (non_finite_result).
// A negative density n is refused with the generic failure.
// Returns: beta (dimensionless).
double mhd_beta(double n, double t, double b) {
  argument_checks::require_non_negative("n", n);
  return ((n * 2.5132e-06) * (t * kCharge)) / (b * b);
}

// Lawson product n * tau of density and energy confinement time.
// A negative density n is refused with the generic failure.
// Returns: the product, in m^-3 s for m^-3 and seconds.
double fusion_lawson_criterion(double n, double tau) {
  argument_checks::require_non_negative("n", n);
  return n * tau;
}

// Bremsstrahlung power density 5.35e-37 z^2 ne ni sqrt(Te) for densities in m^-3 and an electron
// temperature in keV. A temperature of 0 answers 0.0; a negative one is refused.
// Returns: the radiated power in W/m^3.
double bremsstrahlung_power(double ne, double ni, double te_kev, double z) {
  require_non_negative("temperature te_kev", te_kev);
  if (te_kev <= 0) return 0.0;
  const double t = (((z * 5.35e-37) * z) * ne) * ni;
  return std::sqrt(te_kev) * t;
}

const Module& module() {
  static const Module m{"plasma_physics",
                        {
                            fn("debye_length", &debye_length),
                            fn("plasma_frequency", &plasma_frequency),
                            fn("thermal_velocity", &thermal_velocity),
                            fn("larmor_radius", &larmor_radius),
                            fn("coulomb_logarithm", &coulomb_logarithm),
                            fn("spitzer_resistivity", &spitzer_resistivity),
                            fn("alfven_speed", &alfven_speed),
                            fn("mhd_beta", &mhd_beta),
                            fn("fusion_lawson_criterion", &fusion_lawson_criterion),
                            fn("bremsstrahlung_power", &bremsstrahlung_power),
                        }};
  return m;
}

}  // namespace vorn::lib::plasma_physics
