// Module rubber: elastomer test calculators. Percentages on the 0 to 100
// scale; a guard replaces the whole result with 0.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::rubber {

double shore_a_to_youngs_modulus(double hardness) { return rt::exp(hardness * 0.04) * 0.5; }

// The second value is read (and must be finite) but does not enter.
double mooney_viscosity_index(double reading, [[maybe_unused]] double second_value) { return reading; }

double tensile_set(double ls, double l0, double lr) {
  const double span = ls - l0;
  if (span == 0) return 0.0;
  return ((lr - l0) / span) * 100;
}

double compression_set(double t0, double tn, double t1) {
  const double span = t0 - tn;
  if (span == 0) return 0.0;
  return ((t0 - t1) / span) * 100;
}

double elongation_at_break(double lb, double l0) {
  if (l0 <= 0) return 0.0;
  return ((lb - l0) / l0) * 100;
}

double tear_strength(double force, double t) { return t <= 0 ? 0.0 : force / t; }

double resilience_rebound(double hd, double hr) { return hd <= 0 ? 0.0 : (hr / hd) * 100; }

double hardness_change_aging(double before, double after) { return after - before; }

double swelling_percentage(double ms, double m0) { return m0 <= 0 ? 0.0 : ((ms - m0) / m0) * 100; }

// E = 3 nu R T solved for nu.
double crosslink_density_estimate(double modulus, double second, double third) {
  const double den = (third * 3) * second;
  if (den == 0) return 0.0;
  return modulus / den;
}

double abrasion_loss_volume(double m, double rho) { return rho <= 0 ? 0.0 : m / rho; }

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
