// Module archaeology: radiocarbon and linear dating, survey, assemblage and
// excavation arithmetic. Guarded inputs answer 0.0 without evaluating the
// formula. ln and sqrt are the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"

namespace vorn::lib::archaeology {

using formula::quotient_if_positive;

// -ln(r) / lambda. The one-argument form, ln(r) / -0.000121, gives the same
// bits (a fraction of exactly 1 answers -0.0 either way).
double radiocarbon_age_bp(double fraction, double lambda) {
  if (fraction <= 0 || lambda <= 0) return 0.0;
  return -std::log(fraction) / lambda;
}

double calibrated_date_linear(double age, double correction) { return (1950 - age) + correction; }

double artifact_density(double count, double area) { return quotient_if_positive(count, area, 0.0); }

double site_area_from_scatter(double length, double width) { return length * width; }

double stratigraphy_depth_to_age_linear(double depth, double rate) { return quotient_if_positive(depth, rate, 0.0); }

double ceramic_seriation_similarity(double shared, double types_a, double types_b) {
  return quotient_if_positive(2 * shared, types_a + types_b, 0.0);
}

double dating_uncertainty_combined(double error1, double error2) {
  return std::sqrt(error1 * error1 + error2 * error2);
}

double occupation_span(double start, double end) { return end - start; }

double discard_rate(double count, double population, double duration) {
  return quotient_if_positive(count, population * duration, 0.0);
}

double surveyed_area_coverage(double surveyed, double total) {
  return quotient_if_positive(surveyed, total, 0.0) * 100;
}

double excavation_volume(double length, double width, double depth) { return (length * width) * depth; }

// Margalef richness (S - 1) / ln N.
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
