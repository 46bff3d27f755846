// paleomagnetism: the module's own truncated sine, cosine and arctangent
// series, the dipole latitude from inclination built on them, and intensity,
// declination, reversal, Koenigsberger, stability, susceptibility and
// remanence measures. The series are deliberately low order with no argument
// reduction (sin_approx(pi) is about 0.524, a 45 degree inclination gives a
// latitude of about 26.5455); the C library's trigonometry is not used. A
// divisor that is not above 0 is refused.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/argument_checks.h"

namespace vorn::lib::paleomagnetism {

using argument_checks::over_positive;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

}  // namespace

// The module's sine, the truncated series x - x^3/6 + x^5/120 with no argument reduction: close to
// sin x only near 0 (sin_approx(pi) is about 0.524).
// Returns: the series value at x (radians).
//
// x - x^3/6 + x^5/120.
double sin_approx(double x) {
  const double c = x * x;
  const double c2 = c * c;
  return x * ((1.0 - c / 6.0) + c2 / 120.0);
}

// The module's cosine, the truncated series 1 - x^2/2 + x^4/24 with no argument reduction: close to
// cos x only near 0 (its first zero is near 1.592 rather than pi/2).
// Returns: the series value at x (radians).
//
// 1 - x^2/2 + x^4/24.
double cos_approx(double x) {
  const double c = x * x;
  return ((c * -0.5) + 1.0) + (c * c) / 24.0;
}

// The module's arctangent, the series x - x^3/3 + x^5/5 - x^7/7 on [0, 1], extended by odd symmetry
// for x < 0 and by pi/2 - atan(1/x) for |x| > 1; off by up to about 0.06 near |x| = 1.
// Returns: the angle in radians, in [-pi/2, pi/2].
//
// x - x^3/3 + x^5/5 - x^7/7 on [0, 1], reflected there from x < 0 and x > 1 (at most two
// reflections).
double atan_approx(double x) {
  double sign = 1.0;
  if (x < 0) {
    sign = -1.0;
    x = -x;
  }
  bool reflected = false;
  if (x > 1) {
    reflected = true;
    x = 1.0 / x;
  }
  const double c = x * x;
  const double c2 = c * c;
  const double c3 = c * c2;
  const double p = c / -3.0 + 1.0;
  double r = x * ((p + c2 / 5.0) - c3 / 7.0);
  if (reflected) r = kHalfPi - r;
  return sign < 0 ? -r : r;
}

// The geocentric axial dipole, tan(latitude) = tan(inclination) / 2, on the
// series above: an inclination past the cosine series' first zero (about
// 91.24 degrees) gives a negative latitude.
namespace {

double degrees_to_radians(double deg) { return (deg * kPi) / 180.0; }
double latitude_of_tangent(double t) { return (atan_approx(t) * 180.0) / kPi; }

}  // namespace

// Paleolatitude from the inclination of remanent magnetisation by the geocentric axial dipole law,
// tan(latitude) = tan(inclination) / 2, evaluated on the module's own series
// (`paleomagnetism.sin_approx`, `paleomagnetism.cos_approx`, `paleomagnetism.atan_approx`; 45
// degrees gives about 26.5455). 1e-15 is added to the cosine so it never divides by 0; past about
// 91.24 degrees the latitude turns negative.
// Returns: the latitude in degrees.
//
// 1e-15 keeps the cosine series off 0.
double paleolatitude(double inclination) {
  const double b = degrees_to_radians(inclination);
  return latitude_of_tangent((sin_approx(b) / (cos_approx(b) + 1e-15)) * 0.5);
}

// Latitude of the virtual geomagnetic pole from an inclination, by the same dipole law and series
// as `paleomagnetism.paleolatitude` but without the 1e-15 term (at the cosine series' zero the
// tangent is infinite and the latitude 90 degrees).
// Returns: the latitude in degrees.
double virtual_geomagnetic_pole_lat(double inclination) {
  const double b = degrees_to_radians(inclination);
  return latitude_of_tangent((sin_approx(b) / cos_approx(b)) * 0.5);
}

// Field intensity as the quotient a1 / a2. An a2 that is not above 0 is refused.
// Returns: a1 / a2.
double geomagnetic_intensity(double a1, double a2) { return over_positive("a2", a1, a2); }

// Declination corrected by subtracting a reference declination: a1 - a2.
// Returns: the corrected declination, in the arguments' angular unit.
double declination_correction(double a1, double a2) { return a1 - a2; }

// Geomagnetic reversal rate: reversals per unit of the time span. A span that is not above 0 is
// refused.
// Returns: reversals / span.
double magnetic_reversal_rate(double reversals, double span) { return over_positive("span", reversals, span); }

// Koenigsberger ratio Q of remanent to induced magnetisation: a1 / (a3 * a2), the natural remanence
// over the susceptibility times the field. A denominator that is not above 0 is refused.
// Returns: Q (dimensionless).
double koenigsberger_ratio(double a1, double a2, double a3) { return over_positive("a3 * a2", a1, a3 * a2); }

// Relative departure of a value from a reference, |value - reference| / reference. A reference that
// is not above 0 is refused.
// Returns: the index as a fraction.
double stability_index(double reference, double value) {
  return over_positive("reference", std::fabs(value - reference), reference);
}

// Susceptibility from a measured moment and a sample size: (a1 / (0.001 * a2)) * 1e8. An a2 that is
// not above 0 is refused.
// Returns: the susceptibility, scaled by 1e8.
double rock_magnetic_susceptibility(double a1, double a2) {
  if (a2 <= 0) fail("sample size a2 must be positive, got " + num::format_float64(a2));
  return (a1 / (a2 * 0.001)) * 100000000.0;
}

// Anhysteretic remanence as the quotient a1 / a2 (a remanence per unit of the biasing field, say).
// An a2 that is not above 0 is refused.
// Returns: a1 / a2.
double anhysteretic_remanence(double a1, double a2) { return over_positive("biasing field a2", a1, a2); }

// Median of a coercivity spectrum estimated as the midpoint of two coercivities, (a1 + a2) / 2.
// Returns: the midpoint, in the arguments' field unit.
double coercivity_spectrum_median(double a1, double a2) { return (a1 + a2) * 0.5; }

const Module& module() {
  static const Module m{"paleomagnetism",
                        {
                            fn("virtual_geomagnetic_pole_lat", &virtual_geomagnetic_pole_lat),
                            fn("sin_approx", &sin_approx),
                            fn("cos_approx", &cos_approx),
                            fn("atan_approx", &atan_approx),
                            fn("paleolatitude", &paleolatitude),
                            fn("geomagnetic_intensity", &geomagnetic_intensity),
                            fn("declination_correction", &declination_correction),
                            fn("magnetic_reversal_rate", &magnetic_reversal_rate),
                            fn("koenigsberger_ratio", &koenigsberger_ratio),
                            fn("stability_index", &stability_index),
                            fn("rock_magnetic_susceptibility", &rock_magnetic_susceptibility),
                            fn("anhysteretic_remanence", &anhysteretic_remanence),
                            fn("coercivity_spectrum_median", &coercivity_spectrum_median),
                        }};
  return m;
}

}  // namespace vorn::lib::paleomagnetism
