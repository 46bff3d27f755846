// genomics: sequencing and genome-assembly statistics. Every quotient
// refuses a denominator argument (a length, a size, a count) that is not
// above 0, and the counts of GC content, coverage and the densities refuse a
// negative value; nothing is clamped, so percentages above 100 pass through.
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::genomics {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

// GC content of a sequence, the G and C bases as a percentage of its length (not clamped). A length
// not above 0, or a negative base count, is refused.
// Returns: 100 (g + c) / length (percent).
double gc_content(double g_count, double c_count, double length) {
  require_positive("length", length);
  require_non_negative("g_count", g_count);
  require_non_negative("c_count", c_count);
  return ((c_count + g_count) / length) * 100;
}

// Genome size from reassociation kinetics, the sample's Cot1/2 over the Cot1/2 of a reference per
// base pair. A reference value not above 0 is refused.
// Returns: the genome size (base pairs).
double genome_size_from_cot(double cot_half, double cot_half_per_base) {
  require_positive("cot_half_per_base", cot_half_per_base);
  return cot_half / cot_half_per_base;
}

// Mean sequencing coverage by the Lander-Waterman estimate, reads times read length over genome
// size. A genome size not above 0, or a negative read count, is refused.
// Returns: the coverage (x).
double coverage_depth(double read_count, double read_length, double genome_size) {
  require_positive("genome_size", genome_size);
  require_non_negative("read_count", read_count);
  return (read_length * read_count) / genome_size;
}

// Rough N50 estimate of an assembly, half the mean contig length, total_length / (2 contig_count).
// A contig count not above 0 is refused.
// Returns: the estimate, in total_length's unit.
double n50_approximation(double total_length, double contig_count) {
  require_positive("contig_count", contig_count);
  return total_length / (contig_count + contig_count);
}

// SNP density, SNPs per kilobase of sequence. A length not above 0, or a negative count, is
// refused.
// Returns: snp_count / (length_bp / 1000) (per kb).
double snp_density(double snp_count, double length_bp) {
  require_positive("length_bp", length_bp);
  require_non_negative("snp_count", snp_count);
  return snp_count / (length_bp / 1000);
}

// Indel rate, insertions and deletions per aligned base. Aligned bases not above 0, or a negative
// count, are refused.
// Returns: indel_count / aligned_bases.
double indel_rate(double indel_count, double aligned_bases) {
  require_positive("aligned_bases", aligned_bases);
  require_non_negative("indel_count", indel_count);
  return indel_count / aligned_bases;
}

// Repeat content of a genome, the fraction of bases in repeats. A genome size not above 0 is
// refused.
// Returns: repeat_bases / genome_bases (a fraction).
double repeat_fraction(double repeat_bases, double genome_bases) {
  require_positive("genome_bases", genome_bases);
  return repeat_bases / genome_bases;
}

// Gene density, genes per megabase of genome. A genome size not above 0, or a negative count, is
// refused.
// Returns: gene_count / (genome_bp / 1e6) (per Mb).
double gene_density(double gene_count, double genome_bp) {
  require_positive("genome_bp", genome_bp);
  require_non_negative("gene_count", gene_count);
  return gene_count / (genome_bp / 1000000);
}

// Share of reads that mapped to the reference, a fraction rather than a percentage. A total not
// above 0 is refused.
// Returns: mapped_reads / total_reads.
double read_mapping_efficiency(double mapped_reads, double total_reads) {
  require_positive("total_reads", total_reads);
  return mapped_reads / total_reads;
}

// Base-call error probability from a Phred quality score, 10^(-Q/10) (Q 30 gives 0.001); any finite
// quality is accepted.
// Returns: the error probability.
double sequencing_error_rate(double phred_quality) { return rt::pow(10, phred_quality / -10); }

const Module& module() {
  static const Module m{"genomics",
                        {
                            fn("gc_content", &gc_content),
                            fn("genome_size_from_cot", &genome_size_from_cot),
                            fn("coverage_depth", &coverage_depth),
                            fn("n50_approximation", &n50_approximation),
                            fn("snp_density", &snp_density),
                            fn("indel_rate", &indel_rate),
                            fn("repeat_fraction", &repeat_fraction),
                            fn("gene_density", &gene_density),
                            fn("read_mapping_efficiency", &read_mapping_efficiency),
                            fn("sequencing_error_rate", &sequencing_error_rate),
                        }};
  return m;
}

}  // namespace vorn::lib::genomics
