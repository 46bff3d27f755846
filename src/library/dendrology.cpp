// Module dendrology: tree measurement calculators, with the polynomial sine
// and cosine that the hypsometer height uses. Evaluated in the written order
// with no fused steps; powers are the runtime's (core/rtmath.h), so a
// negative diameter under a fractional power gives a non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::dendrology {

using formula::quotient_if_positive;

namespace {
constexpr double kPi = 3.141592653589793;

// The cosine series to the fourth power.
double cos_series(double x) {
  const double x2 = x * x;
  return (x2 * -0.5 + 1) + (x2 * x2) / 24;
}

// The series tangent: the cosine carries a tiny offset, nothing else guards
// the division.
double tan_series(double x) {
  const double x2 = x * x;
  const double s = x * ((x2 / -6 + 1) + (x2 * x2) / 120);
  return s / (cos_series(x) + 1e-15);
}
}  // namespace

// The sine series to the fifth power, no range reduction.
double sin_approx(double x) {
  const double x2 = x * x;
  return x * ((1 - x2 / 6) + (x2 * x2) / 120);
}

double cos_approx(double x) { return cos_series(x); }

double tree_height_from_hypsometer(double distance, double angle_top, double angle_base) {
  const double top = (angle_top * kPi) / 180;
  const double base = (angle_base * kPi) / 180;
  return (tan_series(top) + tan_series(base)) * distance;
}

double crown_area(double a, double b) { return (a * kPi) * b; }

double crown_competition_factor(double diameter, double n) { return rt::pow(diameter, 1.7) * (n * 0.001257); }

// A plain ratio (not a percentage).
double stem_taper_percentage(double a, double b) { return quotient_if_positive(b, a, 0.0); }

double heartwood_ratio(double a, double b) {
  if (b <= 0) return 0.0;
  return (a / b) * (a / b);
}

double sapwood_area_from_dbh(double diameter, double k) { return rt::pow(diameter, 1.8) * k; }

double root_biomass_allometric(double diameter) { return (rt::pow(diameter, 2.42) * 0.0673) * 0.26; }

double leaf_biomass_allometric(double diameter, double height) {
  return std::sqrt(height) * (rt::pow(diameter, 1.6) * 0.11);
}

double tree_age_from_rings(double a, double b) { return a + b; }

// A plain ratio (not a percentage).
double foliar_nitrogen_content(double a, double b) { return quotient_if_positive(a, b, 0.0); }

const Module& module() {
  static const Module m{"dendrology", {
      fn("tree_height_from_hypsometer", &tree_height_from_hypsometer),
      fn("sin_approx", &sin_approx),
      fn("cos_approx", &cos_approx),
      fn("crown_area", &crown_area),
      fn("crown_competition_factor", &crown_competition_factor),
      fn("stem_taper_percentage", &stem_taper_percentage),
      fn("heartwood_ratio", &heartwood_ratio),
      fn("sapwood_area_from_dbh", &sapwood_area_from_dbh),
      fn("root_biomass_allometric", &root_biomass_allometric),
      fn("leaf_biomass_allometric", &leaf_biomass_allometric),
      fn("tree_age_from_rings", &tree_age_from_rings),
      fn("foliar_nitrogen_content", &foliar_nitrogen_content),
  }};
  return m;
}

}  // namespace vorn::lib::dendrology
