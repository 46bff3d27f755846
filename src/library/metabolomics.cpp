// metabolomics: fold changes, enrichment, similarity and ratio figures.
// A divisor at or below zero that has no quotient is refused; logarithms
// through the runtime's ln (a subnormal ratio gets its true logarithm, an
// overflowed one is infinite).
#include <cmath>
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::metabolomics {

using argument_checks::over_positive;

// Log2 fold change of a metabolite level against a reference, log2(level / reference) (the log of
// the ratio). A negative level or reference is refused; a level or reference of 0 makes the fold
// change infinite (non_finite_result).
// Returns: the log2 fold change (1.0 for a doubling, negative for a decrease).
//
// log2 of the ratio itself, not a difference of logarithms.
double metabolite_fold_change(double level, double reference) {
  if (level < 0 || reference < 0)
    fail("level and reference must not be negative, got " + num::format_float64(level) + " and " +
         num::format_float64(reference));
  return rt::log2(level / reference);
}

// Pathway enrichment as observed over expected hits, observed / (set_size1 * set_size2 / universe),
// the expectation of a random overlap of two sets in a universe. A universe or an expectation at or
// below 0 (an empty set) is refused.
// Returns: the enrichment ratio (1.0 for no enrichment).
//
// A NaN expectation is not caught.
double pathway_enrichment_score(double observed, double set_size1, double set_size2, double universe) {
  if (universe <= 0) fail("universe must be positive, got " + num::format_float64(universe));
  const double e = (set_size2 * set_size1) / universe;
  return over_positive("expected overlap set_size1 * set_size2 / universe", observed, e);
}

// Tanimoto (Jaccard) similarity of two feature sets from counts: common / (features1 + features2 -
// common). A union at or below 0 is refused.
// Returns: the similarity, in [0, 1] for consistent counts.
double chemical_similarity_index(double common, double features1, double features2) {
  return over_positive("union features1 + features2 - common", common, (features2 + features1) - common);
}

// Ratio of two metabolic fluxes, flux1 / flux2; a negative (reverse) flux divides. A flux2 of 0 is
// refused.
// Returns: the flux ratio.
double metabolic_flux_ratio(double flux1, double flux2) {
  if (flux2 == 0) fail("flux2 must not be zero");
  return flux1 / flux2;
}

// Fractional isotope labelling, labelled / total pool. A total at or below 0 is refused.
// Returns: the labelled fraction.
double isotope_label_fraction(double labelled, double total) { return over_positive("total pool", labelled, total); }

// Half-life of first-order metabolite turnover, ln 2 / k. With no turnover (k = 0) the half-life is
// infinite (non_finite_result); a negative k is refused.
// Returns: the half-life, in the reciprocal of k's time unit.
double metabolite_half_life(double k) {
  if (k < 0) fail("rate constant k must not be negative, got " + num::format_float64(k));
  if (k == 0) return std::numeric_limits<double>::infinity();
  return 0.6931471805599453 / k;
}

// Z-score of a measured level, (x - mean) / sd. An sd at or below 0 is refused.
// Returns: the standardised value, in standard deviations.
double normalization_zscore(double x, double mean, double sd) { return over_positive("sd", x - mean, sd); }

// Share of variance explained by a principal component, its variance (eigenvalue) over the total
// variance. A total at or below 0 is refused.
// Returns: the explained fraction.
double principal_component_variance(double component, double total) {
  return over_positive("total variance", component, total);
}

// Variable importance in projection of a PLS model, sqrt(n_vars * weighted_ss / total_ss), with
// weighted_ss the variable's weight-weighted explained sum of squares. A negative n_vars, or a total
// at or below 0, is refused; a negative radicand is refused (non-finite result).
// Returns: the VIP score (above 1 is usually taken as important).
double vip_score(double weighted_ss, double total_ss, double n_vars) {
  argument_checks::require_non_negative("n_vars", n_vars);
  return std::sqrt(over_positive("total_ss", n_vars * weighted_ss, total_ss));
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
