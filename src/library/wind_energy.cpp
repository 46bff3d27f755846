// Module wind_energy: wind power, rotor and wake relations. Divisor guards
// compare the divisor's magnitude with 1e-30; exp is the C library's of the
// clamped argument and log the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "library/detail/formula.h"

namespace vorn::lib::wind_energy {

namespace {
constexpr double kPi = 3.141592653589793;
}

double wind_power_available(double a, double b, double c) { return c * (c * (((a * 0.5) * b) * c)); }
double betz_limit() { return 16.0 / 27.0; }
double power_coefficient(double a, double b) { return formula::quotient_unless_tiny(a, b, 0.0); }
double tip_speed_ratio(double a, double b, double c) { return formula::quotient_unless_tiny(b * a, c, 0.0); }
double swept_area(double a) { return a * (a * kPi); }
double capacity_factor(double a, double b, double c) { return formula::quotient_unless_tiny(a, c * b, 0.0); }
double annual_energy_production(double a, double b, double c) { return (b * a) * c; }
double weibull_mean_wind_speed(double a, double) { return a * 0.886; }

double wind_shear_power_law(double a, double b, double c, double d) {
  if (b <= 0 || c <= 0) return 0.0;
  return a * rt::exp_clamped_libm(d * std::log(b / c));
}

double wake_velocity(double a, double b, double c, double d) {
  if (formula::tiny_divisor(d)) return a;
  const double w = (c * 0.075) / d + 1.0;
  const double s = 1.0 - std::sqrt(1.0 - b);
  return a * (1.0 - s / (w * w));
}

double rotor_thrust(double a, double b, double c, double d) { return d * ((((a * 0.5) * b) * c) * d); }
double energy_density(double a, double b) { return b * (b * ((a * 0.5) * b)); }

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
