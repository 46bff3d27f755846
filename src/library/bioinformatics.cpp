// Module bioinformatics: composition, melting-temperature, DNA-mass,
// alignment, coverage and Phred calculators on counts and scores (no
// sequence text). log10 is the C library's ln over the correctly rounded
// ln 10, and the Phred power the C library's pow. Every divisor, however
// small, is divided by; a percentage of a zero whole and a negative count or
// concentration are refused.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/intops.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::bioinformatics {

using argument_checks::percent_over_nonzero;
using argument_checks::require_count;

namespace {

double salt_corrected_tm(double t, double s) {
  argument_checks::require_non_negative("sodium_mm", s);
  return t + rt::log10_clib(s / 1000) * 16.6;
}

// A probability of exactly 1 gives -0.0; 0 gives +infinity (no error has
// an unbounded quality), answered as non-finite.
double phred_from_error(double p) {
  if (!(p >= 0 && p <= 1)) fail("error_probability = " + num::format_float64(p) + " is outside [0, 1]");
  if (p == 0) return std::numeric_limits<double>::infinity();
  return (std::log(p) * -10) / rt::kLn10Exact;
}

}  // namespace

// GC content: G + C count over sequence length, in percent. A negative count or a zero length is
// refused.
// Returns: the GC content in percent.
double gc_content(double gc_count, double sequence_length) {
  argument_checks::require_non_negative("gc_count", gc_count);
  return percent_over_nonzero("sequence_length", gc_count, sequence_length);
}

// Melting temperature of a short oligonucleotide by the Wallace rule 2 (A + T) + 4 (G + C), from
// the base counts. A negative count is refused.
// Returns: Tm in degrees C.
//
// The Wallace rule, 2 (A + T) + 4 (G + C) with one rounding of the sum.
double tm_basic(double count_a, double count_t, double count_g, double count_c) {
  argument_checks::require_non_negative("count_a", count_a);
  argument_checks::require_non_negative("count_t", count_t);
  argument_checks::require_non_negative("count_g", count_g);
  argument_checks::require_non_negative("count_c", count_c);
  return rt::fma(2.0, count_a + count_t, 4 * (count_g + count_c));
}

// Salt correction of a melting temperature: Tm + 16.6 log10([Na+] / 1000), sodium in mM (so 1 M
// leaves it unchanged). A negative sodium concentration is refused; 0 has no finite correction
// (non_finite_result).
// Returns: the corrected Tm in degrees C.
double tm_salt_adjusted(double tm, double sodium_mm) { return salt_corrected_tm(tm, sodium_mm); }

// Approximate mass of a DNA strand: length in bases times the mean mass per base (330 Da by
// default, single-stranded).
// Returns: the molecular weight in daltons (g/mol).
double molecular_weight_dna(double length_bases, double weight_per_base) { return length_bases * weight_per_base; }

// Percent identity of an alignment: matching positions over alignment length. A zero length is
// refused.
// Returns: the identity in percent.
double sequence_identity(double matches, double alignment_length) {
  return percent_over_nonzero("alignment_length", matches, alignment_length);
}

// Whether an alignment E-value is significant, strictly below the threshold.
// Returns: true when evalue < threshold.
bool evalue_significance(double evalue, double threshold) { return evalue < threshold; }

// Mean sequencing depth (Lander-Waterman C = L N / G): total bases sequenced over genome length. A
// zero genome length answers non_finite_result.
// Returns: the mean coverage (fold, "x").
double coverage_depth(double total_bases, double genome_length) { return total_bases / genome_length; }

// Passes a precomputed N50 through: the second argument is answered unchanged, the first is read
// (it must be a finite number) but unused. No N50 is computed from contig lengths.
// Returns: second_value.
//
// Answers its second argument; the first is only decoded.
double n50_from_values([[maybe_unused]] double first_value, double second_value) { return second_value; }

// Base-call error probability of a Phred quality score: 10^(-Q/10). A score below 0 is refused: its
// probability would exceed 1.
// Returns: the error probability (0.001 for Q30).
double phred_quality_to_error(double quality) {
  if (quality < 0) fail("a quality score below 0 has no error probability");
  return std::pow(10.0, quality / -10);
}

// Phred quality of an error probability: -10 log10(p), not rounded. A probability outside [0, 1] is
// refused; 0 (no error) has an unbounded quality, answered as a non-finite result rather than a
// score.
// Returns: the quality score Q.
double error_to_phred_quality(double error_probability) { return phred_from_error(error_probability); }

// Number of whole codons in a run of nucleotides: floor(nucleotides / 3). A negative count is
// refused.
// Returns: the codon count.
int64_t codon_count(int64_t nucleotides) {
  require_count("nucleotides", nucleotides);
  return intops::floor_div(nucleotides, 3);
}

// Amino acids encoded by an open reading frame of `codons` codons, the stop codon not counted:
// max(codons, 1) - 1. A negative count is refused.
// Returns: the number of amino acids (0 for one codon or none).
int64_t amino_acid_count(int64_t codons) {
  require_count("codons", codons);
  return (codons > 1 ? codons : 1) - 1;
}

const Module& module() {
  static const Module m{"bioinformatics", {
      fn("gc_content", &gc_content),
      fn("tm_basic", &tm_basic),
      fn("tm_salt_adjusted", &tm_salt_adjusted),
      fn("molecular_weight_dna", &molecular_weight_dna, 330.0),
      fn("sequence_identity", &sequence_identity),
      fn("evalue_significance", &evalue_significance),
      fn("coverage_depth", &coverage_depth),
      fn("n50_from_values", &n50_from_values),
      fn("phred_quality_to_error", &phred_quality_to_error),
      fn("error_to_phred_quality", &error_to_phred_quality),
      fn("codon_count", &codon_count),
      fn("amino_acid_count", &amino_acid_count),
  }};
  return m;
}

}  // namespace vorn::lib::bioinformatics
