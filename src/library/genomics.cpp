// genomics: sequencing and genome-assembly statistics. Every quotient
// answers exactly 0 when its denominator argument is <= 0; nothing is
// clamped, so percentages above 100 and negative counts pass through.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::genomics {

// Percent of G and C bases.
double gc_content(double g_count, double c_count, double length) {
  if (!(length > 0)) return 0.0;
  return ((c_count + g_count) / length) * 100;
}

double genome_size_from_cot(double cot_half, double cot_half_per_base) {
  if (!(cot_half_per_base > 0)) return 0.0;
  return cot_half / cot_half_per_base;
}

double coverage_depth(double read_count, double read_length, double genome_size) {
  if (!(genome_size > 0)) return 0.0;
  return (read_length * read_count) / genome_size;
}

// Half the mean contig length.
double n50_approximation(double total_length, double contig_count) {
  if (!(contig_count > 0)) return 0.0;
  return total_length / (contig_count + contig_count);
}

// Per kilobase.
double snp_density(double snp_count, double length_bp) {
  if (!(length_bp > 0)) return 0.0;
  return snp_count / (length_bp / 1000);
}

double indel_rate(double indel_count, double aligned_bases) {
  if (!(aligned_bases > 0)) return 0.0;
  return indel_count / aligned_bases;
}

double repeat_fraction(double repeat_bases, double genome_bases) {
  if (!(genome_bases > 0)) return 0.0;
  return repeat_bases / genome_bases;
}

// Per megabase.
double gene_density(double gene_count, double genome_bp) {
  if (!(genome_bp > 0)) return 0.0;
  return gene_count / (genome_bp / 1000000);
}

// A fraction, not a percentage.
double read_mapping_efficiency(double mapped_reads, double total_reads) {
  if (!(total_reads > 0)) return 0.0;
  return mapped_reads / total_reads;
}

// Phred: 10^(-Q/10); any finite quality is accepted.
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
