// Module solar_energy: photovoltaic calculators. Angles are in degrees
// (converted with pi/180 = 0.017453292519943295); temperatures in degrees
// Celsius and irradiance in W/m^2 where the NOCT constants fix them.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::solar_energy {

namespace {
constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kHalfPi = 1.5707963267948966;

// The arcsine's Taylor series through the ninth power, in powers of z = x^2.
double asin_series(double z) {
  return 1 + z * (0.16666666666666666 + z * (0.075 + z * (0.044642857142857144 + z * 105 / 3456)));
}

// The four ratios answer 0 for a divisor below 1e-30 in magnitude.
double guarded_ratio(double num, double den) {
  if (std::fabs(den) < 1e-30) return 0.0;
  return num / den;
}
}  // namespace

double solar_irradiance_on_surface(double irradiance, double factor) { return irradiance * factor; }

double panel_power_output(double irradiance, double area, double efficiency) {
  return irradiance * area * efficiency;
}

double temperature_derate(double p, double gamma, double t, double t_ref) { return p * (1 + gamma * (t - t_ref)); }

double cell_temperature_noct(double t_ambient, double noct, double g) { return t_ambient + g * ((noct - 20) / 800); }

double solar_declination(double day) { return 23.45 * std::sin((day + 284) * 6.283185307179586 / 365); }

double hour_angle(double solar_time) { return (solar_time - 12) * 15; }

// The altitude's arcsine is the truncated series (error up to about 8e-4
// radians near |s| = 0.7), not a full-precision arcsine.
double solar_altitude(double latitude, double declination, double hour) {
  const double phi = latitude * kRadPerDeg;
  const double delta = declination * kRadPerDeg;
  const double h = hour * kRadPerDeg;
  double s = std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(h);
  if (s > 1) s = 1;
  if (s < -1) s = -1;
  const double a = std::fabs(s);
  double arc;
  if (a <= 0.7) {
    arc = a * asin_series(s * s);
  } else {
    const double y = std::sqrt(1 - s * s);
    arc = kHalfPi - y * asin_series(y * y);
  }
  if (s < 0) arc = -arc;
  return arc / kRadPerDeg;
}

double capacity_factor_solar(double energy, double capacity, double hours) {
  return guarded_ratio(energy, capacity * hours);
}

double lcoe(double cost, double energy) { return guarded_ratio(cost, energy); }

double payback_period(double investment, double savings) { return guarded_ratio(investment, savings); }

// Not capped at 1: an output above the input gives a ratio above 1.
double inverter_efficiency(double output, double input) { return guarded_ratio(output, input); }

double string_voltage(double module_voltage, double count) { return module_voltage * count; }

const Module& module() {
  static const Module m{"solar_energy", {
      fn("solar_irradiance_on_surface", &solar_irradiance_on_surface),
      fn("panel_power_output", &panel_power_output),
      fn("temperature_derate", &temperature_derate),
      fn("cell_temperature_noct", &cell_temperature_noct),
      fn("solar_declination", &solar_declination),
      fn("hour_angle", &hour_angle),
      fn("solar_altitude", &solar_altitude),
      fn("capacity_factor_solar", &capacity_factor_solar),
      fn("lcoe", &lcoe),
      fn("payback_period", &payback_period),
      fn("inverter_efficiency", &inverter_efficiency),
      fn("string_voltage", &string_voltage),
  }};
  return m;
}

}  // namespace vorn::lib::solar_energy
