// Module epigenetics: indices of DNA methylation, histone marks, chromatin
// accessibility, imprinting, enhancer and repressor activity and
// transcription-factor binding. A divisor (or sum, or product) that is not
// above 0 gives a fixed answer: 0.0, or 0.5 (balanced) for imprinting_ratio.
// No guard looks at a numerator.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::epigenetics {

using formula::quotient_if_positive;

// Methylation level: methylated reads (or CpGs) over total. A total at or below 0 answers 0.0.
// Returns: the methylated fraction.
double methylation_index(double methylated, double total) { return quotient_if_positive(methylated, total, 0.0); }

// Linear epigenetic clock x1 * x3 + intercept (methylation level times its coefficient, in either
// order, rounded once).
// Returns: the estimated age, in the clock's units (years).
double dna_methylation_age(double x1, double intercept, double x3) { return rt::fma(x1, x3, intercept); }

// Histone acetylation relative to a reference: acetylated signal over reference signal. A reference
// at or below 0 answers 0.0.
// Returns: the ratio.
double histone_acetylation_ratio(double acetylated, double reference) {
  return quotient_if_positive(acetylated, reference, 0.0);
}

// Standardised accessibility (observed - background) / sqrt(background variance). A variance at or
// below 0 answers 0.0.
// Returns: the z-like score.
double chromatin_accessibility(double observed, double background, double variance) {
  return variance > 0 ? (observed - background) / std::sqrt(variance) : 0.0;
}

// Allelic imprinting ratio first / (first + second) from the two parental allele signals. A sum at
// or below 0 answers 0.5 (balanced).
// Returns: the share of the first allele, 0.5 balanced.
double imprinting_ratio(double first, double second) { return quotient_if_positive(first, first + second, 0.5); }

// CpG observed/expected ratio (CpG count * length) / (C count * G count). A length or C * G product
// at or below 0 answers 0.0.
// Returns: the Obs/Exp ratio (above about 0.6 suggests a CpG island).
double cpg_observed_expected(double cpg, double c_count, double g_count, double length) {
  const double n = length * cpg;
  const double d = g_count * c_count;
  if (length <= 0 || d <= 0) return 0.0;
  return n / d;
}

// Silencing efficiency 1 - after / before from expression before and after knock-down, floored at 0
// and not capped at 1. A before not above 0 answers 0.0.
// Returns: the fraction of expression removed.
double gene_silencing_efficiency(double before, double after) {
  if (!(before > 0)) return 0.0;
  const double w = 1.0 - after / before;
  return w < 0 ? 0.0 : w;
}

// Enhancer activity share enhancer / (enhancer + reference). A sum at or below 0 answers 0.0.
// Returns: the index, 0 to 1 for non-negative signals.
double enhancer_activity_index(double enhancer, double reference) {
  return quotient_if_positive(enhancer, enhancer + reference, 0.0);
}

// Polycomb mark enrichment: locus signal over background signal. A background at or below 0 answers
// 0.0.
// Returns: the fold enrichment.
double polycomb_enrichment(double locus, double background) { return quotient_if_positive(locus, background, 0.0); }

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
