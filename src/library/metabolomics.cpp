// metabolomics: fold changes, enrichment, similarity and ratio figures.
// A divisor that is not above zero answers 0.0; logarithms through the
// runtime's ln (a subnormal ratio gets its true logarithm, an overflowed one
// is infinite).
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::metabolomics {

using formula::quotient_if_positive;

// log2 of the ratio itself, not a difference of logarithms.
double metabolite_fold_change(double level, double reference) {
  if (level <= 0 || reference <= 0) return 0.0;
  return rt::log2(level / reference);
}

// Observed over expected hits; a NaN expectation (0 * x / 0) is not caught.
double pathway_enrichment_score(double observed, double set_size1, double set_size2, double universe) {
  const double e = (set_size2 * set_size1) / universe;
  return quotient_if_positive(observed, e, 0.0);
}

// Intersection over union.
double chemical_similarity_index(double common, double features1, double features2) {
  return quotient_if_positive(common, (features2 + features1) - common, 0.0);
}

double metabolic_flux_ratio(double flux1, double flux2) { return quotient_if_positive(flux1, flux2, 0.0); }

double isotope_label_fraction(double labelled, double total) { return quotient_if_positive(labelled, total, 0.0); }

double metabolite_half_life(double k) { return quotient_if_positive(0.6931471805599453, k, 0.0); }

double normalization_zscore(double x, double mean, double sd) { return quotient_if_positive(x - mean, sd, 0.0); }

double principal_component_variance(double component, double total) {
  return quotient_if_positive(component, total, 0.0);
}

double vip_score(double weighted_ss, double total_ss, double n_vars) {
  return std::sqrt(quotient_if_positive(n_vars * weighted_ss, total_ss, 0.0));
}

// The first argument is checked like every other and takes no part.
double metabolic_distance([[maybe_unused]] double a, double s) { return std::sqrt(s); }

const Module& module() {
  static const Module m{"metabolomics",
                        {
                            fn("metabolite_fold_change", &metabolite_fold_change),
                            fn("pathway_enrichment_score", &pathway_enrichment_score),
                            fn("chemical_similarity_index", &chemical_similarity_index),
                            fn("metabolic_flux_ratio", &metabolic_flux_ratio),
                            fn("isotope_label_fraction", &isotope_label_fraction),
                            fn("metabolite_half_life", &metabolite_half_life),
                            fn("normalization_zscore", &normalization_zscore),
                            fn("principal_component_variance", &principal_component_variance),
                            fn("vip_score", &vip_score),
                            fn("metabolic_distance", &metabolic_distance),
                        }};
  return m;
}

}  // namespace vorn::lib::metabolomics
