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

// Log2 fold change of a metabolite level against a reference, log2(level / reference) (the log of
// the ratio). A level or reference at or below 0 answers 0.0.
// Returns: the log2 fold change (1.0 for a doubling, negative for a decrease).
//
// log2 of the ratio itself, not a difference of logarithms.
double metabolite_fold_change(double level, double reference) {
  if (level <= 0 || reference <= 0) return 0.0;
  return rt::log2(level / reference);
}

// Pathway enrichment as observed over expected hits, observed / (set_size1 * set_size2 / universe),
// the expectation of a random overlap of two sets in a universe. An expectation at or below 0
// answers 0.0; a zero universe with a zero product gives no number and is refused.
// Returns: the enrichment ratio (1.0 for no enrichment).
//
// A NaN expectation (0 * x / 0) is not caught.
double pathway_enrichment_score(double observed, double set_size1, double set_size2, double universe) {
  const double e = (set_size2 * set_size1) / universe;
  return quotient_if_positive(observed, e, 0.0);
}

// Tanimoto (Jaccard) similarity of two feature sets from counts: common / (features1 + features2 -
// common). A union at or below 0 answers 0.0.
// Returns: the similarity, in [0, 1] for consistent counts.
double chemical_similarity_index(double common, double features1, double features2) {
  return quotient_if_positive(common, (features2 + features1) - common, 0.0);
}

// Ratio of two metabolic fluxes, flux1 / flux2. A flux2 at or below 0 answers 0.0.
// Returns: the flux ratio.
double metabolic_flux_ratio(double flux1, double flux2) { return quotient_if_positive(flux1, flux2, 0.0); }

// Fractional isotope labelling, labelled / total pool. A total at or below 0 answers 0.0.
// Returns: the labelled fraction.
double isotope_label_fraction(double labelled, double total) { return quotient_if_positive(labelled, total, 0.0); }

// Half-life of first-order metabolite turnover, ln 2 / k. A k at or below 0 answers 0.0.
// Returns: the half-life, in the reciprocal of k's time unit.
double metabolite_half_life(double k) { return quotient_if_positive(0.6931471805599453, k, 0.0); }

// Z-score of a measured level, (x - mean) / sd. An sd at or below 0 answers 0.0.
// Returns: the standardised value, in standard deviations.
double normalization_zscore(double x, double mean, double sd) { return quotient_if_positive(x - mean, sd, 0.0); }

// Share of variance explained by a principal component, its variance (eigenvalue) over the total
// variance. A total at or below 0 answers 0.0.
// Returns: the explained fraction.
double principal_component_variance(double component, double total) {
  return quotient_if_positive(component, total, 0.0);
}

// Variable importance in projection of a PLS model, sqrt(n_vars * weighted_ss / total_ss), with
// weighted_ss the variable's weight-weighted explained sum of squares. A total at or below 0
// answers 0.0; a negative radicand is refused (non-finite result).
// Returns: the VIP score (above 1 is usually taken as important).
double vip_score(double weighted_ss, double total_ss, double n_vars) {
  return std::sqrt(quotient_if_positive(n_vars * weighted_ss, total_ss, 0.0));
}

// Euclidean distance from a sum of squared differences s, sqrt(s); the first argument must be
// finite but is not used. A negative s is refused (non-finite result).
// Returns: the distance.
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
