// palynology: pollen concentration, accumulation and influx, diversity,
// percentages, ratios, germination, productivity and transport. Products and
// quotients go left to right as written; exp and ln are the runtime's, fused
// steps are std::fma. A divisor, count or abundance that is not above 0 is
// refused; the germination index is clipped to [0, 1].
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::palynology {

using argument_checks::over_positive;
using argument_checks::require_non_negative;

// Pollen concentration by the marker (exotic spike) method: (a1 * a3) / (a2 * a4), a1 pollen
// counted, a2 markers counted, a3 markers added and a4 the sample volume or mass. An a2 or a4 that
// is not above 0 is refused.
// Returns: grains per unit of a4.
double pollen_concentration(double a1, double a2, double a3, double a4) {
  if (!(a2 > 0 && a4 > 0))
    fail("markers counted a2 and sample size a4 must be positive, got " + num::format_float64(a2) + " and " +
         num::format_float64(a4));
  return (a1 * a3) / (a2 * a4);
}

// Pollen accumulation rate: the concentration times the sedimentation rate, a1 * a2.
// Returns: grains per unit area (or volume) per unit time, as the factors give.
double pollen_accumulation_rate(double a1, double a2) { return a1 * a2; }

// One taxon's Shannon-type term -(a1 * a2) * ln(a1) (a1 the taxon's proportion, say). An a1 or a2
// of 0 answers 0.0 (p ln p tends to 0); a negative one is refused.
// Returns: the term (a negative zero at a1 = 1).
//
// -(a1 a2) ln a1: a negative zero at a1 = 1, where ln is exactly 0.
double taxa_diversity_index(double a1, double a2) {
  if (a1 < 0 || a2 < 0)
    fail("a1 and a2 must not be negative, got " + num::format_float64(a1) + " and " + num::format_float64(a2));
  if (!(a1 > 0 && a2 > 0)) return 0.0;
  return (a1 * (-a2)) * rt::ln(a1);
}

// Share of one taxon in the pollen sum, count / total * 100. A negative count, and a total that is
// not above 0, are refused.
// Returns: the percentage.
double relative_pollen_percentage(double count, double total) {
  require_non_negative("count", count);
  return over_positive("total", count, total) * 100.0;
}

// Pollen representation (R value) correction as the quotient a1 / a2. An a2 that is not above 0 is
// refused.
// Returns: a1 / a2.
double r_value_correction(double a1, double a2) { return over_positive("a2", a1, a2); }

// Arboreal share of the pollen sum, arboreal / (arboreal + non_arboreal): the fraction of tree
// pollen, not the AP/NAP quotient. A sum that is not above 0 is refused.
// Returns: the fraction, in [0, 1] for non-negative counts.
//
// The share of a1 in the sum, not a1 / a2.
double arboreal_non_arboreal_ratio(double arboreal, double non_arboreal) {
  return over_positive("arboreal + non_arboreal", arboreal, arboreal + non_arboreal);
}

// Pollen influx as the quotient a1 / a2. An a2 that is not above 0 is refused.
// Returns: a1 / a2.
double pollen_influx(double a1, double a2) { return over_positive("a2", a1, a2); }

// Germination index 1 - exp(-b / 200) with b = a1 - 30 * a2, capped at 1. A b at or below 0 answers
// 0.0.
// Returns: the index, between 0 and 1.
//
// Between 0 and 1; an exponent past exp's lower end gives exactly 1.
double spore_germination_index(double a1, double a2) {
  const double b = rt::fma(a2, -30.0, a1);
  if (b <= 0) return 0.0;
  return rt::min(1.0, 1.0 - rt::exp(b / -200.0));
}

// Pollen productivity a1 / (a2 * exp(-a3 / 500) + 1e-10), (a1 the pollen loading, a2 the plant
// abundance and a3 a distance with a 500-unit decay scale, say). An a2 that is not above 0, or a
// negative a3, is refused.
// Returns: the productivity estimate.
double pollen_productivity_estimate(double a1, double a2, double a3) {
  if (a2 <= 0) fail("abundance a2 must be positive, got " + num::format_float64(a2));
  if (a3 < 0) fail("distance a3 must not be negative, got " + num::format_float64(a3));
  const double d = rt::fma(a2, rt::exp(a3 / -500.0), 1e-10);
  return a1 / d;
}

// Pollen transport distance (a3 * a2) / a1 (a wind speed times a release height over the settling
// velocity a1, say). An a1 that is not above 0 is refused.
// Returns: the distance, in the units the arguments give.
double pollen_transport_distance(double a1, double a2, double a3) {
  return over_positive("settling velocity a1", a3 * a2, a1);
}

const Module& module() {
  static const Module m{"palynology",
                        {
                            fn("pollen_concentration", &pollen_concentration),
                            fn("pollen_accumulation_rate", &pollen_accumulation_rate),
                            fn("taxa_diversity_index", &taxa_diversity_index),
                            fn("relative_pollen_percentage", &relative_pollen_percentage),
                            fn("r_value_correction", &r_value_correction),
                            fn("arboreal_non_arboreal_ratio", &arboreal_non_arboreal_ratio),
                            fn("pollen_influx", &pollen_influx),
                            fn("spore_germination_index", &spore_germination_index),
                            fn("pollen_productivity_estimate", &pollen_productivity_estimate),
                            fn("pollen_transport_distance", &pollen_transport_distance),
                        }};
  return m;
}

}  // namespace vorn::lib::palynology
