// microbiology: growth and inactivation calculators. Each step rounds once,
// in the order written; exp and ln are the runtime's. A guard that applies
// answers its fixed value without evaluating the formula.
#include "library/microbiology.h"

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::microbiology {

using formula::quotient_if_positive;

// A negative rate is not applied: the population comes back unchanged.
double exponential_growth(double n0, double r, double t) {
  if (n0 < 0 || r < 0 || t < 0) return n0;
  return n0 * rt::exp(r * t);
}

double doubling_time(double r) { return quotient_if_positive(rt::kLn2, r, 0.0); }

double monod_growth_rate(double mu_max, double s, double ks) { return quotient_if_positive(s * mu_max, s + ks, 0.0); }

// g <= 0 only when N / N0 rounds to 1; an overflowing ratio makes g infinite
// and the answer 0.
double bacterial_generation_time(double n0, double n, double t) {
  if (n0 <= 0 || n0 >= n || t <= 0) return 0.0;
  const double g = rt::ln(n / n0) / rt::kLn2;
  return quotient_if_positive(t, g, 0.0);
}

double colony_forming_units(double colonies, double dilution, double volume) {
  if (volume <= 0 || dilution <= 0) return 0.0;
  return colonies / (dilution * volume);
}

// Zones up to the 6 mm disc itself leave the reference concentration.
double minimum_inhibitory_conc(double zone_diameter, double reference) {
  if (zone_diameter <= 6) return reference;
  return reference / (zone_diameter - 6);
}

double biofilm_formation_index(double biofilm, double growth) { return quotient_if_positive(biofilm, growth, 0.0); }

double inactivation_first_order(double n0, double k, double t) {
  if (n0 < 0 || k < 0 || t < 0) return n0;
  return n0 * rt::exp(t * -k);
}

double d_value(double k) { return quotient_if_positive(rt::kLn10, k, 0.0); }

// (T2 - T1) / log10(D1 / D2), written as a product with the runtime's ln 10.
double z_value(double d1, double d2, double t1, double t2) {
  if (d1 == d2 || d1 <= 0 || d2 <= 0) return 0.0;
  return ((t2 - t1) / rt::ln(d1 / d2)) * rt::kLn10;
}

const Module& module() {
  static const Module m{"microbiology",
                        {
                            fn("exponential_growth", &exponential_growth),
                            fn("doubling_time", &doubling_time),
                            fn("monod_growth_rate", &monod_growth_rate),
                            fn("bacterial_generation_time", &bacterial_generation_time),
                            fn("colony_forming_units", &colony_forming_units),
                            fn("minimum_inhibitory_conc", &minimum_inhibitory_conc),
                            fn("biofilm_formation_index", &biofilm_formation_index),
                            fn("inactivation_first_order", &inactivation_first_order),
                            fn("d_value", &d_value),
                            fn("z_value", &z_value),
                        }};
  return m;
}

}  // namespace vorn::lib::microbiology
