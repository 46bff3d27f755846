// cosmology: low-redshift cosmology and stellar formulas with stored
// constants. Nothing is guarded.
#include "core/bind.h"

namespace vorn::lib::cosmology {

namespace {
constexpr double kKmPerMpc = 3.0857e19;
}

double hubble_velocity(double h0, double distance) { return distance * h0; }
double hubble_distance(double h0, double velocity) { return velocity / h0; }
double lookback_time_approx(double z, double h0) { return z / ((z + 1.0) * (h0 / kKmPerMpc)); }
double comoving_distance_approx(double z, double light_speed, double h0) { return (light_speed * z) / h0; }
double luminosity_distance(double comoving_distance, double z) { return (z + 1.0) * comoving_distance; }
double angular_diameter_distance(double comoving_distance, double z) { return comoving_distance / (z + 1.0); }
double cosmic_scale_factor(double z) { return 1.0 / (1.0 + z); }

// 3 H^2 / (8 pi G), 8 pi G stored as 1.6773591496046623e-9.
double critical_density(double h0) {
  const double h = h0 / kKmPerMpc;
  return (h * (h * 3.0)) / 1.6773591496046623e-9;
}

double redshift_from_wavelength(double observed, double emitted) { return (observed - emitted) / emitted; }

// 2 G M / c^2 with 2G = 1.3348e-10 and c^2 = 9e16.
double schwarzschild_radius(double mass) { return (mass * 1.3348e-10) / 9e16; }

// 4 pi R^2 sigma T^4, T^4 as (T T)(T T).
double stefan_boltzmann_luminosity(double radius, double temperature) {
  return ((radius * (radius * 12.566370614359172)) * 5.670374419e-8) *
         ((temperature * temperature) * (temperature * temperature));
}

double wien_peak_wavelength(double temperature) { return 0.002897771955 / temperature; }

const Module& module() {
  static const Module m{"cosmology", {
      fn("hubble_velocity", &hubble_velocity),
      fn("hubble_distance", &hubble_distance),
      fn("lookback_time_approx", &lookback_time_approx),
      fn("comoving_distance_approx", &comoving_distance_approx),
      fn("luminosity_distance", &luminosity_distance),
      fn("angular_diameter_distance", &angular_diameter_distance),
      fn("cosmic_scale_factor", &cosmic_scale_factor),
      fn("critical_density", &critical_density),
      fn("redshift_from_wavelength", &redshift_from_wavelength),
      fn("schwarzschild_radius", &schwarzschild_radius),
      fn("stefan_boltzmann_luminosity", &stefan_boltzmann_luminosity),
      fn("wien_peak_wavelength", &wien_peak_wavelength),
  }};
  return m;
}

}  // namespace vorn::lib::cosmology
