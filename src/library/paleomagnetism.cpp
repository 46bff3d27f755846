// paleomagnetism: the module's own truncated sine, cosine and arctangent
// series, the dipole latitude from inclination built on them, and intensity,
// declination, reversal, Koenigsberger, stability, susceptibility and
// remanence measures. The series are deliberately low order with no argument
// reduction (sin_approx(pi) is about 0.524, a 45 degree inclination gives a
// latitude of about 26.5455); the C library's trigonometry is not used. A
// guard that is not met answers the ordinary result 0.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"

namespace vorn::lib::paleomagnetism {

using formula::quotient_if_positive;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

}  // namespace

// x - x^3/6 + x^5/120.
double sin_approx(double x) {
  const double c = x * x;
  const double c2 = c * c;
  return x * ((1.0 - c / 6.0) + c2 / 120.0);
}

// 1 - x^2/2 + x^4/24.
double cos_approx(double x) {
  const double c = x * x;
  return ((c * -0.5) + 1.0) + (c * c) / 24.0;
}

// x - x^3/3 + x^5/5 - x^7/7 on [0, 1], reflected there from x < 0 and x > 1
// (at most two reflections).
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

// 1e-15 keeps the cosine series off 0.
double paleolatitude(double inclination) {
  const double b = degrees_to_radians(inclination);
  return latitude_of_tangent((sin_approx(b) / (cos_approx(b) + 1e-15)) * 0.5);
}

double virtual_geomagnetic_pole_lat(double inclination) {
  const double b = degrees_to_radians(inclination);
  return latitude_of_tangent((sin_approx(b) / cos_approx(b)) * 0.5);
}

double geomagnetic_intensity(double a1, double a2) { return quotient_if_positive(a1, a2, 0.0); }

double declination_correction(double a1, double a2) { return a1 - a2; }

double magnetic_reversal_rate(double reversals, double span) { return quotient_if_positive(reversals, span, 0.0); }

double koenigsberger_ratio(double a1, double a2, double a3) { return quotient_if_positive(a1, a3 * a2, 0.0); }

double stability_index(double reference, double value) {
  return reference > 0 ? std::fabs(value - reference) / reference : 0.0;
}

double rock_magnetic_susceptibility(double a1, double a2) {
  return a2 <= 0 ? 0.0 : (a1 / (a2 * 0.001)) * 100000000.0;
}

double anhysteretic_remanence(double a1, double a2) { return quotient_if_positive(a1, a2, 0.0); }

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
