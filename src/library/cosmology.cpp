// cosmology: low-redshift cosmology and stellar formulas with stored
// constants. Nothing is guarded.
#include "core/bind.h"

namespace vorn::lib::cosmology {

namespace {
constexpr double kKmPerMpc = 3.0857e19;
}

// Hubble's law v = H0 * d, with H0 in km/s/Mpc and the distance in Mpc.
// Returns: the recession velocity in km/s.
double hubble_velocity(double h0, double distance) { return distance * h0; }
// Distance from recession velocity by Hubble's law: velocity / H0, velocity in km/s and H0 in
// km/s/Mpc. An H0 of 0 fails the call as non-finite.
// Returns: the distance in Mpc.
double hubble_distance(double h0, double velocity) { return velocity / h0; }
// Low-redshift lookback time z / ((1 + z) * H0), H0 in km/s/Mpc converted to 1/s (3.0857e19 km per
// Mpc). H0 = 0 or z = -1 fails the call as non-finite.
// Returns: the lookback time in seconds.
double lookback_time_approx(double z, double h0) { return z / ((z + 1.0) * (h0 / kKmPerMpc)); }
// Low-redshift comoving distance c * z / H0, with the speed of light in km/s and H0 in km/s/Mpc. H0
// = 0 fails the call as non-finite.
// Returns: the comoving distance in Mpc.
double comoving_distance_approx(double z, double light_speed, double h0) { return (light_speed * z) / h0; }
// Luminosity distance (1 + z) * comoving distance (flat universe).
// Returns: the luminosity distance, in the comoving distance's unit.
double luminosity_distance(double comoving_distance, double z) { return (z + 1.0) * comoving_distance; }
// Angular-diameter distance comoving distance / (1 + z) (flat universe). z = -1 fails the call as
// non-finite.
// Returns: the angular-diameter distance, in the comoving distance's unit.
double angular_diameter_distance(double comoving_distance, double z) { return comoving_distance / (z + 1.0); }
// Scale factor a = 1 / (1 + z) relative to today. z = -1 fails the call as non-finite.
// Returns: the dimensionless scale factor (1 today).
double cosmic_scale_factor(double z) { return 1.0 / (1.0 + z); }

// Critical density 3 H^2 / (8 pi G) for a Hubble constant H0 in km/s/Mpc (converted to 1/s; G in SI
// units).
// Returns: the critical density in kg/m^3.
//
// 8 pi G is stored as 1.6773591496046623e-9.
double critical_density(double h0) {
  const double h = h0 / kKmPerMpc;
  return (h * (h * 3.0)) / 1.6773591496046623e-9;
}

// Redshift (observed - emitted) / emitted from two wavelengths in one unit. An emitted wavelength
// of 0 fails the call as non-finite.
// Returns: the redshift z (negative for a blueshift).
double redshift_from_wavelength(double observed, double emitted) { return (observed - emitted) / emitted; }

// Schwarzschild radius 2 G M / c^2 with 2G = 1.3348e-10 and c^2 = 9e16 (SI), mass in kg.
// Returns: the radius in m.
double schwarzschild_radius(double mass) { return (mass * 1.3348e-10) / 9e16; }

// Luminosity of a black-body sphere 4 pi R^2 sigma T^4, radius in m and effective temperature in K.
// Overflow fails the call as non-finite.
// Returns: the luminosity in W.
//
// T^4 is formed as (T T)(T T).
double stefan_boltzmann_luminosity(double radius, double temperature) {
  return ((radius * (radius * 12.566370614359172)) * 5.670374419e-8) *
         ((temperature * temperature) * (temperature * temperature));
}

// Wien's displacement law: 0.002897771955 / T, T in K. T = 0 fails the call as non-finite.
// Returns: the peak wavelength in m.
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
