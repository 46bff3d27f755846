// meteorology: humidity, temperature indices, altitude and extinction.
// Celsius except potential_temperature (kelvin); pressure in Pa; wind in
// km/h. Each step rounds once, in the order written; fma where fused; ln,
// exp and powers through the runtime's routines, atan from the C library.
#include <cmath>
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::meteorology {

namespace {

// Magnus factor: saturation vapour pressure over its value at 0 degC.
double magnus(double x) { return rt::exp((x * 17.27) / (x + 237.7)); }

}  // namespace

// Dew point from air temperature t (degrees Celsius) and relative humidity rh (percent) by the
// Magnus formula (17.27, 237.7). Air without water vapour has no dew point: a humidity at or below
// 0 answers non_finite_result, as `climate.dew_point` does. Above 100 % the formula runs unclamped.
// Returns: the dew point in degrees Celsius.
double dew_point(double t, double rh) {
  if (!(rh > 0)) return std::numeric_limits<double>::quiet_NaN();
  const double g = (t * 17.27) / (t + 237.7) + rt::ln(rh / 100);
  return (g * 237.7) / (17.27 - g);
}

// Wet-bulb temperature from air temperature (degrees Celsius) and relative humidity (percent) by
// Stull's 2011 empirical fit (valid roughly for rh 5-99 % and -20 to 50 degC). A humidity outside
// 0..100 is refused.
// Returns: the wet-bulb temperature in degrees Celsius.
double wet_bulb_temperature(double t, double rh) {
  if (rh < 0 || rh > 100) fail("relative humidity rh must be in [0, 100], got " + num::format_float64(rh));
  const double a1 = std::atan(std::sqrt(rh + 8.313659) * 0.151977);
  const double a2 = std::atan(t + rh);
  const double a3 = std::atan(rh + -1.676331);
  const double s = rt::fma(a1, t, a2) - a3;
  const double p = rh == 0 ? 0.0 : rt::exp(1.5 * rt::ln(rh));
  const double a4 = std::atan(rh * 0.023101);
  return rt::fma(p * 0.00391838, a4, s) + -4.686035;
}

// Pressure altitude in the standard atmosphere, 44330 (1 - (p / 101325)^(1 / 5.255)), p in pascals.
// A negative pressure is refused; a pressure of 0 answers the formula's limit, 44330 m.
// Returns: the altitude in metres.
//
// 0.19029495718363462 is the double nearest 1 / 5.255. A ratio of 0 (or one that underflows) gives
// ln = -inf and a power of 0.
double pressure_altitude(double p) {
  if (p < 0) fail("pressure p must not be negative, got " + num::format_float64(p));
  const double r = p / 101325;
  const double q = rt::exp(rt::ln(r) * 0.19029495718363462);
  return (1 - q) * 44330;
}

// Relative humidity from air temperature and dew point (both degrees Celsius) as the ratio of their
// Magnus saturation vapour pressures, times 100.
// Returns: the relative humidity in percent.
//
// The common 6.1078 hPa factor cancels.
double relative_humidity(double t, double td) {
  const double mt = magnus(t);
  if (mt <= 0) return 0.0;
  return (magnus(td) * 100) / mt;
}

// Absolute humidity from temperature t (degrees Celsius) and relative humidity rh (percent): 216.7
// e / (t + 273.15), e the vapour pressure rh / 100 * 6.1078 hPa times the Magnus factor. Unguarded:
// t = -273.15 gives a non-finite result, which is refused.
// Returns: the water vapour density in g/m^3.
double absolute_humidity(double t, double rh) {
  return (((rh * (magnus(t) * 6.1078)) / 100) * 216.7) / (t + 273.15);
}

// Wind chill index (the North American formula) from air temperature t (degrees Celsius) and wind
// speed v (km/h), 13.12 + 0.6215 t - 11.37 v^0.16 + 0.3965 t v^0.16. A wind below 5 km/h answers t.
// Returns: the felt temperature in degrees Celsius.
double wind_chill(double t, double v) {
  if (v < 5) return t;
  const double d = rt::fma(t, 0.6215, 13.12);
  const double w = rt::exp(rt::ln(v) * 0.16);
  return rt::fma(w, t * 0.3965, rt::fma(w, -11.37, d));
}

// Heat index by the Rothfusz regression in its Celsius form, from air temperature t (degrees
// Celsius) and relative humidity r (percent), with no low-temperature adjustment.
// Returns: the apparent temperature in degrees Celsius.
//
// Accumulated term by term.
double heat_index(double t, double r) {
  double h = rt::fma(t, 1.61139411, -8.78469475556);
  h = rt::fma(r, 2.33854883889, h);
  h = rt::fma(t * -0.14611605, r, h);
  h = rt::fma(t * -0.012308094, t, h);
  h = rt::fma(r * -0.0164248277778, r, h);
  h = rt::fma(t * (t * 0.002211732), r, h);
  h = rt::fma((t * 0.00072546) * r, r, h);
  h = rt::fma((t * (t * -3.582e-6)) * r, r, h);
  return h;
}

// Potential temperature, T (100000 / p)^0.2854, with T in kelvin and p in pascals (reference 1000
// hPa). A pressure at or below 0 is refused.
// Returns: the potential temperature in kelvin.
double potential_temperature(double t, double p) {
  if (p <= 0) fail("pressure p must be positive, got " + num::format_float64(p));
  const double r = 100000 / p;
  return t * rt::exp(rt::ln(r) * 0.2854);
}

// Precipitable water of a layer, h * rho_v / 1000, with rho_v the vapour density (g/m^3) and h the
// layer depth (m). A depth of 0 holds no water (0.0); a negative depth is refused.
// Returns: the precipitable water in millimetres (kg/m^2).
double precipitable_water(double rho_v, double h) {
  if (h < 0) fail("layer depth h must not be negative, got " + num::format_float64(h));
  if (h == 0) return 0.0;
  return (h * rho_v) / 1000;
}

// Fraction of light transmitted over a path by the Beer-Lambert law, exp(-sigma x), with sigma the
// extinction coefficient and x the path length in its reciprocal unit. A negative sigma or x is
// refused.
// Returns: the transmitted fraction, in (0, 1].
double visibility_extinction(double sigma, double x) {
  if (x < 0 || sigma < 0)
    fail("extinction coefficient sigma and path length x must not be negative, got " + num::format_float64(sigma) +
         " and " + num::format_float64(x));
  return rt::exp(x * -sigma);
}

const Module& module() {
  static const Module m{"meteorology",
                        {
                            fn("dew_point", &dew_point),
                            fn("wet_bulb_temperature", &wet_bulb_temperature),
                            fn("pressure_altitude", &pressure_altitude),
                            fn("relative_humidity", &relative_humidity),
                            fn("absolute_humidity", &absolute_humidity),
                            fn("wind_chill", &wind_chill),
                            fn("heat_index", &heat_index),
                            fn("potential_temperature", &potential_temperature),
                            fn("precipitable_water", &precipitable_water),
                            fn("visibility_extinction", &visibility_extinction),
                        }};
  return m;
}

}  // namespace vorn::lib::meteorology
