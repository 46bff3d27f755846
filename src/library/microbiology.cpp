// microbiology: growth and inactivation calculators. Each step rounds once,
// in the order written; exp and ln are the runtime's. A guard that applies
// answers its fixed value without evaluating the formula.
#include "library/microbiology.h"

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::microbiology {

using formula::quotient_if_positive;

// Exponential population growth, N0 e^(r t), r the specific growth rate per time unit of t. A
// negative N0, r or t answers N0 unchanged.
// Returns: the population at time t, in N0's unit.
double exponential_growth(double n0, double r, double t) {
  if (n0 < 0 || r < 0 || t < 0) return n0;
  return n0 * rt::exp(r * t);
}

// Doubling time of exponential growth, ln 2 / r. A rate at or below 0 answers 0.0.
// Returns: the doubling time, in the reciprocal of r's time unit.
double doubling_time(double r) { return quotient_if_positive(rt::kLn2, r, 0.0); }

// Monod specific growth rate, mu_max S / (Ks + S). An S + Ks at or below 0 answers 0.0.
// Returns: the growth rate, in mu_max's unit.
double monod_growth_rate(double mu_max, double s, double ks) { return quotient_if_positive(s * mu_max, s + ks, 0.0); }

// Mean generation time of a culture growing from N0 to N in time t: t / g with g = log2(N / N0)
// generations. An N0 at or below 0, an N not above N0, a t at or below 0, or a g that rounds to 0
// or overflows answer 0.0.
// Returns: the generation time, in t's unit.
//
// g <= 0 only when N / N0 rounds to 1; an overflowing ratio makes g infinite and the answer 0.
double bacterial_generation_time(double n0, double n, double t) {
  if (n0 <= 0 || n0 >= n || t <= 0) return 0.0;
  const double g = rt::ln(n / n0) / rt::kLn2;
  return quotient_if_positive(t, g, 0.0);
}

// Viable count of a plated sample, colonies / (dilution * volume), with the dilution as the
// fraction plated (1e-6 for a 10^-6 dilution) and the volume plated in mL. A dilution or volume at
// or below 0 answers 0.0.
// Returns: the concentration in CFU per mL.
double colony_forming_units(double colonies, double dilution, double volume) {
  if (volume <= 0 || dilution <= 0) return 0.0;
  return colonies / (dilution * volume);
}

// Rough minimum inhibitory concentration from a disc-diffusion zone: reference / (zone_diameter -
// 6), the 6 mm disc subtracted; a zone of 6 mm or less answers the reference concentration.
// Returns: the MIC estimate, in the reference's concentration unit.
double minimum_inhibitory_conc(double zone_diameter, double reference) {
  if (zone_diameter <= 6) return reference;
  return reference / (zone_diameter - 6);
}

// Biofilm formation index, biofilm signal over planktonic growth (such as OD of crystal violet over
// OD600). A growth at or below 0 answers 0.0.
// Returns: the index (dimensionless).
double biofilm_formation_index(double biofilm, double growth) { return quotient_if_positive(biofilm, growth, 0.0); }

// Survivors of first-order inactivation, N0 e^(-k t). A negative N0, k or t answers N0 unchanged.
// Returns: the surviving population at time t, in N0's unit.
double inactivation_first_order(double n0, double k, double t) {
  if (n0 < 0 || k < 0 || t < 0) return n0;
  return n0 * rt::exp(t * -k);
}

// Decimal reduction time (D-value) from a first-order inactivation rate, ln 10 / k: the time for a
// tenfold reduction. A k at or below 0 answers 0.0.
// Returns: the D-value, in the reciprocal of k's time unit.
double d_value(double k) { return quotient_if_positive(rt::kLn10, k, 0.0); }

// Thermal resistance z-value from D-values at two temperatures, (T2 - T1) / log10(D1 / D2): the
// temperature rise that cuts D tenfold. Equal D-values or a D at or below 0 answer 0.0.
// Returns: the z-value, in the temperatures' unit.
//
// Written as a product with the runtime's ln 10.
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
