// Module wind_energy: wind power, rotor and wake relations. A divisor within
// 1e-30 of zero is refused; exp is the C library's of the clamped argument
// and log the C library's.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/formula.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"
#include "numeric/special.h"

namespace vorn::lib::wind_energy {

using argument_checks::over_nonzero;
using argument_checks::require_nonzero;

namespace {
constexpr double kPi = 3.141592653589793;
}  // namespace

// Power in the wind through a rotor area: 0.5 rho A v^3, from the air density (kg/m^3), the swept
// area (m^2) and the wind speed (m/s).
// Returns: the power, in watts.
double wind_power_available(double air_density, double area, double wind_speed) {
  return wind_speed * (wind_speed * (((air_density * 0.5) * area) * wind_speed));
}
// The Betz limit: the largest fraction of the wind's kinetic power an ideal rotor can extract,
// 16/27.
// Returns: 16/27, about 0.5926.
double betz_limit() { return 16.0 / 27.0; }
// Power coefficient Cp of a rotor: the extracted power over the power available in the wind (at
// most the Betz limit 16/27 for a real rotor). An available power of 0 is refused; a tiny one gives
// its quotient.
// Returns: Cp (dimensionless).
double power_coefficient(double extracted_power, double available_power) {
  return over_nonzero("available_power", extracted_power, available_power);
}
// Tip speed ratio: omega R / v, the rotational speed (rad/s) times the rotor radius (m) over the
// wind speed (m/s). A wind speed of 0 is refused; a tiny one gives its quotient.
// Returns: the tip speed ratio (dimensionless).
double tip_speed_ratio(double rotational_speed, double rotor_radius, double wind_speed) {
  return over_nonzero("wind_speed", rotor_radius * rotational_speed, wind_speed);
}
// Area swept by a rotor of radius r: pi r^2.
// Returns: the area, in the radius unit squared (m^2 for m).
double swept_area(double rotor_radius) { return rotor_radius * (rotor_radius * kPi); }
// Capacity factor of a turbine: energy produced / (rated power * time), e.g. kWh over kW times
// hours. A rated power or time of 0 is refused; where their product underflows below the normal
// range, the energy is divided by each in turn.
// Returns: the capacity factor as a fraction (normally 0 to 1).
double capacity_factor(double energy, double rated_power, double time) {
  require_nonzero("rated_power", rated_power);
  require_nonzero("time", time);
  const double d = time * rated_power;
  if (d == 0 || std::fpclassify(d) == FP_SUBNORMAL) return (energy / rated_power) / time;
  return energy / d;
}
// Annual energy production: (b * a) * c, e.g. the rated power times the capacity factor times the
// hours in a year (8760).
// Returns: the energy, in the power unit times hours (e.g. kWh for kW).
double annual_energy_production(double a, double b, double c) { return (b * a) * c; }
// Mean wind speed of a Weibull distribution of scale c and shape k: c * Gamma(1 + 1 / k), Gamma the
// C library's tgamma (0.8862269 c for k = 2, the Rayleigh case). A shape of zero or below, which
// has no distribution, is refused with the generic failure.
// Returns: the mean speed, in the scale's unit.
double weibull_mean_wind_speed(double scale, double shape) {
  if (!(shape > 0)) fail("Weibull shape must be positive, got " + num::format_float64(shape));
  return scale * numeric::gamma(1.0 + 1.0 / shape);
}

// Wind speed at another height by the power law: v_ref (h / h_ref)^alpha, from the reference speed,
// the height, the reference height and the shear exponent (about 1/7 over open land).
// At the ground (h = 0) the speed is 0.0; a negative height, or a reference height of zero or
// below, is refused.
// Returns: the speed at height h, in the unit of v_ref.
double wind_shear_power_law(double reference_speed, double height, double reference_height, double shear_exponent) {
  if (height < 0) fail("height must not be negative, got " + num::format_float64(height));
  argument_checks::require_positive("reference_height", reference_height);
  if (height == 0) return 0.0;
  return reference_speed * rt::exp_clamped_libm(shear_exponent * std::log(height / reference_height));
}

// Wind speed in a turbine's wake by the Jensen (Park) model: v0 (1 - (1 - sqrt(1 - Ct)) / (1 +
// 0.075 x / D)^2), from the free-stream speed, the thrust coefficient Ct, the downstream distance x
// and the rotor length D (same length unit; wake decay constant 0.075). A D within 1e-30 of zero
// answers the free-stream speed; Ct > 1 gives a non-finite result.
// Returns: the wake velocity, in the unit of the free-stream speed.
double wake_velocity(double free_stream_speed, double thrust_coefficient, double distance, double rotor_length) {
  if (formula::tiny_divisor(rotor_length)) return free_stream_speed;
  const double w = (distance * 0.075) / rotor_length + 1.0;
  const double s = 1.0 - std::sqrt(1.0 - thrust_coefficient);
  return free_stream_speed * (1.0 - s / (w * w));
}

// Thrust force on a rotor: 0.5 rho A Ct v^2, from the air density (kg/m^3), swept area (m^2),
// thrust coefficient and wind speed (m/s).
// Returns: the thrust, in newtons.
double rotor_thrust(double air_density, double area, double thrust_coefficient, double wind_speed) {
  return wind_speed * ((((air_density * 0.5) * area) * thrust_coefficient) * wind_speed);
}
// Kinetic power density of the wind: 0.5 rho v^3, from the air density (kg/m^3) and the wind speed
// (m/s).
// Returns: the power per swept area, in W/m^2.
double energy_density(double air_density, double wind_speed) {
  return wind_speed * (wind_speed * ((air_density * 0.5) * wind_speed));
}

const Module& module() {
  static const Module m{"wind_energy", {
      fn("wind_power_available", &wind_power_available),
      fn("betz_limit", &betz_limit),
      fn("power_coefficient", &power_coefficient),
      fn("tip_speed_ratio", &tip_speed_ratio),
      fn("swept_area", &swept_area),
      fn("capacity_factor", &capacity_factor),
      fn("annual_energy_production", &annual_energy_production),
      fn("weibull_mean_wind_speed", &weibull_mean_wind_speed),
      fn("wind_shear_power_law", &wind_shear_power_law),
      fn("wake_velocity", &wake_velocity),
      fn("rotor_thrust", &rotor_thrust),
      fn("energy_density", &energy_density),
  }};
  return m;
}

}  // namespace vorn::lib::wind_energy
