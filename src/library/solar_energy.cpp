// Module solar_energy: photovoltaic calculators. Angles are in degrees
// (converted with pi/180 = 0.017453292519943295); temperatures in degrees
// Celsius and irradiance in W/m^2 where the NOCT constants fix them.
#include <cmath>
#include <limits>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"

namespace vorn::lib::solar_energy {

namespace {
constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kHalfPi = 1.5707963267948966;

// The arcsine's Taylor series through the ninth power, in powers of z = x^2.
double asin_series(double z) {
  return 1 + z * (0.16666666666666666 + z * (0.075 + z * (0.044642857142857144 + z * 105 / 3456)));
}

// The ratios of lcoe and inverter_efficiency refuse a zero divisor (a tiny one divides).
double guarded_ratio(double num, double den, const char* name) {
  if (den == 0) fail(std::string(name) + " must not be zero");
  return num / den;
}
}  // namespace

// The irradiance on a tilted surface, irradiance * factor (the caller's geometric factor, for
// example cos of the incidence angle).
// Returns: the irradiance in W/m^2.
double solar_irradiance_on_surface(double irradiance, double factor) { return irradiance * factor; }

// The electrical output of a panel, irradiance * area * efficiency (efficiency as a fraction).
// Returns: the power in W for W/m^2 and m^2.
double panel_power_output(double irradiance, double area, double efficiency) {
  return irradiance * area * efficiency;
}

// The temperature-derated power p (1 + gamma (t - t_ref)), gamma the power temperature coefficient
// per degree C (negative for silicon).
// Returns: the derated power, in p's unit.
double temperature_derate(double p, double gamma, double t, double t_ref) { return p * (1 + gamma * (t - t_ref)); }

// The cell temperature by the NOCT model, T_ambient + G (NOCT - 20) / 800, with G the irradiance in
// W/m^2 and temperatures in degrees C.
// Returns: the cell temperature in degrees C.
double cell_temperature_noct(double t_ambient, double noct, double g) { return t_ambient + g * ((noct - 20) / 800); }

// Cooper's solar declination for a day of the year (1 .. 365), 23.45 sin(2 pi (284 + day) / 365).
// Returns: the declination in degrees.
double solar_declination(double day) { return 23.45 * std::sin((day + 284) * 6.283185307179586 / 365); }

// The solar hour angle, 15 degrees per hour from solar noon: (solar_time - 12) * 15 (negative in
// the morning).
// Returns: the hour angle in degrees.
double hour_angle(double solar_time) { return (solar_time - 12) * 15; }

// The solar altitude angle from latitude, declination and hour angle (all degrees), asin(sin phi
// sin delta + cos phi cos delta cos h). The arcsine is a truncated Taylor series (error up to about
// 8e-4 radians, about 0.05 degrees, near |s| = 0.7), not a full-precision arcsine.
// Returns: the altitude in degrees (negative below the horizon).
//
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

// The capacity factor energy / (capacity * hours). A zero capacity or hours is refused; a product
// of the two below the normal range is divided out one factor at a time.
// Returns: the capacity factor as a fraction (kWh over kW times h).
double capacity_factor_solar(double energy, double capacity, double hours) {
  if (capacity == 0) fail("capacity must not be zero");
  if (hours == 0) fail("hours must not be zero");
  const double rated = capacity * hours;
  if (std::fabs(rated) < std::numeric_limits<double>::min()) return energy / capacity / hours;
  return energy / rated;
}

// A simple levelised cost of energy, total cost / total energy (no discounting). An energy of 0 is
// refused.
// Returns: the cost per energy unit (for example currency per kWh).
double lcoe(double cost, double energy) { return guarded_ratio(cost, energy, "energy"); }

// The simple payback period, investment / annual savings. No savings never pay an investment back:
// the period is infinite (non_finite_result); with no investment either it is refused.
// Returns: the payback time in years for annual savings.
double payback_period(double investment, double savings) {
  if (savings == 0 && investment == 0) fail("investment and savings must not both be zero");
  return investment / savings;
}

// The inverter efficiency output / input power, not capped at 1. An input of 0 is refused.
// Returns: the efficiency as a fraction.
//
// Not capped at 1: an output above the input gives a ratio above 1.
double inverter_efficiency(double output, double input) { return guarded_ratio(output, input, "input"); }

// The voltage of a series string, module voltage * module count. A negative count is refused.
// Returns: the string voltage in V.
double string_voltage(double module_voltage, double count) {
  argument_checks::require_non_negative("count", count);
  return module_voltage * count;
}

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
