// metallurgy: strengthening, hardenability, transformation and fatigue
// formulas. Each step rounds once, in the order written; fma where fused;
// logarithms, powers and log10 through the runtime's routines (ln of an
// overflowed ratio is +inf, so such a call ends non-finite).
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::metallurgy {

using formula::tiny_divisor;

double hall_petch(double sigma0, double k, double grain_size) {
  if (grain_size <= 0) return sigma0;
  return sigma0 + k / std::sqrt(grain_size);
}

// Strain-hardening term of the Johnson-Cook law only.
double johnson_cook_flow_stress(double yield_stress, double hardening, double strain, double n) {
  if (strain <= 0) return yield_stress;
  return rt::fma(hardening, rt::exp(n * rt::ln(strain)), yield_stress);
}

double hardness_to_tensile(double h) { return h * 3.45; }

// The third content takes no part: the fifteenth-weighted group holds x3
// alone.
double carbon_equivalent(double carbon, double manganese, [[maybe_unused]] double x2, double x3, double x4,
                         double x5, double x6) {
  return ((carbon + manganese / 6) + ((x4 + x5) + x6) / 5) + x3 / 15;
}

double jominy_distance_to_hardness(double h0, double k, double distance) { return h0 * rt::exp(-k * distance); }

double avrami_fraction(double k, double n, double t) {
  if (t <= 0) return 0.0;
  const double p = rt::exp(n * rt::ln(t));
  return 1 - rt::exp(p * -k);
}

double quench_severity(double a, double b) { return a * b; }

// Hollomon-Jaffe.
double tempering_parameter(double temperature, double t, double constant) {
  if (t <= 0) return 0.0;
  return temperature * (constant + rt::log10(t));
}

double density_of_alloy_rule_of_mixtures(double rho1, double f1, double rho2, double f2) {
  return rt::fma(rho1, f1, rho2 * f2);
}

double thermal_conductivity_wiedemann_franz(double sigma, double temperature, double lorenz) {
  return (lorenz * sigma) * temperature;
}

// The strain logarithm is tested before the stress logarithm is taken.
double strain_hardening_exponent_from_points(double sigma1, double eps1, double sigma2, double eps2) {
  if (sigma1 <= 0 || eps1 <= 0 || sigma2 <= 0 || eps2 <= 0) return 0.0;
  const double l = rt::ln(eps2 / eps1);
  if (tiny_divisor(l)) return 0.0;
  return rt::ln(sigma2 / sigma1) / l;
}

// Basquin's law solved for the number of reversals.
double fatigue_life_basquin(double sigma_f, double sigma_a, double exponent) {
  if (tiny_divisor(sigma_f) || tiny_divisor(exponent)) return 0.0;
  const double ratio = sigma_a / sigma_f;
  if (ratio <= 0) return 0.0;
  return rt::exp((1 / exponent) * rt::ln(ratio));
}

const Module& module() {
  static const Module m{"metallurgy",
                        {
                            fn("hall_petch", &hall_petch),
                            fn("johnson_cook_flow_stress", &johnson_cook_flow_stress),
                            fn("hardness_to_tensile", &hardness_to_tensile),
                            fn("carbon_equivalent", &carbon_equivalent),
                            fn("jominy_distance_to_hardness", &jominy_distance_to_hardness),
                            fn("avrami_fraction", &avrami_fraction),
                            fn("quench_severity", &quench_severity),
                            fn("tempering_parameter", &tempering_parameter),
                            fn("density_of_alloy_rule_of_mixtures", &density_of_alloy_rule_of_mixtures),
                            fn("thermal_conductivity_wiedemann_franz", &thermal_conductivity_wiedemann_franz),
                            fn("strain_hardening_exponent_from_points", &strain_hardening_exponent_from_points),
                            fn("fatigue_life_basquin", &fatigue_life_basquin),
                        }};
  return m;
}

}  // namespace vorn::lib::metallurgy
