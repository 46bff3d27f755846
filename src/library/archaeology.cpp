// Module archaeology: radiocarbon and linear dating, survey, assemblage and
// excavation arithmetic. A negative size, count or rate is refused, a zero
// divisor gives non_finite_result, and a share of a zero whole is refused.
// ln and sqrt are the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/argument_checks.h"

namespace vorn::lib::archaeology {

using argument_checks::require_non_negative;

// Conventional radiocarbon age from the fraction of modern carbon remaining: -ln(fraction) /
// lambda, lambda 0.000121 per year by default. A negative fraction or a lambda at or below 0 is
// refused; a fraction of 0 has no finite age (non_finite_result).
// Returns: the age in years BP.
//
// -ln(r) / lambda. The one-argument form, ln(r) / -0.000121, gives the same bits (a fraction of
// exactly 1 answers -0.0 either way).
double radiocarbon_age_bp(double fraction, double lambda) {
  require_non_negative("fraction", fraction);
  if (lambda <= 0) fail("decay constant lambda must be positive, got " + num::format_float64(lambda));
  return -std::log(fraction) / lambda;
}

// Calendar year from a BP age by a linear correction: (1950 - age) + correction (0 by default).
// Returns: the calendar year (negative for BC, astronomical numbering).
double calibrated_date_linear(double age, double correction) { return (1950 - age) + correction; }

// Artifact density: count over area; a negative count or area is refused and a zero area answers
// non_finite_result.
// Returns: artifacts per unit area (per m^2 for m^2).
double artifact_density(double count, double area) {
  require_non_negative("count", count);
  require_non_negative("area", area);
  return count / area;
}

// Site area from the extent of a surface scatter: length times width (a rectangle). A negative side
// is refused.
// Returns: the area, in the square of the length unit.
double site_area_from_scatter(double length, double width) {
  require_non_negative("length", length);
  require_non_negative("width", width);
  return length * width;
}

// Age of a layer from its depth at a constant deposition rate: depth / rate; a negative rate is
// refused and a zero one answers non_finite_result.
// Returns: the age, in the rate's time unit (years for cm and cm/year).
double stratigraphy_depth_to_age_linear(double depth, double rate) {
  require_non_negative("deposition rate", rate);
  return depth / rate;
}

// Dice (Sorensen) similarity of two assemblages: 2 shared / (types_a + types_b); a total at or
// below 0 (two empty assemblages) is refused.
// Returns: the similarity in [0, 1] for consistent counts.
double ceramic_seriation_similarity(double shared, double types_a, double types_b) {
  const double total = types_a + types_b;
  if (total <= 0) fail("types_a + types_b must be positive, got " + num::format_float64(total));
  return (2 * shared) / total;
}

// Combined uncertainty of two independent errors in quadrature: sqrt(e1^2 + e2^2).
// Returns: the combined error, in the errors' unit.
double dating_uncertainty_combined(double error1, double error2) {
  return std::sqrt(error1 * error1 + error2 * error2);
}

// Length of an occupation: end - start.
// Returns: the span, in the dates' unit (negative when end precedes start).
double occupation_span(double start, double end) { return end - start; }

// Discard rate: artifacts over (population times duration); a negative count or product is refused
// and a zero product answers non_finite_result.
// Returns: artifacts discarded per person per time unit.
double discard_rate(double count, double population, double duration) {
  require_non_negative("count", count);
  const double d = population * duration;
  require_non_negative("population times duration", d);
  return count / d;
}

// Survey coverage: area surveyed over total area, in percent; a total at or below 0 is refused.
// Returns: the coverage in percent.
double surveyed_area_coverage(double surveyed, double total) {
  if (total <= 0) fail("total area must be positive, got " + num::format_float64(total));
  return (surveyed / total) * 100;
}

// Volume of a rectangular excavation unit: length times width times depth. A negative side is
// refused.
// Returns: the volume, in the cube of the length unit.
double excavation_volume(double length, double width, double depth) {
  require_non_negative("length", length);
  require_non_negative("width", width);
  require_non_negative("depth", depth);
  return (length * width) * depth;
}

// Margalef richness index (S - 1) / ln N of an assemblage with S types among N artifacts. N at or
// below 1 (ln N not positive) is refused.
// Returns: the Margalef index (S - 1) / ln N.
double artifact_diversity_index(double types, double artifacts) {
  if (artifacts <= 1) fail("artifacts must be above 1, got " + num::format_float64(artifacts));
  return (types - 1) / std::log(artifacts);
}

const Module& module() {
  static const Module m{"archaeology", {
      fn("radiocarbon_age_bp", &radiocarbon_age_bp, 0.000121),
      fn("calibrated_date_linear", &calibrated_date_linear, 0.0),
      fn("artifact_density", &artifact_density),
      fn("site_area_from_scatter", &site_area_from_scatter),
      fn("stratigraphy_depth_to_age_linear", &stratigraphy_depth_to_age_linear),
      fn("ceramic_seriation_similarity", &ceramic_seriation_similarity),
      fn("dating_uncertainty_combined", &dating_uncertainty_combined),
      fn("occupation_span", &occupation_span),
      fn("discard_rate", &discard_rate),
      fn("surveyed_area_coverage", &surveyed_area_coverage),
      fn("excavation_volume", &excavation_volume),
      fn("artifact_diversity_index", &artifact_diversity_index),
  }};
  return m;
}

}  // namespace vorn::lib::archaeology
