// mineralogy: density, lattice, solubility and mixing formulas. Each step
// rounds once, in the order written, except the one fused step of
// mineral_formula_weight; pow and log10 are the runtime's, sin the C
// library's. A guard that applies answers 0.0 before any of the formula.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::mineralogy {

using formula::quotient_if_positive;

double mineral_density(double mass, double volume) { return quotient_if_positive(mass, volume, 0.0); }

double mohs_hardness_scratch(double hardness1, double hardness2) { return hardness1 - hardness2; }

// Bragg's law: d = n * lambda / (2 sin theta); a sine at or below zero
// answers 0.0.
double crystal_d_spacing(double n, double lambda, double theta) {
  const double s = std::sin(theta);
  return quotient_if_positive(n * lambda, s + s, 0.0);
}

double mineral_formula_weight(double count_a, double mass_a, double count_b, double mass_b) {
  return rt::fma(count_a, mass_a, count_b * mass_b);
}

// Zero concentrations pass: 0^p follows pow (a negative p is +inf).
double solubility_product(double c1, double c2, double p1, double p2) {
  if (c1 < 0 || c2 < 0) return 0.0;
  const double first = rt::pow(c1, p1);
  return first * rt::pow(c2, p2);
}

double geochemical_activity(double coefficient, double molality) { return coefficient * molality; }

// An overflowing ratio has an infinite logarithm: a non-finite result.
double mineral_saturation_index(double iap, double k) {
  if (iap <= 0 || k <= 0) return 0.0;
  return rt::log10(iap / k);
}

double specific_gravity_ratio(double density) { return density; }

// Geometric-mean mixing k1^phi * k2^(1 - phi).
double thermal_conductivity_mixing(double k1, double k2, double phi) {
  if (k1 <= 0 || k2 <= 0) return 0.0;
  const double first = rt::pow(k1, phi);
  return first * rt::pow(k2, 1.0 - phi);
}

// |index1 - index2|, a zero difference keeping its sign.
double birefringence(double index1, double index2) {
  const double d = index1 - index2;
  return -d > d ? -d : d;
}

const Module& module() {
  static const Module m{"mineralogy",
                        {
                            fn("mineral_density", &mineral_density),
                            fn("mohs_hardness_scratch", &mohs_hardness_scratch),
                            fn("crystal_d_spacing", &crystal_d_spacing),
                            fn("mineral_formula_weight", &mineral_formula_weight),
                            fn("solubility_product", &solubility_product),
                            fn("geochemical_activity", &geochemical_activity),
                            fn("mineral_saturation_index", &mineral_saturation_index),
                            fn("specific_gravity_ratio", &specific_gravity_ratio),
                            fn("thermal_conductivity_mixing", &thermal_conductivity_mixing),
                            fn("birefringence", &birefringence),
                        }};
  return m;
}

}  // namespace vorn::lib::mineralogy
