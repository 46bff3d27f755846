// paleontology: radiometric ages (the decay constant is an argument),
// stratigraphy, diversity dynamics and body size. Products and quotients go
// left to right as written, without guards unless stated; exp and ln are the
// runtime's, fused steps are std::fma.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::paleontology {

namespace {

double daughter_parent_age(double ratio, double lambda) { return rt::ln(ratio + 1.0) / lambda; }

}  // namespace

// A remaining fraction of 1 gives a zero with the sign of -1 / a2.
double radiocarbon_age(double fraction, double lambda) { return (-rt::ln(fraction)) / lambda; }

double potassium_argon_age(double ratio, double lambda) { return daughter_parent_age(ratio, lambda); }

double uranium_lead_age(double ratio, double lambda) { return daughter_parent_age(ratio, lambda); }

double stratigraphic_completeness(double a1, double a2) { return a1 / a2; }

double sedimentation_rate(double thickness, double time) { return thickness / time; }

// Margalef's index; every degenerate case (no logarithm, an overflowing
// quotient) answers 0, so this function never gives a non-finite result.
double fossil_diversity_index(double taxa, double specimens) {
  if (specimens <= 0 || specimens == 1) return 0.0;
  const double q = (taxa - 1.0) / rt::ln(specimens);
  return std::isfinite(q) ? q : 0.0;
}

double extinction_rate(double extinct, double total, double interval) { return (extinct / total) / interval; }

double origination_rate(double originating, double total, double interval) {
  return (originating / total) / interval;
}

double turnover_rate(double a1, double a2) { return (a1 + a2) * 0.5; }

// 10^(2.75 log10(a1) - 3.3) through the runtime's ln 10: a1 = 0 gives 0
// (exp of -inf), a1 < 0 a NaN logarithm and so non_finite_result.
double body_mass_estimate_mammal(double a1) {
  const double y = rt::fma(rt::ln(a1) / rt::kLn10, 2.75, -3.3);
  return rt::exp(y * rt::kLn10);
}

double phylogenetic_distance(double a1, double a2) { return (a1 + a1) * a2; }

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
