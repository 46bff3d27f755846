// palynology: pollen concentration, accumulation and influx, diversity,
// percentages, ratios, germination, productivity and transport. Products and
// quotients go left to right as written; exp and ln are the runtime's, fused
// steps are std::fma. A guard that is not met (a strict "above 0" test)
// answers the ordinary result 0.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::palynology {

using formula::quotient_if_positive;

double pollen_concentration(double a1, double a2, double a3, double a4) {
  if (!(a2 > 0 && a4 > 0)) return 0.0;
  return (a1 * a3) / (a2 * a4);
}

double pollen_accumulation_rate(double a1, double a2) { return a1 * a2; }

// -(a1 a2) ln a1: a negative zero at a1 = 1, where ln is exactly 0.
double taxa_diversity_index(double a1, double a2) {
  if (!(a1 > 0 && a2 > 0)) return 0.0;
  return (a1 * (-a2)) * rt::ln(a1);
}

double relative_pollen_percentage(double count, double total) { return total > 0 ? (count / total) * 100.0 : 0.0; }

double r_value_correction(double a1, double a2) { return quotient_if_positive(a1, a2, 0.0); }

// The share of a1 in the sum, not a1 / a2.
double arboreal_non_arboreal_ratio(double arboreal, double non_arboreal) {
  return quotient_if_positive(arboreal, arboreal + non_arboreal, 0.0);
}

double pollen_influx(double a1, double a2) { return quotient_if_positive(a1, a2, 0.0); }

// Between 0 and 1; an exponent past exp's lower end gives exactly 1.
double spore_germination_index(double a1, double a2) {
  const double b = rt::fma(a2, -30.0, a1);
  if (b <= 0) return 0.0;
  return rt::min(1.0, 1.0 - rt::exp(b / -200.0));
}

double pollen_productivity_estimate(double a1, double a2, double a3) {
  if (a2 <= 0 || a3 <= 0) return 0.0;
  const double d = rt::fma(a2, rt::exp(a3 / -500.0), 1e-10);
  return a1 / d;
}

double pollen_transport_distance(double a1, double a2, double a3) { return a1 > 0 ? (a3 * a2) / a1 : 0.0; }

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
