// Module dendrochronology: tree-ring calculators (ring-width indices, basal
// area increment, negative-exponential standardisation, series statistics,
// pointer years, crossdating). A zero or negative divisor (a fitted width, a
// count, a variance) is refused; the exponential is the runtime's
// (core/rtmath.h).
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::dendrochronology {

using argument_checks::over_positive;

namespace {
constexpr double kPi = 3.141592653589793;
}  // namespace

// Ring-width index: the measured width over the fitted growth-curve width (same units). A fitted
// width at or below 0 is refused.
// Returns: the dimensionless index (1 = average growth).
double ring_width_index(double w, double f) { return over_positive("fitted width f", w, f); }

// Basal area added by the last ring: pi (R^2 - r^2) from the radius now and the radius one ring
// earlier; r above R gives a negative increment.
// Returns: the increment, in the square of the radius unit.
double basal_area_increment(double big_r, double r) {
  const double t = r * r;
  return rt::fma(big_r, big_r, -t) * kPi;
}

// Ring-width index against a negative-exponential growth curve: w / (a e^(-k t)) at ring age t. A
// curve scale a at or below 0 is refused; a fitted width that underflows to 0 answers
// non_finite_result.
// Returns: the standardised index.
double standardise_negative_exp(double w, double a, double k, double t) {
  if (a <= 0) fail("curve scale a must be positive, got " + num::format_float64(a));
  return w / (a * rt::exp(t * -k));
}

// Sensitivity as the quotient x1 / x0 (e.g. the summed relative width changes over their count). An
// x0 at or below 0 is refused.
// Returns: the sensitivity.
double sensitivity_coefficient(double x0, double x1) { return over_positive("x0", x1, x0); }

// Lag-1 autocorrelation as the quotient x2 / x3 (the lag-1 autocovariance over the variance); x0
// and x1 are read but do not enter the result. An x3 at or below 0 is refused.
// Returns: the autocorrelation.
double first_order_autocorrelation([[maybe_unused]] double x0, [[maybe_unused]] double x1, double x2,
                                   double x3) {
  return over_positive("variance x3", x2, x3);
}

// Expressed population signal n r / (1 + (n - 1) r) from the mean inter-series correlation r and
// the number of series n. A denominator at or below 0 is refused.
// Returns: the EPS (0.85 is the usual acceptance level).
double expressed_population_signal(double r_bar, double n) {
  const double p = r_bar * n;
  const double denominator = (1 - r_bar) + p;
  if (denominator <= 0) {
    fail("denominator 1 + (n - 1) r_bar must be positive, got " + num::format_float64(denominator) + " from r_bar = " +
         num::format_float64(r_bar) + " and n = " + num::format_float64(n));
  }
  return p / denominator;
}

// Signal-free value x - w (x - 1): an index x pulled toward 1 by the weight w.
// Returns: the adjusted index.
double signal_free_mean(double x, double w) { return rt::fma(-w, x - 1, x); }

// Pointer-year threshold m - c * s from the mean, the standard deviation and a multiplier; years
// below it are negative pointer years.
// Returns: the threshold, in the series' units.
double pointer_year_threshold(double m, double s, double c) { return rt::fma(-c, s, m); }

// Crossdating Student t of a correlation: r sqrt(n - 2) / sqrt(1 - r^2) over n overlapping years. n
// at or below 2, or |r| above 1, is refused; |r| = 1 gives an unbounded t (non_finite_result).
// Returns: the t value.
double crossdating_t_value(double r, double n) {
  const double q = r * r;
  if (n <= 2.0) fail("n must be above 2, got " + num::format_float64(n));
  if (q > 1.0) fail("correlation r must lie in [-1, 1], got " + num::format_float64(r));
  return (r * std::sqrt(n - 2)) / std::sqrt(1 - q);
}

// Temperature response as the quotient x0 / x1 (e.g. the covariance of ring index and temperature
// over the temperature variance, a regression slope); x2 to x4 are read but do not enter the
// result. An x1 at or below 0 is refused.
// Returns: the response coefficient.
double temperature_response(double x0, double x1, [[maybe_unused]] double x2, [[maybe_unused]] double x3,
                            [[maybe_unused]] double x4) {
  return over_positive("variance x1", x0, x1);
}

const Module& module() {
  static const Module m{"dendrochronology", {
      fn("ring_width_index", &ring_width_index),
      fn("basal_area_increment", &basal_area_increment),
      fn("standardise_negative_exp", &standardise_negative_exp),
      fn("sensitivity_coefficient", &sensitivity_coefficient),
      fn("first_order_autocorrelation", &first_order_autocorrelation),
      fn("expressed_population_signal", &expressed_population_signal),
      fn("signal_free_mean", &signal_free_mean),
      fn("pointer_year_threshold", &pointer_year_threshold),
      fn("crossdating_t_value", &crossdating_t_value),
      fn("temperature_response", &temperature_response),
  }};
  return m;
}

}  // namespace vorn::lib::dendrochronology
