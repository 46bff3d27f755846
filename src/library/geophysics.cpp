// Module geophysics: gravity, earth shape, magnetics and seismology formulas;
// angles in radians. Degenerate inputs answer fixed fallback values.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::geophysics {

double gravity_anomaly_bouguer(double observed_gravity, double latitude, double elevation, double density) {
  const double s = std::sin(latitude);
  const double s2a = std::sin(latitude + latitude);
  double n = rt::fma(s * s, 0.005302, 1.0);
  n = rt::fma(s2a * s2a, -0.0000058, n);
  n = (n * -978032.7) / 1000.0;
  double r = n + observed_gravity;
  r = rt::fma(elevation, 0.3086, r);
  return rt::fma(elevation, density * -0.04191, r);
}

double gravitational_acceleration(double latitude, double height) {
  const double s = std::sin(latitude);
  const double u = rt::fma(s * 0.00193185, s, 1.0);
  return (u * 9.7803267714) * ((height + height) / -6371000.0 + 1.0);
}

double magnetic_inclination(double vertical, double horizontal) {
  return horizontal == 0 ? 1000000000.0 : vertical / horizontal;
}

double seismic_p_wave_velocity(double bulk_modulus, double shear_modulus, double density) {
  if (density <= 0) return 0.0;
  return std::sqrt((((shear_modulus * 4.0) / 3.0 + bulk_modulus) * 1000000000.0) / density);
}

double seismic_s_wave_velocity(double shear_modulus, double density) {
  if (density <= 0) return 0.0;
  return std::sqrt((shear_modulus * 1000000000.0) / density);
}

double depth_from_reflection(double two_way_time, double velocity) { return (velocity * two_way_time) * 0.5; }

// Poisson's ratio from the two velocities.
double vp_vs_ratio(double vp, double vs) {
  if (vs <= 0) return 0.5;
  const double q = vp / vs;
  const double r = q * q;
  const double d = (r - 1.0) + (r - 1.0);
  if (d <= 0) return 0.5;
  return (r - 2.0) / d;
}

// Geocentric radius of the ellipsoid with semi-axes 6378137 m and 6356752.314 m.
double earth_radius_at_latitude(double latitude) {
  const double s = std::sin(latitude), c = std::cos(latitude);
  const double a = c * 40680631590769.0, b = s * 40408299981544.36;
  const double cc = c * 6378137.0, d = s * 6356752.314;
  const double den = cc * cc + d * d;
  if (den <= 0) return 6378137.0;
  return std::sqrt((a * a + b * b) / den);
}

double free_air_correction(double height) { return height * 0.3086; }

double isostasy_airy(double topography, double crust_density, double mantle_density) {
  const double diff = mantle_density - crust_density;
  return diff <= 0 ? 0.0 : (crust_density * topography) / diff;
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
