// Module rubber: elastomer test calculators. Percentages on the 0 to 100
// scale; a divisor (a length span, thickness, height, mass or density) of 0,
// or at or below 0 where it must be positive, is refused.
#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::rubber {

using argument_checks::over_nonzero;
using argument_checks::over_positive;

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
// the initial length L_0 and the length after recovery L_r. L_s = L_0 is refused.
// Returns: the tensile set in percent.
double tensile_set(double ls, double l0, double lr) {
  return over_nonzero("stretch L_s - L_0", lr - l0, ls - l0) * 100;
}

// The compression set, (t0 - t1) / (t0 - tn) * 100, from the initial thickness t0, the compressed
// (spacer) thickness tn and the thickness after recovery t1. t0 = tn is refused.
// Returns: the compression set in percent.
double compression_set(double t0, double tn, double t1) {
  return over_nonzero("compression t0 - tn", t0 - t1, t0 - tn) * 100;
}

// The elongation at break, (L_b - L_0) / L_0 * 100, from the length at break and the initial
// length. l0 <= 0 is refused.
// Returns: the elongation in percent.
double elongation_at_break(double lb, double l0) {
  return over_positive("initial length l0", lb - l0, l0) * 100;
}

// The tear strength F / t, tearing force over specimen thickness. t <= 0 is refused.
// Returns: the strength (N/mm for N and mm).
double tear_strength(double force, double t) { return over_positive("thickness t", force, t); }

// The rebound resilience h_r / h_d * 100 from the drop height h_d and the rebound height h_r. hd <=
// 0 is refused.
// Returns: the resilience in percent.
double resilience_rebound(double hd, double hr) { return over_positive("drop height hd", hr, hd) * 100; }

// The change of hardness through ageing, after - before (negative when the rubber softened).
// Returns: after - before, in hardness points.
double hardness_change_aging(double before, double after) { return after - before; }

// The swelling of a specimen in a liquid, (m_s - m_0) / m_0 * 100, from the swollen and initial
// mass (or volume). m0 <= 0 is refused.
// Returns: the swelling in percent.
double swelling_percentage(double ms, double m0) { return over_positive("initial mass m0", ms - m0, m0) * 100; }

// The crosslink density from rubber elasticity, E = 3 nu R T solved for nu = E / (3 R T), the gas
// constant and the absolute temperature being the second and third arguments in either order. A
// zero denominator is refused; signs are not checked.
// Returns: the crosslink density (mol/m^3 for E in Pa, R in J/(mol K), T in K).
//
// E = 3 nu R T solved for nu.
double crosslink_density_estimate(double modulus, double second, double third) {
  argument_checks::require_nonzero("second", second);
  argument_checks::require_nonzero("third", third);
  return over_nonzero("3 R T", modulus, (third * 3) * second);
}

// The volume lost in an abrasion test, mass loss / density. rho <= 0 is refused.
// Returns: the volume loss (mm^3 for mg and mg/mm^3).
double abrasion_loss_volume(double m, double rho) { return over_positive("density rho", m, rho); }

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
