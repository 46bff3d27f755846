// Module taphonomy: decay and preservation indices. A guarded divisor (or
// argument) that is not above 0 gives 0.0; the rest is computed as written.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::taphonomy {

using formula::quotient_if_positive;

// First-order rate ln(initial / remaining) / elapsed, as the negated logarithm of remaining / initial.
double organic_decay_rate(double initial, double remaining, double elapsed) {
  if (initial <= 0 || remaining <= 0 || elapsed <= 0) return 0.0;
  return -std::log(remaining / initial) / elapsed;
}

double bone_density_loss(double a, double b, double c) { return a * rt::exp_clamped_libm((-c) * b); }
double fossil_completeness(double a, double b) { return b <= 0 ? 0.0 : (a / b) * 100.0; }
double permineralisation_rate(double a, double b, double c) { return (b * a) * c; }
double trampling_abrasion_index(double a, double b, double c) { return b <= 0 ? 0.0 : (a / b) * c; }
double hydraulic_sorting_index(double a, double b, double c) { return c <= 0 ? 0.0 : (b * a) / (c * 1000.0); }
double time_averaged_assemblage(double a, double b) { return quotient_if_positive(b, a, 0.0); }
double preservation_potential(double a, double b, double c) { return (b * a) / (c / 24.0 + 1.0); }
double diagenetic_alteration_index(double a, double b) { return a - b; }

// Mass shares to an atomic ratio (atomic masses of carbon and nitrogen).
double carbon_nitrogen_ratio_bone(double carbon_share, double nitrogen_share) {
  return nitrogen_share <= 0 ? 0.0 : (carbon_share / 12.011) / (nitrogen_share / 14.007);
}

const Module& module() {
  static const Module m{"taphonomy", {
      fn("organic_decay_rate", &organic_decay_rate),
      fn("bone_density_loss", &bone_density_loss),
      fn("fossil_completeness", &fossil_completeness),
      fn("permineralisation_rate", &permineralisation_rate),
      fn("trampling_abrasion_index", &trampling_abrasion_index),
      fn("hydraulic_sorting_index", &hydraulic_sorting_index),
      fn("time_averaged_assemblage", &time_averaged_assemblage),
      fn("preservation_potential", &preservation_potential),
      fn("diagenetic_alteration_index", &diagenetic_alteration_index),
      fn("carbon_nitrogen_ratio_bone", &carbon_nitrogen_ratio_bone),
  }};
  return m;
}

}  // namespace vorn::lib::taphonomy
