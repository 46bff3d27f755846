// Module geophysics: gravity, earth shape, magnetics and seismology formulas;
// angles in radians. Inputs with no physical answer (a density not above 0,
// a P-wave slower than the S-wave) are refused.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::geophysics {

namespace {

void require_positive_density(double density) {
  if (!(density > 0)) fail("density must be positive, got " + num::format_float64(density));
}

}  // namespace

// Simple Bouguer gravity anomaly in mGal: observed gravity less the normal gravity 978.0327 (1 +
// 0.005302 sin^2 phi - 0.0000058 sin^2 2 phi) (the 1967 formula, latitude phi in radians), both in
// Gal and taken to mGal, plus the free-air correction 0.3086 h and less the Bouguer slab 0.04191 rho
// h (elevation h in m, density rho in g/cm^3), both in mGal. The observed gravity is read in Gal, as
// the normal gravity is given (979.5 for 979.5 Gal).
// Returns: the anomaly in mGal.
double gravity_anomaly_bouguer(double observed_gravity, double latitude, double elevation, double density) {
  const double s = std::sin(latitude);
  const double s2a = std::sin(latitude + latitude);
  double n = rt::fma(s * s, 0.005302, 1.0);
  n = rt::fma(s2a * s2a, -0.0000058, n);
  // Both gravities in mGal, so the mGal-per-metre corrections add to the same unit.
  double r = observed_gravity * 1000.0 + n * -978032.7;
  r = rt::fma(elevation, 0.3086, r);
  return rt::fma(elevation, density * -0.04191, r);
}

// Gravity at a latitude (radians) and height (m): the normal gravity 9.7803267714 (1 + 0.00193185
// sin^2 phi) times the free-air factor 1 - 2 h / 6371000.
// Returns: g in m/s^2.
double gravitational_acceleration(double latitude, double height) {
  const double s = std::sin(latitude);
  const double u = rt::fma(s * 0.00193185, s, 1.0);
  return (u * 9.7803267714) * ((height + height) / -6371000.0 + 1.0);
}

// Tangent of the magnetic inclination (dip), the vertical field component over the horizontal one
// (take atan for the angle). A zero horizontal component has no finite tangent (the field is
// vertical, or absent) and answers non_finite_result.
// Returns: vertical / horizontal.
double magnetic_inclination(double vertical, double horizontal) { return vertical / horizontal; }

// P-wave velocity sqrt((K + 4 mu / 3) / rho) from the bulk and shear moduli in GPa and the density
// in kg/m^3. A density at or below 0 is refused.
// Returns: Vp in m/s.
double seismic_p_wave_velocity(double bulk_modulus, double shear_modulus, double density) {
  require_positive_density(density);
  return std::sqrt((((shear_modulus * 4.0) / 3.0 + bulk_modulus) * 1000000000.0) / density);
}

// S-wave velocity sqrt(mu / rho) from the shear modulus in GPa and the density in kg/m^3. A density
// at or below 0 is refused.
// Returns: Vs in m/s.
double seismic_s_wave_velocity(double shear_modulus, double density) {
  require_positive_density(density);
  return std::sqrt((shear_modulus * 1000000000.0) / density);
}

// Reflector depth from a seismic two-way travel time and the average velocity, v t / 2.
// Returns: the depth (m with s and m/s).
double depth_from_reflection(double two_way_time, double velocity) { return (velocity * two_way_time) * 0.5; }

// Poisson's ratio from the P and S wave velocities, ((Vp/Vs)^2 - 2) / (2 ((Vp/Vs)^2 - 1)) (despite
// the name, not the ratio itself). A Vs of 0 (a fluid) answers the limit 0.5; a negative Vs, or a
// Vp not above Vs, is refused.
// Returns: Poisson's ratio.
double vp_vs_ratio(double vp, double vs) {
  if (vs < 0) fail("vs must not be negative, got " + num::format_float64(vs));
  if (!(vp > vs)) {
    fail("vp must exceed vs, got vp " + num::format_float64(vp) + " and vs " + num::format_float64(vs));
  }
  if (vs == 0) return 0.5;
  const double q = vp / vs;
  const double r = q * q;
  const double d = (r - 1.0) + (r - 1.0);
  return (r - 2.0) / d;
}

// Geocentric radius of the WGS84-size ellipsoid (semi-axes 6378137 m and 6356752.314 m) at a
// geodetic latitude in radians.
// Returns: the radius in m.
double earth_radius_at_latitude(double latitude) {
  const double s = std::sin(latitude), c = std::cos(latitude);
  const double a = c * 40680631590769.0, b = s * 40408299981544.36;
  const double cc = c * 6378137.0, d = s * 6356752.314;
  const double den = cc * cc + d * d;
  if (den <= 0) return 6378137.0;
  return std::sqrt((a * a + b * b) / den);
}

// Free-air gravity correction for a height above the datum, 0.3086 mGal per metre.
// Returns: 0.3086 * height (mGal).
double free_air_correction(double height) { return height * 0.3086; }

// Root depth of crust under topography by Airy isostasy, h rho_c / (rho_m - rho_c). A mantle
// density below the crust's is refused; equal densities leave no finite root and answer
// non_finite_result.
// Returns: the root thickness, in the topography's unit.
double isostasy_airy(double topography, double crust_density, double mantle_density) {
  const double diff = mantle_density - crust_density;
  if (diff < 0) {
    fail("mantle_density must not be below crust_density, got " + num::format_float64(mantle_density) +
         " below " + num::format_float64(crust_density));
  }
  return (crust_density * topography) / diff;
}

const Module& module() {
  static const Module m{"geophysics", {
      fn("gravity_anomaly_bouguer", &gravity_anomaly_bouguer),
      fn("gravitational_acceleration", &gravitational_acceleration),
      fn("magnetic_inclination", &magnetic_inclination),
      fn("seismic_p_wave_velocity", &seismic_p_wave_velocity),
      fn("seismic_s_wave_velocity", &seismic_s_wave_velocity),
      fn("depth_from_reflection", &depth_from_reflection),
      fn("vp_vs_ratio", &vp_vs_ratio),
      fn("earth_radius_at_latitude", &earth_radius_at_latitude),
      fn("free_air_correction", &free_air_correction),
      fn("isostasy_airy", &isostasy_airy),
  }};
  return m;
}

}  // namespace vorn::lib::geophysics
