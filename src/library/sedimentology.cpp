// Module sedimentology: sediment transport and grain-size calculators
// (g = 9.81, SI units; phi scale in millimetres). A denominator or height
// outside its range is refused.
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::sedimentology {

namespace {
constexpr double kGravity = 9.81;

std::string text(double v) { return num::format_float64(v); }
}  // namespace

// Stokes' settling velocity of a small sphere, d^2 (rho_s - rho) g / (18 rho nu), with g = 9.81
// m/s^2, grain diameter d in m, densities in kg/m^3 and kinematic viscosity nu in m^2/s (valid for
// low particle Reynolds numbers). rho * nu <= 0 is refused.
// Returns: the settling velocity in m/s.
double settling_velocity_stokes(double d, double rho_s, double rho, double nu) {
  const double den = rho * (nu * 18);
  if (den <= 0) fail("fluid density times viscosity, rho * nu, must be positive, got " + text(rho * nu));
  return d * (d * ((rho_s - rho) * kGravity)) / den;
}

// The Shields parameter theta = tau / ((rho_s - rho) g d), the dimensionless bed shear stress, with
// g = 9.81 and SI units. A denominator (rho_s - rho) g d <= 0 is refused.
// Returns: theta (dimensionless).
double shields_parameter(double tau, double d, double rho_s, double rho) {
  const double den = ((rho_s - rho) * kGravity) * d;
  if (den <= 0) fail("submerged weight (rho_s - rho) g d must be positive, got " + text(den));
  return tau / den;
}

// The critical bed shear stress for the onset of motion, 0.047 (rho_s - rho) g d, with a constant
// critical Shields number of 0.047, g = 9.81 and SI units.
// Returns: the critical shear stress in Pa.
double critical_shear_stress(double d, double rho_s, double rho) {
  return (((rho_s - rho) * 0.047) * kGravity) * d;
}

// The Meyer-Peter Mueller dimensionless bedload transport rate 8 (theta - theta_c)^1.5; the last
// three arguments are read (and must be finite) but do not enter. theta <= theta_c answers 0.0.
// Returns: the dimensionless transport rate (Einstein number).
//
// The last three values are read (and must be finite) but do not enter.
double bedload_transport(double theta, double theta_c, [[maybe_unused]] double third_value,
                         [[maybe_unused]] double fourth_value, [[maybe_unused]] double fifth_value) {
  const double excess = theta - theta_c;
  if (excess <= 0) return 0.0;
  return 8 * rt::pow(excess, 1.5);
}

// The Rouse profile of suspended sediment concentration, C(z) = ca ((h - z)/z * a/(h - a))^p, from
// the reference concentration ca at height a, the height z, the Rouse number p and the flow depth
// h. z outside [0, h], a outside (0, h) or a negative Rouse number p is refused; at the bed (z = 0) the profile is infinite
// for p > 0 (non_finite_result) and at the surface (z = h) it is 0 for p > 0.
// Returns: the concentration at height z, in ca's units.
double suspended_load_rouse(double ca, double a, double z, double p, double h) {
  if (!(z >= 0 && z <= h)) fail("height z must lie in [0, h], got z = " + text(z) + " and h = " + text(h));
  if (!(a > 0 && a < h)) fail("reference height a must lie in (0, h), got a = " + text(a) + " and h = " + text(h));
  argument_checks::require_non_negative("Rouse number p", p);
  const double r = (a * (h - z)) / (z * (h - a));
  return rt::pow(r, p) * ca;
}

// The Krumbein phi grain size, -log2(d) with d in millimetres. d = 0 is infinitely fine
// (non_finite_result); d < 0 is refused.
// Returns: phi (dimensionless).
double grain_size_phi(double d) {
  if (d < 0) fail("diameter d must not be negative, got " + text(d));
  return rt::ln(d) / -0.6931471805599453;
}

// Converts a Krumbein phi size to a grain diameter, 2^(-phi).
// Returns: the diameter in millimetres.
double phi_to_mm(double phi) { return rt::pow(2, -phi); }

// The Folk and Ward inclusive graphic standard deviation (sorting), (phi84 - phi16)/4 + (phi95 -
// phi5)/6.6, from percentiles of the phi distribution.
// Returns: the sorting in phi units.
double sorting_coefficient(double phi84, double phi16, double phi95, double phi5) {
  return (phi84 - phi16) * 0.25 + (phi95 - phi5) / 6.6;
}

// The Folk and Ward inclusive graphic skewness, (phi84 + phi16 - 2 phi50) / (2 (phi84 - phi16)) +
// (phi95 + phi5 - 2 phi50) / (2 (phi95 - phi5)). A zero spread in either term is refused.
// Returns: the skewness (dimensionless, roughly -1 to 1).
double skewness_folk_ward(double phi84, double phi16, double phi50, double phi95, double phi5) {
  const double inner = phi84 - phi16;
  const double outer = phi95 - phi5;
  if (inner == 0) fail("spread phi84 - phi16 must not be zero");
  if (outer == 0) fail("spread phi95 - phi5 must not be zero");
  return ((phi84 + phi16) - (phi50 + phi50)) / (inner + inner) +
         ((phi95 + phi5) - (phi50 + phi50)) / (outer + outer);
}

// A sediment budget, input - output + source (positive means net deposition).
// Returns: the net change, in the inputs' units.
double sediment_budget(double input, double output, double source) { return (input - output) + source; }

const Module& module() {
  static const Module m{"sedimentology", {
      fn("settling_velocity_stokes", &settling_velocity_stokes),
      fn("shields_parameter", &shields_parameter),
      fn("critical_shear_stress", &critical_shear_stress),
      fn("bedload_transport", &bedload_transport),
      fn("suspended_load_rouse", &suspended_load_rouse),
      fn("grain_size_phi", &grain_size_phi),
      fn("phi_to_mm", &phi_to_mm),
      fn("sorting_coefficient", &sorting_coefficient),
      fn("skewness_folk_ward", &skewness_folk_ward),
      fn("sediment_budget", &sediment_budget),
  }};
  return m;
}

}  // namespace vorn::lib::sedimentology
