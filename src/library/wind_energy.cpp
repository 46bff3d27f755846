// Module wind_energy: wind power, rotor and wake relations. Divisor guards
// compare the divisor's magnitude with 1e-30; exp is the C library's of the
// clamped argument and log the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::wind_energy {

namespace {
constexpr double kPi = 3.141592653589793;
}

double wind_power_available(double air_density, double area, double wind_speed) {
  return wind_speed * (wind_speed * (((air_density * 0.5) * area) * wind_speed));
}
double betz_limit() { return 16.0 / 27.0; }
double power_coefficient(double extracted_power, double available_power) {
  return formula::quotient_unless_tiny(extracted_power, available_power, 0.0);
}
double tip_speed_ratio(double rotational_speed, double rotor_radius, double wind_speed) {
  return formula::quotient_unless_tiny(rotor_radius * rotational_speed, wind_speed, 0.0);
}
double swept_area(double rotor_radius) { return rotor_radius * (rotor_radius * kPi); }
double capacity_factor(double energy, double rated_power, double time) {
  return formula::quotient_unless_tiny(energy, time * rated_power, 0.0);
}
double annual_energy_production(double a, double b, double c) { return (b * a) * c; }
double weibull_mean_wind_speed(double scale, [[maybe_unused]] double shape) { return scale * 0.886; }

double wind_shear_power_law(double reference_speed, double height, double reference_height, double shear_exponent) {
  if (height <= 0 || reference_height <= 0) return 0.0;
  return reference_speed * rt::exp_clamped_libm(shear_exponent * std::log(height / reference_height));
}

double wake_velocity(double free_stream_speed, double thrust_coefficient, double distance, double rotor_length) {
  if (formula::tiny_divisor(rotor_length)) return free_stream_speed;
  const double w = (distance * 0.075) / rotor_length + 1.0;
  const double s = 1.0 - std::sqrt(1.0 - thrust_coefficient);
  return free_stream_speed * (1.0 - s / (w * w));
}

double rotor_thrust(double air_density, double area, double thrust_coefficient, double wind_speed) {
  return wind_speed * ((((air_density * 0.5) * area) * thrust_coefficient) * wind_speed);
}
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
