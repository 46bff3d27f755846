// Module dendrochronology: tree-ring calculators (ring-width indices, basal
// area increment, negative-exponential standardisation, series statistics,
// pointer years, crossdating). A zero or negative divisor answers a fixed
// value; the exponential is the runtime's (core/rtmath.h).
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::dendrochronology {

using formula::quotient_if_positive;

namespace {
constexpr double kPi = 3.141592653589793;
}  // namespace

double ring_width_index(double w, double f) { return quotient_if_positive(w, f, 0.0); }

// r > R gives a negative increment.
double basal_area_increment(double big_r, double r) {
  const double t = r * r;
  return rt::fma(big_r, big_r, -t) * kPi;
}

// The neutral index 1.0 when the fitted width is not positive.
double standardise_negative_exp(double w, double a, double k, double t) {
  const double fitted = a * rt::exp(t * -k);
  return fitted <= 0 ? 1.0 : w / fitted;
}

double sensitivity_coefficient(double x0, double x1) { return quotient_if_positive(x1, x0, 0.0); }

double first_order_autocorrelation([[maybe_unused]] double x0, [[maybe_unused]] double x1, double x2,
                                   double x3) {
  return quotient_if_positive(x2, x3, 0.0);
}

double expressed_population_signal(double r_bar, double n) {
  const double p = r_bar * n;
  return quotient_if_positive(p, (1 - r_bar) + p, 0.0);
}

double signal_free_mean(double x, double w) { return rt::fma(-w, x - 1, x); }

double pointer_year_threshold(double m, double s, double c) { return rt::fma(-c, s, m); }

double crossdating_t_value(double r, double n) {
  const double q = r * r;
  if (n <= 2.0 || q >= 1.0) return 0.0;
  return (r * std::sqrt(n - 2)) / std::sqrt(1 - q);
}

double temperature_response(double x0, double x1, [[maybe_unused]] double x2, [[maybe_unused]] double x3,
                            [[maybe_unused]] double x4) {
  return quotient_if_positive(x0, x1, 0.0);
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
