// marine: physical-oceanography formulas. Each step rounds once, in the
// order written, except the fused steps marked fma; sin is the C library's
// and sqrt the correctly rounded one.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::marine {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Twice the Earth's angular velocity, 1/s.
constexpr double kTwoOmega = 0.000145842;

// Linear equation of state about 1025 kg/m^3 at 10 degC and salinity 35.
double seawater_density(double temperature, double salinity) {
  return rt::fma(temperature + -10.0, -0.15, rt::fma(salinity + -35.0, 0.7, 1025.0));
}

// A negative radicand in the wave speeds and heights is left to surface as
// a non-finite result.
double wave_speed_deep(double wavelength, double gravity) { return std::sqrt((wavelength * gravity) / kTwoPi); }

double wave_speed_shallow(double depth, double gravity) { return std::sqrt(depth * gravity); }

double wave_period(double wavelength, double speed) { return formula::quotient_or(wavelength, speed, 0.0); }

double significant_wave_height(double m0) { return std::sqrt(m0) * 4.0; }

double tidal_range(double high, double low) { return high - low; }

// The second value is checked on the wire but takes no part.
double mixed_layer_depth_estimate(double wind_speed, [[maybe_unused]] double second_value) {
  return rt::fma(wind_speed, wind_speed * 0.5, 10.0);
}

// The first value is checked on the wire but takes no part; f counts by
// magnitude, and a zero f answers 0.0 whatever Az is.
double ekman_depth([[maybe_unused]] double first_value, double f, double az) {
  if (f == 0) return 0.0;
  return std::sqrt((az + az) / std::fabs(f)) * kPi;
}

double coriolis_parameter(double latitude) { return std::sin((latitude * kPi) / 180.0) * kTwoOmega; }

// A stable column (x >= 0) gives N; x < 0 answers 0.0, a NaN x is not caught.
double buoyancy_frequency(double g, double rho0, double gradient) {
  const double x = ((-gradient) / rho0) * g;
  if (x < 0) return 0.0;
  return std::sqrt(x);
}

double salinity_from_conductivity(double conductivity, double temperature) {
  return (conductivity * 0.5) * rt::fma(temperature + -25.0, -0.02, 1.0);
}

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
