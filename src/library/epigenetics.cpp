// Module epigenetics: indices of DNA methylation, histone marks, chromatin
// accessibility, imprinting, enhancer and repressor activity and
// transcription-factor binding. A divisor (or sum, or product) that is not
// above 0 is refused. No check looks at a numerator.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::epigenetics {

using argument_checks::over_positive;

// Methylation level: methylated reads (or CpGs) over total. A total at or below 0 is refused.
// Returns: the methylated fraction.
double methylation_index(double methylated, double total) { return over_positive("total", methylated, total); }

// Linear epigenetic clock x1 * x3 + intercept (methylation level times its coefficient, in either
// order, rounded once).
// Returns: the estimated age, in the clock's units (years).
double dna_methylation_age(double x1, double intercept, double x3) { return rt::fma(x1, x3, intercept); }

// Histone acetylation relative to a reference: acetylated signal over reference signal. A reference
// at or below 0 is refused.
// Returns: the ratio.
double histone_acetylation_ratio(double acetylated, double reference) {
  return over_positive("reference", acetylated, reference);
}

// Standardised accessibility (observed - background) / sqrt(background variance). A variance at or
// below 0 is refused.
// Returns: the z-like score.
double chromatin_accessibility(double observed, double background, double variance) {
  if (!(variance > 0)) fail("variance must be positive, got " + num::format_float64(variance));
  return (observed - background) / std::sqrt(variance);
}

// Allelic imprinting ratio first / (first + second) from the two parental allele signals. A sum at
// or below 0 is refused.
// Returns: the share of the first allele, 0.5 balanced.
double imprinting_ratio(double first, double second) { return over_positive("first + second", first, first + second); }

// CpG observed/expected ratio (CpG count * length) / (C count * G count). A length or C * G product
// at or below 0 is refused.
// Returns: the Obs/Exp ratio (above about 0.6 suggests a CpG island).
double cpg_observed_expected(double cpg, double c_count, double g_count, double length) {
  const double n = length * cpg;
  const double d = g_count * c_count;
  if (length <= 0) fail("length must be positive, got " + num::format_float64(length));
  return over_positive("c_count * g_count", n, d);
}

// Silencing efficiency 1 - after / before from expression before and after knock-down, floored at 0
// and not capped at 1. A before not above 0 is refused.
// Returns: the fraction of expression removed.
double gene_silencing_efficiency(double before, double after) {
  if (!(before > 0)) fail("before must be positive, got " + num::format_float64(before));
  const double w = 1.0 - after / before;
  return w < 0 ? 0.0 : w;
}

// Enhancer activity share enhancer / (enhancer + reference). A sum at or below 0 is refused.
// Returns: the index, 0 to 1 for non-negative signals.
double enhancer_activity_index(double enhancer, double reference) {
  return over_positive("enhancer + reference", enhancer, enhancer + reference);
}

// Polycomb mark enrichment: locus signal over background signal. A background at or below 0 is
// refused.
// Returns: the fold enrichment.
double polycomb_enrichment(double locus, double background) { return over_positive("background", locus, background); }

// Transcription-factor occupancy as the product of its three factors.
// Returns: the product x1 * x2 * x3.
double transcription_factor_occupancy(double x1, double x2, double x3) { return (x2 * x1) * x3; }

const Module& module() {
  static const Module m{"epigenetics", {
      fn("methylation_index", &methylation_index),
      fn("dna_methylation_age", &dna_methylation_age),
      fn("histone_acetylation_ratio", &histone_acetylation_ratio),
      fn("chromatin_accessibility", &chromatin_accessibility),
      fn("imprinting_ratio", &imprinting_ratio),
      fn("cpg_observed_expected", &cpg_observed_expected),
      fn("gene_silencing_efficiency", &gene_silencing_efficiency),
      fn("enhancer_activity_index", &enhancer_activity_index),
      fn("polycomb_enrichment", &polycomb_enrichment),
      fn("transcription_factor_occupancy", &transcription_factor_occupancy),
  }};
  return m;
}

}  // namespace vorn::lib::epigenetics
