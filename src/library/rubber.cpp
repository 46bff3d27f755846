// Module rubber: elastomer test calculators. Percentages on the 0 to 100
// scale; a guard replaces the whole result with 0.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::rubber {

// An empirical estimate of Young's modulus from Shore A hardness, 0.5 exp(0.04 H).
// Returns: the modulus estimate (MPa on the usual reading of this fit).
double shore_a_to_youngs_modulus(double hardness) { return rt::exp(hardness * 0.04) * 0.5; }

// The Mooney viscosity index, which is the reading itself; the second argument must be present and
// finite but does not enter.
// Returns: the reading unchanged (Mooney units).
//
// The second value is read (and must be finite) but does not enter.
double mooney_viscosity_index(double reading, [[maybe_unused]] double second_value) { return reading; }

// The tensile set of a specimen, (L_r - L_0) / (L_s - L_0) * 100, from the stretched length L_s,
// the initial length L_0 and the length after recovery L_r. L_s = L_0 answers 0.0.
// Returns: the tensile set in percent.
double tensile_set(double ls, double l0, double lr) {
  const double span = ls - l0;
  if (span == 0) return 0.0;
  return ((lr - l0) / span) * 100;
}

// The compression set, (t0 - t1) / (t0 - tn) * 100, from the initial thickness t0, the compressed
// (spacer) thickness tn and the thickness after recovery t1. t0 = tn answers 0.0.
// Returns: the compression set in percent.
double compression_set(double t0, double tn, double t1) {
  const double span = t0 - tn;
  if (span == 0) return 0.0;
  return ((t0 - t1) / span) * 100;
}

// The elongation at break, (L_b - L_0) / L_0 * 100, from the length at break and the initial
// length. l0 <= 0 answers 0.0.
// Returns: the elongation in percent.
double elongation_at_break(double lb, double l0) {
  if (l0 <= 0) return 0.0;
  return ((lb - l0) / l0) * 100;
}

// The tear strength F / t, tearing force over specimen thickness. t <= 0 answers 0.0.
// Returns: the strength (N/mm for N and mm), or 0.0.
double tear_strength(double force, double t) { return t <= 0 ? 0.0 : force / t; }

// The rebound resilience h_r / h_d * 100 from the drop height h_d and the rebound height h_r. hd <=
// 0 answers 0.0.
// Returns: the resilience in percent.
double resilience_rebound(double hd, double hr) { return hd <= 0 ? 0.0 : (hr / hd) * 100; }

// The change of hardness through ageing, after - before (negative when the rubber softened).
// Returns: after - before, in hardness points.
double hardness_change_aging(double before, double after) { return after - before; }

// The swelling of a specimen in a liquid, (m_s - m_0) / m_0 * 100, from the swollen and initial
// mass (or volume). m0 <= 0 answers 0.0.
// Returns: the swelling in percent.
double swelling_percentage(double ms, double m0) { return m0 <= 0 ? 0.0 : ((ms - m0) / m0) * 100; }

// The crosslink density from rubber elasticity, E = 3 nu R T solved for nu = E / (3 R T), the gas
// constant and the absolute temperature being the second and third arguments in either order. A
// zero denominator answers 0.0; signs are not checked.
// Returns: the crosslink density (mol/m^3 for E in Pa, R in J/(mol K), T in K).
//
// E = 3 nu R T solved for nu.
double crosslink_density_estimate(double modulus, double second, double third) {
  const double den = (third * 3) * second;
  if (den == 0) return 0.0;
  return modulus / den;
}

// The volume lost in an abrasion test, mass loss / density. rho <= 0 answers 0.0.
// Returns: the volume loss (mm^3 for mg and mg/mm^3), or 0.0.
double abrasion_loss_volume(double m, double rho) { return rho <= 0 ? 0.0 : m / rho; }

// A heat build-up figure, the product p q r of its three factors divided by 1,000.
// Returns: p * q * r / 1000.
double heat_buildup(double p, double q, double r) { return ((q * p) * r) / 1000; }

const Module& module() {
  static const Module m{"rubber", {
      fn("shore_a_to_youngs_modulus", &shore_a_to_youngs_modulus),
      fn("mooney_viscosity_index", &mooney_viscosity_index),
      fn("tensile_set", &tensile_set),
      fn("compression_set", &compression_set),
      fn("elongation_at_break", &elongation_at_break),
      fn("tear_strength", &tear_strength),
      fn("resilience_rebound", &resilience_rebound),
      fn("hardness_change_aging", &hardness_change_aging),
      fn("swelling_percentage", &swelling_percentage),
      fn("crosslink_density_estimate", &crosslink_density_estimate),
      fn("abrasion_loss_volume", &abrasion_loss_volume),
      fn("heat_buildup", &heat_buildup),
  }};
  return m;
}

}  // namespace vorn::lib::rubber
