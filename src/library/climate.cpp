// Module climate: temperature scales, heat index, wind chill, humidity and
// altitude calculators on the Magnus saturation curve. Formulas run in the
// written order with std::fma at the fused steps; exp, ln, sqrt and atan are
// the C library's, and a fractional power is exp(y ln x), so a negative base
// gives a non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::climate {

namespace {

double power(double x, double y) { return std::exp(y * std::log(x)); }

// Magnus saturation vapour pressure (hPa) at t deg C.
double magnus(double t) { return 6.1078 * std::exp((t * 17.27) / (t + 237.3)); }

}  // namespace

// Converts a temperature from degrees Celsius to degrees Fahrenheit: C * 9 / 5 + 32.
// Returns: the temperature in degrees F.
double celsius_to_fahrenheit(double celsius) { return (celsius * 9) / 5 + 32; }

// Converts a temperature from degrees Fahrenheit to degrees Celsius: (F - 32) * 5 / 9.
// Returns: the temperature in degrees C.
double fahrenheit_to_celsius(double fahrenheit) { return ((fahrenheit - 32) * 5) / 9; }

// NWS heat index from air temperature t in degrees F and relative humidity r in percent: Steadman's
// simple estimate when it is below 80 F, otherwise the Rothfusz regression with the low-humidity
// and high-humidity adjustments.
// Returns: the heat index in degrees F.
//
// The simple estimate below 80, else the Rothfusz regression with the dry and humid adjustments.
double heat_index(double t, double r) {
  const double s = 0.5 * rt::fma(r, 0.094, rt::fma(t - 68, 1.2, t + 61));
  if (s < 80) return s;
  double h = rt::fma(2.04901523, t, -42.379);
  h = rt::fma(10.14333127, r, h);
  h = rt::fma(r, -0.22475541 * t, h);
  h = rt::fma(t, -0.00683783 * t, h);
  h = rt::fma(r, -0.05481717 * r, h);
  h = rt::fma(r, t * (t * 0.00122874), h);
  h = rt::fma(r, (t * 0.00085282) * r, h);
  h = rt::fma(r, r * (t * (t * -1.99e-06)), h);
  if (t >= 80 && t <= 112 && r < 13) return rt::fma((13 - r) * -0.25, std::sqrt((17 - std::fabs(t - 95)) / 17), h);
  if (t >= 80 && t <= 87 && r > 85) return h + ((87 - t) / 5) * ((r - 85) / 10);
  return h;
}

// NWS wind chill 35.74 + 0.6215 T - 35.75 v^0.16 + 0.4275 T v^0.16, temperature in degrees F and
// wind speed in mph. Above 50 F or below 3 mph the temperature is answered unchanged.
// Returns: the wind chill in degrees F.
double wind_chill(double t, double v) {
  if (t > 50 || v < 3) return t;
  const double p = power(v, 0.16);
  return rt::fma(0.4275 * t, p, rt::fma(-35.75, p, rt::fma(0.6215, t, 35.74)));
}

// Saturation vapour pressure over water by the Magnus formula 6.1078 e^(17.27 t / (t + 237.3)), t
// in degrees C.
// Returns: the pressure in hPa.
double saturation_vapor_pressure(double t) { return magnus(t); }

// Dew point by the inverted Magnus formula from temperature (degrees C) and relative humidity
// (percent). A humidity at or below 0 is refused.
// Returns: the dew point in degrees C.
double dew_point(double t, double rh) {
  const double g = (t * 17.27) / (t + 237.3) + std::log(rh / 100);
  return (g * 237.3) / (17.27 - g);
}

// Wet-bulb temperature by Stull's empirical fit (2011) from temperature in degrees C and relative
// humidity in percent, at sea-level pressure; valid roughly for 5-99% humidity and -20 to 50 C.
// Returns: the wet-bulb temperature in degrees C.
//
// Stull's wet-bulb fit, with its four arctangents.
double wet_bulb_approx(double t, double rh) {
  const double a = t * std::atan(0.151977 * std::sqrt(rh + 8.313659));
  const double b = std::atan(t + rh);
  const double c = std::atan(rh - 1.676331);
  const double d = (power(rh, 1.5) * 0.00391838) * std::atan(0.023101 * rh);
  return (((a + b) - c) + d) - 4.686035;
}

// Relative humidity from temperature and dew point (degrees C), as the ratio of their Magnus
// saturation pressures, in percent; however small the saturation pressure, it is divided by.
// Returns: the relative humidity in percent.
double relative_humidity(double t, double dew) {
  const double saturated = magnus(t);
  return (magnus(dew) * 100) / saturated;
}

// Australian apparent temperature (Steadman): T + 0.33 e - 0.70 v - 4.00, with the water vapour
// pressure e (hPa) from the relative humidity in percent, temperature in degrees C and wind speed
// in m/s.
// Returns: the apparent temperature in degrees C.
double apparent_temperature(double t, double rh, double wind) {
  const double e = ((rh / 100) * 6.105) * std::exp((t * 17.27) / (t + 237.7));
  return rt::fma(-0.7, wind, rt::fma(0.33, e, t)) - 4;
}

// Cumulus cloud base from the temperature-dew point spread: (T - Td) / 2.5 * 304.8, temperatures in
// degrees C (a 2.5 C spread per 1,000 ft).
// Returns: the cloud base height in metres above the ground.
double cloud_base_height(double t, double dew) { return ((t - dew) / 2.5) * 304.8; }

// Pressure altitude in the standard atmosphere: 44,307.694 (1 - (p / 1013.25)^0.190284), pressure
// in hPa. A pressure at or below 0 is refused.
// Returns: the altitude in metres.
double pressure_altitude(double pressure) { return (1 - power(pressure / 1013.25, 0.190284)) * 44307.694; }

const Module& module() {
  static const Module m{"climate", {
      fn("celsius_to_fahrenheit", &celsius_to_fahrenheit),
      fn("fahrenheit_to_celsius", &fahrenheit_to_celsius),
      fn("heat_index", &heat_index),
      fn("wind_chill", &wind_chill),
      fn("saturation_vapor_pressure", &saturation_vapor_pressure),
      fn("dew_point", &dew_point),
      fn("wet_bulb_approx", &wet_bulb_approx),
      fn("relative_humidity", &relative_humidity),
      fn("apparent_temperature", &apparent_temperature),
      fn("cloud_base_height", &cloud_base_height),
      fn("pressure_altitude", &pressure_altitude),
  }};
  return m;
}

}  // namespace vorn::lib::climate
