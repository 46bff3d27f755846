// population_genetics: Hardy-Weinberg, drift, selection, effective size,
// diversity, a simplified Tajima's D, F statistics, mutation load and
// linkage disequilibrium. Range tests read the decoded arguments; where one
// forces 0 the formula's own value (even NaN or infinite) is discarded.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::population_genetics {

double hardy_weinberg_freq(double p) {
  if (p > 1 || p < 0) return 0.0;
  return (p + p) * (1.0 - p);
}

double allele_frequency_drift(double p, double n) {
  if (n <= 0 || p < 0 || p > 1) return 0.0;
  return std::sqrt((p * (1.0 - p)) / (n + n));
}

double selection_coefficient(double p, double a2, double a3) {
  if (p > 1 || p < 0) return 0.0;
  const double q = 1.0 - p;
  const double w = rt::fma(q, a3, p);
  return (q * (p * a2)) * w;
}

double effective_population_size(double males, double females) {
  const double t = males + females;
  if (t <= 0) return 0.0;
  return ((males * 4.0) * females) / t;
}

double nucleotide_diversity(double n, double differences) {
  if (n < 2) return 0.0;
  return differences / ((n * (n - 1.0)) * 0.5);
}

double tajimas_d_simplified(double n, double s, double k) {
  if (n <= 1 || s <= 0) return 0.0;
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

double fst_wright(double ht, double hs) {
  if (ht <= 0) return 0.0;
  return rt::max(0.0, (ht - hs) / ht);
}

double inbreeding_coefficient(double p, double observed) {
  const double e = (p + p) * (1.0 - p);
  if (e <= 0) return 0.0;
  return 1.0 - observed / e;
}

double mutation_load(double a1, double a2) { return a2 > 0 ? a1 / (a2 + a2) : a1; }

double linkage_disequilibrium(double hap, double p, double q) { return rt::fma(-p, q, hap); }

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
