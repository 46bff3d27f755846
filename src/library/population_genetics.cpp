// population_genetics: Hardy-Weinberg, drift, selection, effective size,
// diversity, a simplified Tajima's D, F statistics, mutation load and
// linkage disequilibrium. Range tests read the decoded arguments: a
// frequency outside [0, 1], or a size, count or divisor out of its range, is
// refused before the formula.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "core/argument_checks.h"

namespace vorn::lib::population_genetics {

using argument_checks::require_positive;

namespace {
void require_frequency(double p) {
  if (p > 1 || p < 0) fail("allele frequency p must be in [0, 1], got " + num::format_float64(p));
}
}  // namespace

// Heterozygote frequency under Hardy-Weinberg equilibrium, 2 p (1 - p), from an allele frequency p.
// A p outside [0, 1] is refused.
// Returns: the expected heterozygote frequency.
double hardy_weinberg_freq(double p) {
  require_frequency(p);
  return (p + p) * (1.0 - p);
}

// Standard deviation of the allele-frequency change from genetic drift in one generation, sqrt(p (1
// - p) / (2 N)). An N at or below 0 or a p outside [0, 1] is refused.
// Returns: the drift standard deviation.
double allele_frequency_drift(double p, double n) {
  require_positive("population size n", n);
  require_frequency(p);
  return std::sqrt((p * (1.0 - p)) / (n + n));
}

// Selection response (1 - p) * p * a2 * (p + (1 - p) a3) for allele frequency p. A p outside [0, 1]
// is refused.
// Returns: the value of the formula.
double selection_coefficient(double p, double a2, double a3) {
  require_frequency(p);
  const double q = 1.0 - p;
  const double w = rt::fma(q, a3, p);
  return (q * (p * a2)) * w;
}

// Effective population size with unequal sexes, 4 Nm Nf / (Nm + Nf). A total at or below 0 is
// refused.
// Returns: Ne.
double effective_population_size(double males, double females) {
  const double t = males + females;
  require_positive("males + females", t);
  return ((males * 4.0) * females) / t;
}

// Nucleotide diversity: the total of pairwise differences over the number of pairs n (n - 1) / 2 of
// n sequences. Fewer than two sequences have no pair and are refused.
// Returns: the mean pairwise difference.
double nucleotide_diversity(double n, double differences) {
  if (n < 2) fail("sequence count n must be at least 2, got " + num::format_float64(n));
  return differences / ((n * (n - 1.0)) * 0.5);
}

// Simplified Tajima's D: (k - S / a1) / sqrt(0.05 S + 0.001), a1 the harmonic sum 1 + 1/2 + ...
// over the whole numbers below n (at least the first term), S the segregating sites and k the mean
// pairwise differences; the denominator is a fixed approximation, not Tajima's variance. An n at or
// below 1, or an S at or below 0 (no segregating sites, where D is undefined), is refused. The
// harmonic loop counts against the call's budget.
// Returns: the D statistic.
double tajimas_d_simplified(double n, double s, double k) {
  if (n <= 1) fail("sample size n must be above 1, got " + num::format_float64(n));
  require_positive("segregating sites s", s);
  // The harmonic loop takes one division per whole number below the sample
  // count, every one of them, paid before the first (past 2^53 the counter
  // stops growing and the loop would not end; such counts are far past the
  // call's budget).
  guard::charge(n < 0x1p63 ? static_cast<uint64_t>(n) : UINT64_MAX, guard::kFewOps);
  const double denominator = std::sqrt(rt::fma(s, 0.05, 0.001));
  double h = 0.0;
  double i = 1.0;
  guard::PaidPasses paid(guard::kFewOps);
  do {
    h += 1.0 / i;
    i += 1.0;
    paid.pass();
  } while (n > i);
  return (k - s / h) / denominator;
}

// Wright's fixation index F_ST = (H_T - H_S) / H_T, floored at 0. An H_T at or below 0 is refused.
// Returns: F_ST.
double fst_wright(double ht, double hs) {
  require_positive("total heterozygosity ht", ht);
  return rt::max(0.0, (ht - hs) / ht);
}

// Inbreeding coefficient F = 1 - H_obs / H_exp, H_exp = 2 p (1 - p). An H_exp at or below 0 (a
// fixed or out-of-range p) is refused.
// Returns: F (negative for an excess of heterozygotes).
double inbreeding_coefficient(double p, double observed) {
  const double e = (p + p) * (1.0 - p);
  require_positive("expected heterozygosity 2 p (1 - p)", e);
  return 1.0 - observed / e;
}

// Mutation load as a1 / (2 a2) (mutation rate over twice the selection coefficient, say). An a2 at
// or below 0 is refused.
// Returns: the load.
double mutation_load(double a1, double a2) {
  require_positive("selection coefficient a2", a2);
  return a1 / (a2 + a2);
}

// Linkage disequilibrium D = p_AB - p_A p_B from a haplotype frequency and the two allele
// frequencies.
// A frequency hap, p or q outside [0, 1] is refused with the generic failure.
// Returns: D.
double linkage_disequilibrium(double hap, double p, double q) {
  if (!(hap >= 0 && hap <= 1)) fail("hap = " + num::format_float64(hap) + " is outside [0, 1]");
  if (!(p >= 0 && p <= 1)) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  if (!(q >= 0 && q <= 1)) fail("q = " + num::format_float64(q) + " is outside [0, 1]");
  return rt::fma(-p, q, hap);
}

const Module& module() {
  static const Module m{"population_genetics",
                        {
                            fn("hardy_weinberg_freq", &hardy_weinberg_freq),
                            fn("allele_frequency_drift", &allele_frequency_drift),
                            fn("selection_coefficient", &selection_coefficient),
                            fn("effective_population_size", &effective_population_size),
                            fn("nucleotide_diversity", &nucleotide_diversity),
                            fn("tajimas_d_simplified", &tajimas_d_simplified),
                            fn("fst_wright", &fst_wright),
                            fn("inbreeding_coefficient", &inbreeding_coefficient),
                            fn("mutation_load", &mutation_load),
                            fn("linkage_disequilibrium", &linkage_disequilibrium),
                        }};
  return m;
}

}  // namespace vorn::lib::population_genetics
