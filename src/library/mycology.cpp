// mycology: fungal growth and plant-disease epidemiology. Products and
// quotients go left to right as written; exp and ln are the runtime's, min
// the runtime's comparison-and-choice. A guard that is not met answers the
// ordinary result 0; latent_period answers the sentinel 1e9 instead.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::mycology {

namespace {

double positive_ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

}  // namespace

double spore_dispersal_distance(double a1, double a2, double a3) { return a3 > 0 ? (a1 * a2) / a3 : 0.0; }

double mycelial_growth_rate(double final_d, double initial_d, double t) {
  return t > 0 ? (final_d - initial_d) / (t + t) : 0.0;
}

double fungal_biomass(double a1, double a2) { return positive_ratio(a1, a2); }

double sporulation_index(double a1, double a2) { return positive_ratio(a1, a2); }

double infection_efficiency(double a1, double a2) { return positive_ratio(a1, a2); }

double latent_period(double a1, double a2, double a3) {
  const double p = (a1 - a2) * (a3 - a1);
  const double q = 2.0 * a3 - a2;
  if (q <= a1 || a1 <= a2 || p <= 0) return 1e9;
  return 1.0 / p;
}

// The apparent infection rate: the logit difference over the time span.
double epidemic_progress_rate(double x1, double x2, double t1, double t2) {
  if (x2 >= 1 || x2 <= 0 || x1 >= 1 || x1 <= 0 || t2 - t1 <= 0) return 0.0;
  const double l2 = rt::ln(x2 / (1.0 - x2));
  const double l1 = rt::ln(x1 / (1.0 - x1));
  return (l2 - l1) / (t2 - t1);
}

// The exponent is never positive, so the probability stays within [0, 1].
double spore_germination_prob(double celsius, double optimum, double rh) {
  if (rh < 80) return 0.0;
  const double d = (celsius - optimum) / 5.0;
  const double s = d * d;
  const double h = rt::min(1.0, (rh - 80.0) / 20.0);
  return h * rt::exp(s * (-0.5));
}

// Formed before the guard.
double colony_diameter(double rate, double t) {
  const double v = (rate + rate) * t;
  return (t < 0 || rate < 0) ? 0.0 : v;
}

double competitive_exclusion_index(double a1, double a2) { return a1 * a2; }

const Module& module() {
  static const Module m{"mycology",
                        {
                            fn("spore_dispersal_distance", &spore_dispersal_distance),
                            fn("mycelial_growth_rate", &mycelial_growth_rate),
                            fn("fungal_biomass", &fungal_biomass),
                            fn("sporulation_index", &sporulation_index),
                            fn("infection_efficiency", &infection_efficiency),
                            fn("latent_period", &latent_period),
                            fn("epidemic_progress_rate", &epidemic_progress_rate),
                            fn("spore_germination_prob", &spore_germination_prob),
                            fn("colony_diameter", &colony_diameter),
                            fn("competitive_exclusion_index", &competitive_exclusion_index),
                        }};
  return m;
}

}  // namespace vorn::lib::mycology
