// metallurgy: strengthening, hardenability, transformation and fatigue
// formulas. Each step rounds once, in the order written; fma where fused;
// logarithms, powers and log10 through the runtime's routines (ln of an
// overflowed ratio is +inf, so such a call ends non-finite).
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::metallurgy {

using argument_checks::require_non_negative;

// Hall-Petch yield strength, sigma0 + k / sqrt(d), with d the grain size. A grain size at or below
// 0 is refused.
// Returns: the yield strength, in sigma0's unit (k in that unit times sqrt of d's unit).
double hall_petch(double sigma0, double k, double grain_size) {
  argument_checks::require_positive("grain_size", grain_size);
  return sigma0 + k / std::sqrt(grain_size);
}

// Flow stress from the strain-hardening term of the Johnson-Cook law only (no rate or temperature
// terms), A + B eps^n. A strain of 0 answers the yield stress A; a negative strain, or a negative
// hardening exponent n (whose eps^n would grow without bound as the strain falls to 0), is refused.
// Returns: the flow stress, in A's unit.
double johnson_cook_flow_stress(double yield_stress, double hardening, double strain, double n) {
  require_non_negative("strain", strain);
  require_non_negative("n", n);
  if (strain == 0) return yield_stress;
  return rt::fma(hardening, rt::exp(n * rt::ln(strain)), yield_stress);
}

// Ultimate tensile strength estimated from Brinell hardness, 3.45 * HB.
// Returns: the tensile strength in MPa.
double hardness_to_tensile(double h) { return h * 3.45; }

// Carbon equivalent of a steel in the IIW form, C + Mn/6 + (x4 + x5 + x6)/5 + (x2 + x3)/15 (contents
// in weight percent, such as Cr, Mo, V in the fifth group and Ni, Cu in the fifteenth).
// Returns: the carbon equivalent in weight percent.
double carbon_equivalent(double carbon, double manganese, double x2, double x3, double x4, double x5, double x6) {
  return ((carbon + manganese / 6) + ((x4 + x5) + x6) / 5) + (x2 + x3) / 15;
}

// Hardness along a Jominy end-quench bar by an exponential fall-off, h0 exp(-k d), with d the
// distance from the quenched end.
// Returns: the hardness at that distance, in h0's unit.
double jominy_distance_to_hardness(double h0, double k, double distance) { return h0 * rt::exp(-k * distance); }

// Transformed fraction by the Avrami (JMAK) equation, 1 - exp(-k t^n). A time of 0 answers 0.0 (no
// transformation yet); a negative time, or a negative Avrami exponent n (which would start the
// transformation complete and undo it over time), is refused.
// Returns: the transformed fraction, in [0, 1) for k >= 0.
double avrami_fraction(double k, double n, double t) {
  require_non_negative("time t", t);
  require_non_negative("n", n);
  if (t == 0) return 0.0;
  const double p = rt::exp(n * rt::ln(t));
  return 1 - rt::exp(p * -k);
}

// Quench severity (Grossmann H) as the product of its two factors, a * b.
// Returns: the product.
double quench_severity(double a, double b) { return a * b; }

// Hollomon-Jaffe tempering parameter, T (C + log10 t), with T the absolute temperature and t the
// time (usually hours, C about 20). A time at or below 0 is refused.
// Returns: the tempering parameter.
double tempering_parameter(double temperature, double t, double constant) {
  if (t <= 0) fail("time t must be positive, got " + num::format_float64(t));
  return temperature * (constant + rt::log10(t));
}

// Density of a two-phase alloy by the rule of mixtures, rho1 f1 + rho2 f2, with f1 and f2 the
// volume fractions.
// Returns: the density, in the densities' unit.
double density_of_alloy_rule_of_mixtures(double rho1, double f1, double rho2, double f2) {
  return rt::fma(rho1, f1, rho2 * f2);
}

// Electronic thermal conductivity by the Wiedemann-Franz law, L sigma T, with sigma the electrical
// conductivity (S/m), T in kelvin and L the Lorenz number (about 2.44e-8 W Ohm/K^2).
// Returns: the thermal conductivity in W/(m K).
double thermal_conductivity_wiedemann_franz(double sigma, double temperature, double lorenz) {
  return (lorenz * sigma) * temperature;
}

// Strain-hardening exponent n of the Hollomon law from two points of the true stress-strain curve,
// ln(sigma2 / sigma1) / ln(eps2 / eps1). An argument at or below 0 is refused, and so are two
// strains whose log ratio is 0 (equal strains give no slope).
// Returns: the exponent n.
//
// The strain logarithm is tested before the stress logarithm is taken.
double strain_hardening_exponent_from_points(double sigma1, double eps1, double sigma2, double eps2) {
  argument_checks::require_positive("sigma1", sigma1);
  argument_checks::require_positive("eps1", eps1);
  argument_checks::require_positive("sigma2", sigma2);
  argument_checks::require_positive("eps2", eps2);
  const double l = rt::ln(eps2 / eps1);
  if (l == 0) {
    fail("strains eps1 and eps2 must differ, got " + num::format_float64(eps1) + " and " + num::format_float64(eps2));
  }
  return rt::ln(sigma2 / sigma1) / l;
}

// Fatigue life from Basquin's law sigma_a = sigma_f (2N)^b solved for the reversals, (sigma_a /
// sigma_f)^(1 / b). A zero sigma_f or b, or a negative ratio, is refused; a zero amplitude gives
// the power's limit (an infinite life, non_finite_result, for b < 0).
// Returns: the life in load reversals (2N).
double fatigue_life_basquin(double sigma_f, double sigma_a, double exponent) {
  if (sigma_f == 0) fail("fatigue strength coefficient sigma_f must not be zero");
  if (exponent == 0) fail("fatigue strength exponent b must not be zero");
  const double ratio = sigma_a / sigma_f;
  if (ratio < 0) fail("sigma_a / sigma_f must not be negative, got " + num::format_float64(ratio));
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
