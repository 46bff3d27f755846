// Module astronomy: Julian dates, sidereal time, the Sun's declination and
// daily path, parallax, Kepler's equation, magnitudes and ecliptic to
// equatorial coordinates. Angles are in degrees unless a name says radians.
// Int arguments wrap modulo 2^64 as they are read; the Int steps that follow
// (year - 1, month + 13, year + 4716, day + 10) wrap too. Trigonometric
// functions, log10 and pow are the C library's.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/intops.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::astronomy {
namespace {

constexpr double kDeg = 0.017453292519943295;  // degrees to radians
constexpr double kRad = 57.29577951308232;     // radians to degrees

// r - 360 floor(r / 360), then + 360 if still negative.
double reduce_degrees(double r) {
  double v = r - 360 * std::floor(r / 360);
  if (v < 0) v = v + 360;
  return v;
}

// The declination in degrees on day n, 0.9863013698630136 being 360/365.
double declination(int64_t n) {
  return -23.45 * std::cos((static_cast<double>(intops::wrap_add(n, 10)) * 0.9863013698630136) * kDeg);
}

}  // namespace

// Julian date at 0h UT of a calendar date by Meeus' algorithm, the Gregorian calendar for every
// date (no Julian-calendar switch before 1582) and no range check on month or day.
// Returns: the Julian date (ending in .5, midnight).
//
// Meeus, Gregorian calendar for every date, no range checks on month or day. floor(y / 100.0) of
// any Int lies within +-2^57, so both floors convert exactly and B cannot overflow; the sum is
// formed in Float64.
double julian_date(int64_t year, int64_t month, int64_t day) {
  int64_t y = year;
  int64_t m = 0;
  if (month < 3) {
    y = intops::wrap_sub(year, 1);
    m = intops::wrap_add(month, 13);
  } else {
    m = intops::wrap_add(month, 1);
  }
  const int64_t a = rt::to_int64_trunc(std::floor(static_cast<double>(y) / 100.0));
  const int64_t b = rt::to_int64_trunc(std::floor(static_cast<double>(a) * 0.25)) - a + 2;
  const double days = std::floor(30.6001 * static_cast<double>(m)) +
                      std::floor(365.25 * static_cast<double>(intops::wrap_add(y, 4716)));
  return ((days + static_cast<double>(day)) + static_cast<double>(b)) - 1524.5;
}

// Modified Julian date: JD - 2,400,000.5.
// Returns: the MJD in days.
double modified_julian_date(double jd) { return jd - 2400000.5; }

// Local mean sidereal time at a Julian date for an east longitude in degrees, by the IAU 1982
// polynomial in days from J2000.0.
// Returns: the sidereal time in hours, in [0, 24).
double sidereal_time(double jd, double east_longitude) {
  const double d = jd - 2451545.0;
  const double t = d / 36525.0;
  const double theta =
      280.46061837 + 360.98564736629 * d + 0.000387933 * t * t + (t * t * t) / (-38710000.0) + east_longitude;
  return reduce_degrees(theta) / 15;
}

// The Sun's declination on day n of the year (1-based, 1 = January 1) by the cosine approximation
// -23.45 cos(360/365 (n + 10)) in degrees (no equation-of-time or leap-year correction).
// Returns: the declination in degrees.
double solar_declination(int64_t day) { return declination(day); }

// Sunrise hour angle acos(-tan(latitude) tan(declination)), both in degrees. Polar day answers 180
// and polar night 0.
// Returns: the hour angle in degrees, in [0, 180].
double sunrise_hour_angle(double latitude, double decl) {
  const double c = -std::tan(latitude * kDeg) * std::tan(decl * kDeg);
  if (c < -1) return 180.0;
  if (c > 1) return 0.0;
  return std::acos(c) * kRad;
}

// Length of daylight at a latitude (degrees) on day n of the year (1-based), from the Sun's
// declination as in `astronomy.solar_declination` and the sunrise hour angle; no refraction or
// solar-disc correction. Polar day answers 24 and polar night 0.
// Returns: the day length in hours.
double day_length(double latitude, int64_t day) {
  const double c = -std::tan(latitude * kDeg) * std::tan(declination(day) * kDeg);
  if (c < -1) return 24.0;
  if (c > 1) return 0.0;
  const double h = std::acos(c) * kRad;
  return (h + h) / 15;
}

// Parallax angle of an object at a distance in AU seen across a baseline in metres: baseline / (au
// * 1.496e11) radians in arcseconds. A negative distance is refused; a zero one answers
// non_finite_result.
// Returns: the parallax in arcseconds.
double parallax_correction(double au, double baseline) {
  if (au < 0) fail("distance au must not be negative, got " + num::format_float64(au));
  return (baseline / (au * 149600000000.0)) * 206265.0;
}

// Solves Kepler's equation E - e sin E = M for the eccentric anomaly by Newton's method from E = M:
// at most 100 steps, stopping once a step is below the tolerance (1e-10 by default). Angles in
// radians.
// Returns: the eccentric anomaly E in radians.
//
// Newton's method on E - e sin E = M from E = M: at most 100 steps, stopping after the first step
// with |d| below the tolerance (a NaN step never stops).
double kepler_equation(double mean_anomaly, double e, double tolerance) {
  double ecc = mean_anomaly;
  for (int step = 0; step < 100; ++step) {
    const double d = (ecc - e * std::sin(ecc) - mean_anomaly) / (1 - e * std::cos(ecc));
    ecc = ecc - d;
    if (std::fabs(d) < tolerance) break;
  }
  return ecc;
}

// Orbital period around the Sun by Kepler's third law: a^1.5 with the semi-major axis in AU. A
// negative axis is refused.
// Returns: the period in years.
double orbital_period(double au) { return std::pow(au, 1.5); }

// Apparent magnitude from absolute magnitude and distance by the distance modulus: M + 5 log10(d) -
// 5, d in parsecs (no extinction). A negative distance is refused; a zero one answers
// non_finite_result.
// Returns: the apparent magnitude.
double apparent_magnitude(double absolute, double parsecs) {
  argument_checks::require_non_negative("parsecs", parsecs);
  return 5 * std::log10(parsecs) + absolute - 5;
}

// Distance from the distance modulus: 10^((m - M + 5) / 5), from absolute magnitude M and apparent
// magnitude m.
// Returns: the distance in parsecs.
double distance_from_magnitude(double absolute, double apparent) {
  return std::pow(10.0, ((apparent - absolute) + 5) / 5);
}

// Converts ecliptic coordinates (longitude, latitude) to equatorial ones at the given obliquity of
// the ecliptic, all in degrees.
// Returns: [right ascension in degrees in [0, 360), declination in degrees in [-90, 90]].
//
// The declination is the arcsine of s written as acos(sqrt(1 - s^2)) with the sign of s.
std::vector<double> ecliptic_to_equatorial(double longitude, double latitude, double obliquity) {
  const double lambda = longitude * kDeg;
  const double beta = latitude * kDeg;
  const double eps = obliquity * kDeg;
  const double y = std::cos(eps) * std::sin(lambda) - std::tan(beta) * std::sin(eps);
  const double x = std::cos(lambda);
  const double h = std::sqrt(x * x + y * y);
  double alpha = 0;
  if (!(h < 1e-15)) {
    alpha = std::acos(x / h) * kRad;
    if (y < 0) alpha = -alpha;
  }
  double s = std::cos(eps) * std::sin(beta) + std::sin(eps) * std::cos(beta) * std::sin(lambda);
  if (s < -1) s = -1;
  if (s > 1) s = 1;
  double dec = std::acos(std::sqrt(1 - s * s)) * kRad;
  if (s < 0) dec = -dec;
  return {reduce_degrees(alpha), dec};
}

const Module& module() {
  static const Module m{"astronomy", {
      fn("julian_date", &julian_date),
      fn("modified_julian_date", &modified_julian_date),
      fn("sidereal_time", &sidereal_time),
      fn("solar_declination", &solar_declination),
      fn("sunrise_hour_angle", &sunrise_hour_angle),
      fn("day_length", &day_length),
      fn("parallax_correction", &parallax_correction),
      fn("kepler_equation", &kepler_equation, 1e-10),
      fn("orbital_period", &orbital_period),
      fn("apparent_magnitude", &apparent_magnitude),
      fn("distance_from_magnitude", &distance_from_magnitude),
      fn("ecliptic_to_equatorial", &ecliptic_to_equatorial),
  }};
  return m;
}

}  // namespace vorn::lib::astronomy
