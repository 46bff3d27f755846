// marine: physical-oceanography formulas. Each step rounds once, in the
// order written, except the fused steps marked fma; sin is the C library's
// and sqrt the correctly rounded one.
#include <cmath>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::marine {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Twice the Earth's angular velocity, 1/s.
constexpr double kTwoOmega = 0.000145842;

// Seawater density from a linear equation of state about 1025 kg/m^3 at 10 degC and salinity 35:
// 1025 + 0.7 (S - 35) - 0.15 (T - 10), T in degrees Celsius and S in practical salinity units.
// Returns: the density in kg/m^3.
double seawater_density(double temperature, double salinity) {
  return rt::fma(temperature + -10.0, -0.15, rt::fma(salinity + -35.0, 0.7, 1025.0));
}

// Phase speed of a deep-water gravity wave, sqrt(g L / (2 pi)), wavelength in m and gravity in
// m/s^2. A negative product gives no root and is refused (non-finite result).
// Returns: the wave speed in m/s.
double wave_speed_deep(double wavelength, double gravity) { return std::sqrt((wavelength * gravity) / kTwoPi); }

// Speed of a shallow-water wave, sqrt(g h), depth in m. A negative product gives no root and is
// refused (non-finite result).
// Returns: the wave speed in m/s.
double wave_speed_shallow(double depth, double gravity) { return std::sqrt(depth * gravity); }

// Wave period, wavelength / speed. A wave of nonzero wavelength whose speed is exactly 0 never
// completes a period (non_finite_result); both 0 gives no period at all and is refused.
// Returns: the period in seconds (for m and m/s).
double wave_period(double wavelength, double speed) {
  return argument_checks::over_not_both_zero("speed", wavelength, speed);
}

// Significant wave height from the zeroth spectral moment, Hm0 = 4 sqrt(m0), m0 in m^2. A negative
// m0 gives no root and is refused (non-finite result).
// Returns: the wave height in metres.
double significant_wave_height(double m0) { return std::sqrt(m0) * 4.0; }

// Tidal range, high water minus low water.
// Returns: the range, in the levels' unit.
double tidal_range(double high, double low) { return high - low; }

// Empirical ocean mixed-layer depth from wind speed U, 10 + U^2 / 2 (U in m/s); the second argument
// must be finite but is not used.
// Returns: the depth estimate in metres.
double mixed_layer_depth_estimate(double wind_speed, [[maybe_unused]] double second_value) {
  return rt::fma(wind_speed, wind_speed * 0.5, 10.0);
}

// Ekman layer depth, pi sqrt(2 Az / |f|), with Az the vertical eddy viscosity (m^2/s) and f the
// Coriolis parameter (1/s, by magnitude); the first argument must be finite but is not used. An f
// of 0 answers 0.0.
// Returns: the depth in metres.
double ekman_depth([[maybe_unused]] double first_value, double f, double az) {
  if (f == 0) return 0.0;
  return std::sqrt((az + az) / std::fabs(f)) * kPi;
}

// Coriolis parameter f = 2 Omega sin(latitude), latitude in degrees (negative south) and 2 Omega =
// 1.45842e-4 1/s.
// Returns: f in 1/s, negative in the southern hemisphere.
double coriolis_parameter(double latitude) { return std::sin((latitude * kPi) / 180.0) * kTwoOmega; }

// Brunt-Vaisala (buoyancy) frequency, N = sqrt(-(g / rho0) drho/dz), with gradient the density
// gradient drho/dz (kg/m^4, z positive upward). An unstable column (negative radicand) answers 0.0.
// Returns: N in rad/s.
//
// A NaN x is not caught.
double buoyancy_frequency(double g, double rho0, double gradient) {
  const double x = ((-gradient) / rho0) * g;
  if (x < 0) return 0.0;
  return std::sqrt(x);
}

// Rough salinity from conductivity with a linear temperature correction, 0.5 * conductivity * (1 -
// 0.02 (T - 25)), T in degrees Celsius (conductivity in mS/cm).
// Returns: the salinity estimate in practical salinity units.
double salinity_from_conductivity(double conductivity, double temperature) {
  return (conductivity * 0.5) * rt::fma(temperature + -25.0, -0.02, 1.0);
}

// Hydrostatic pressure as the product of three factors, (factor2 * factor3) * factor1, such as
// density, gravity and depth (SI units give pascals, no atmospheric term).
// Returns: the product, the pressure in Pa for SI inputs.
double ocean_pressure_at_depth(double factor1, double factor2, double factor3) { return (factor2 * factor3) * factor1; }

const Module& module() {
  static const Module m{"marine",
                        {
                            fn("seawater_density", &seawater_density),
                            fn("wave_speed_deep", &wave_speed_deep),
                            fn("wave_speed_shallow", &wave_speed_shallow),
                            fn("wave_period", &wave_period),
                            fn("significant_wave_height", &significant_wave_height),
                            fn("tidal_range", &tidal_range),
                            fn("mixed_layer_depth_estimate", &mixed_layer_depth_estimate),
                            fn("ekman_depth", &ekman_depth),
                            fn("coriolis_parameter", &coriolis_parameter),
                            fn("buoyancy_frequency", &buoyancy_frequency),
                            fn("salinity_from_conductivity", &salinity_from_conductivity),
                            fn("ocean_pressure_at_depth", &ocean_pressure_at_depth),
                        }};
  return m;
}

}  // namespace vorn::lib::marine
