// paleontology: radiometric ages (the decay constant is an argument),
// stratigraphy, diversity dynamics and body size. Products and quotients go
// left to right as written, without guards unless stated; exp and ln are the
// runtime's, fused steps are std::fma.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::paleontology {

namespace {

double daughter_parent_age(double ratio, double lambda) {
  argument_checks::require_non_negative("lambda", lambda);
  return rt::ln(ratio + 1.0) / lambda;
}

}  // namespace

// Radiocarbon age from the remaining fraction of the parent isotope and its decay constant:
// -ln(fraction) / lambda. A fraction of 1 answers -0.0 (for a positive lambda); a fraction of 0
// (an unbounded age), or a lambda of 0, is refused with non_finite_result, and a fraction outside
// [0, 1] or a negative lambda with the generic failure.
// Returns: the age, in the time unit of 1 / lambda.
//
// A remaining fraction of 1 gives a zero with the sign of -1 / a2.
double radiocarbon_age(double fraction, double lambda) {
  if (!(fraction >= 0 && fraction <= 1)) {
    fail("fraction = " + num::format_float64(fraction) + " is outside [0, 1]");
  }
  argument_checks::require_non_negative("lambda", lambda);
  return (-rt::ln(fraction)) / lambda;
}

// Potassium-argon age from the daughter-to-parent ratio and the decay constant: ln(1 + ratio) /
// lambda (no branching-ratio correction). A negative lambda is refused with the generic failure; a
// ratio at or below -1 or a lambda of 0 is refused with non_finite_result.
// Returns: the age, in the time unit of 1 / lambda.
double potassium_argon_age(double ratio, double lambda) { return daughter_parent_age(ratio, lambda); }

// Uranium-lead age from the daughter-to-parent ratio and the decay constant: ln(1 + ratio) /
// lambda. A negative lambda is refused with the generic failure; a ratio at or below -1 or a lambda
// of 0 is refused with non_finite_result.
// Returns: the age, in the time unit of 1 / lambda.
double uranium_lead_age(double ratio, double lambda) { return daughter_parent_age(ratio, lambda); }

// Stratigraphic completeness as the quotient a1 / a2 (the time represented over the time elapsed,
// say). Unguarded: a zero a2 is refused with non_finite_result.
// Returns: a1 / a2, a fraction.
double stratigraphic_completeness(double a1, double a2) { return a1 / a2; }

// Sedimentation rate, thickness / time. Unguarded: a zero time is refused with non_finite_result.
// Returns: the rate, in thickness units per time unit.
double sedimentation_rate(double thickness, double time) { return thickness / time; }

// Margalef's diversity index (taxa - 1) / ln(specimens). A specimen count at or below 1 (no
// positive logarithm) is refused; a quotient that overflows answers non_finite_result.
// Returns: the index.
double fossil_diversity_index(double taxa, double specimens) {
  if (specimens <= 1) fail("specimens must be above 1, got " + num::format_float64(specimens));
  return (taxa - 1.0) / rt::ln(specimens);
}

// Per-taxon extinction rate, (extinct / total) / interval. Unguarded: a zero total or interval is
// refused with non_finite_result.
// Returns: the rate per taxon per unit of the interval's time unit.
double extinction_rate(double extinct, double total, double interval) { return (extinct / total) / interval; }

// Per-taxon origination rate, (originating / total) / interval. Unguarded: a zero total or interval
// is refused with non_finite_result.
// Returns: the rate per taxon per unit of the interval's time unit.
double origination_rate(double originating, double total, double interval) {
  return (originating / total) / interval;
}

// Faunal turnover rate as the mean of two rates (extinction and origination, say), (a1 + a2) / 2.
// Returns: the mean rate.
double turnover_rate(double a1, double a2) { return (a1 + a2) * 0.5; }

// Mammal body mass from a measurement (a dental one, say) by the allometry 10^(2.75 log10(a1) -
// 3.3). An a1 of 0 answers 0; a negative a1 is refused with non_finite_result.
// Returns: the estimated body mass.
//
// 10^(2.75 log10(a1) - 3.3) through the runtime's ln 10: a1 = 0 gives 0 (exp of -inf), a1 < 0 a NaN
// logarithm and so non_finite_result.
double body_mass_estimate_mammal(double a1) {
  const double y = rt::fma(rt::ln(a1) / rt::kLn10, 2.75, -3.3);
  return rt::exp(y * rt::kLn10);
}

// Distance between two lineages as 2 * a1 * a2 (twice a rate times the time since divergence, say).
// Returns: the distance.
double phylogenetic_distance(double a1, double a2) { return (a1 + a1) * a2; }

// Completeness as the quotient a1 / a2 (observed over expected, say). Unguarded: a zero a2 is
// refused with non_finite_result.
// Returns: a1 / a2, a fraction.
double completeness_metric(double a1, double a2) { return a1 / a2; }

const Module& module() {
  static const Module m{"paleontology",
                        {
                            fn("radiocarbon_age", &radiocarbon_age),
                            fn("potassium_argon_age", &potassium_argon_age),
                            fn("uranium_lead_age", &uranium_lead_age),
                            fn("stratigraphic_completeness", &stratigraphic_completeness),
                            fn("sedimentation_rate", &sedimentation_rate),
                            fn("fossil_diversity_index", &fossil_diversity_index),
                            fn("extinction_rate", &extinction_rate),
                            fn("origination_rate", &origination_rate),
                            fn("turnover_rate", &turnover_rate),
                            fn("body_mass_estimate_mammal", &body_mass_estimate_mammal),
                            fn("phylogenetic_distance", &phylogenetic_distance),
                            fn("completeness_metric", &completeness_metric),
                        }};
  return m;
}

}  // namespace vorn::lib::paleontology
