// Module dendrology: tree measurement calculators, with the polynomial sine
// and cosine that the hypsometer height uses. Evaluated in the written order
// with no fused steps; powers are the runtime's (core/rtmath.h), so a
// negative diameter under a fractional power gives a non-finite result. A
// length, diameter or mass divided by must be positive, or the call is
// refused.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::dendrology {

using argument_checks::require_positive;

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

// Sine by its Taylor series to the fifth power, x (1 - x^2/6 + x^4/120), with no range reduction:
// accurate near 0 only (error about 5e-3 at pi/2).
// Returns: the approximate sine of x (radians).
double sin_approx(double x) {
  const double x2 = x * x;
  return x * ((1 - x2 / 6) + (x2 * x2) / 120);
}

// Cosine by its Taylor series to the fourth power, 1 - x^2/2 + x^4/24, with no range reduction:
// accurate near 0 only (error about 2e-2 at pi/2).
// Returns: the approximate cosine of x (radians).
double cos_approx(double x) { return cos_series(x); }

// Tree height from a hypsometer: distance * (tan(top angle) + tan(base angle)), angles in degrees,
// the base angle measured downward, tangents by the series sine over the series cosine (accurate
// for moderate angles only).
// Returns: the height, in the distance's unit.
double tree_height_from_hypsometer(double distance, double angle_top, double angle_base) {
  const double top = (angle_top * kPi) / 180;
  const double base = (angle_base * kPi) / 180;
  return (tan_series(top) + tan_series(base)) * distance;
}

// Crown projection area pi a b of an elliptical crown with radii a and b.
// Returns: the area, in the square of the radius unit.
double crown_area(double a, double b) { return (a * kPi) * b; }

// Crown competition term 0.001257 n d^1.7 for n trees of diameter d (runtime power; a negative
// diameter fails as non-finite). A negative tree count is refused.
// Returns: the competition factor.
double crown_competition_factor(double diameter, double n) {
  argument_checks::require_non_negative("n", n);
  return rt::pow(diameter, 1.7) * (n * 0.001257);
}

// Stem taper as the plain ratio b / a (not multiplied by 100), e.g. the diameter decrease over the
// stem length. An a at or below 0 is refused.
// Returns: the taper ratio.
double stem_taper_percentage(double a, double b) {
  require_positive("stem length a", a);
  return b / a;
}

// Heartwood area share (a / b)^2 from the heartwood and stem diameters. A b at or below 0 is
// refused.
// Returns: the area ratio.
double heartwood_ratio(double a, double b) {
  require_positive("stem diameter b", b);
  return (a / b) * (a / b);
}

// Allometric sapwood area k * dbh^1.8 (runtime power; a negative diameter fails as non-finite).
// Returns: the sapwood area, in the units k is fitted for.
double sapwood_area_from_dbh(double diameter, double k) { return rt::pow(diameter, 1.8) * k; }

// Allometric root biomass 0.26 * 0.0673 * dbh^2.42: a biomass curve of the diameter scaled by a
// root share of 0.26 (runtime power; a negative diameter fails as non-finite).
// Returns: the root biomass, in the units the curve is fitted for.
double root_biomass_allometric(double diameter) { return (rt::pow(diameter, 2.42) * 0.0673) * 0.26; }

// Allometric leaf biomass 0.11 * dbh^1.6 * sqrt(height). A negative height is refused.
// Returns: the leaf biomass, in the units the curve is fitted for.
double leaf_biomass_allometric(double diameter, double height) {
  argument_checks::require_non_negative("height", height);
  return std::sqrt(height) * (rt::pow(diameter, 1.6) * 0.11);
}

// Tree age a + b: rings counted plus the years the tree took to reach the sampling height.
// Returns: the age in years.
double tree_age_from_rings(double a, double b) { return a + b; }

// Foliar nitrogen as the plain ratio a / b (not multiplied by 100): nitrogen mass over leaf dry
// mass. A b at or below 0 is refused.
// Returns: the nitrogen fraction.
double foliar_nitrogen_content(double a, double b) {
  require_positive("leaf dry mass b", b);
  return a / b;
}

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
