// Module archaeology: radiocarbon and linear dating, survey, assemblage and
// excavation arithmetic. Guarded inputs answer 0.0 without evaluating the
// formula. ln and sqrt are the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"

namespace vorn::lib::archaeology {

using formula::quotient_if_positive;

// Conventional radiocarbon age from the fraction of modern carbon remaining: -ln(fraction) /
// lambda, lambda 0.000121 per year by default. A fraction or lambda at or below 0 answers 0.0.
// Returns: the age in years BP.
//
// -ln(r) / lambda. The one-argument form, ln(r) / -0.000121, gives the same bits (a fraction of
// exactly 1 answers -0.0 either way).
double radiocarbon_age_bp(double fraction, double lambda) {
  if (fraction <= 0 || lambda <= 0) return 0.0;
  return -std::log(fraction) / lambda;
}

// Calendar year from a BP age by a linear correction: (1950 - age) + correction (0 by default).
// Returns: the calendar year (negative for BC, astronomical numbering).
double calibrated_date_linear(double age, double correction) { return (1950 - age) + correction; }

// Artifact density: count over area; an area at or below 0 answers 0.0.
// Returns: artifacts per unit area (per m^2 for m^2).
double artifact_density(double count, double area) { return quotient_if_positive(count, area, 0.0); }

// Site area from the extent of a surface scatter: length times width (a rectangle).
// Returns: the area, in the square of the length unit.
double site_area_from_scatter(double length, double width) { return length * width; }

// Age of a layer from its depth at a constant deposition rate: depth / rate; a rate at or below 0
// answers 0.0.
// Returns: the age, in the rate's time unit (years for cm and cm/year).
double stratigraphy_depth_to_age_linear(double depth, double rate) { return quotient_if_positive(depth, rate, 0.0); }

// Dice (Sorensen) similarity of two assemblages: 2 shared / (types_a + types_b); a total at or
// below 0 answers 0.0.
// Returns: the similarity in [0, 1] for consistent counts.
double ceramic_seriation_similarity(double shared, double types_a, double types_b) {
  return quotient_if_positive(2 * shared, types_a + types_b, 0.0);
}

// Combined uncertainty of two independent errors in quadrature: sqrt(e1^2 + e2^2).
// Returns: the combined error, in the errors' unit.
double dating_uncertainty_combined(double error1, double error2) {
  return std::sqrt(error1 * error1 + error2 * error2);
}

// Length of an occupation: end - start.
// Returns: the span, in the dates' unit (negative when end precedes start).
double occupation_span(double start, double end) { return end - start; }

// Discard rate: artifacts over (population times duration); a product at or below 0 answers 0.0.
// Returns: artifacts discarded per person per time unit.
double discard_rate(double count, double population, double duration) {
  return quotient_if_positive(count, population * duration, 0.0);
}

// Survey coverage: area surveyed over total area, in percent; a total at or below 0 answers 0.0.
// Returns: the coverage in percent.
double surveyed_area_coverage(double surveyed, double total) {
  return quotient_if_positive(surveyed, total, 0.0) * 100;
}

// Volume of a rectangular excavation unit: length times width times depth.
// Returns: the volume, in the cube of the length unit.
double excavation_volume(double length, double width, double depth) { return (length * width) * depth; }

// Margalef richness index (S - 1) / ln N of an assemblage with S types among N artifacts. N at or
// below 1 answers 0.0.
// Returns: the Margalef index (S - 1) / ln N.
double artifact_diversity_index(double types, double artifacts) {
  if (artifacts <= 1) return 0.0;
  const double l = std::log(artifacts);
  if (std::fabs(l) < 1e-15) return 0.0;
  return (types - 1) / l;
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
