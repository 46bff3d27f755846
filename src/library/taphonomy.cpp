// Module taphonomy: decay and preservation indices. A divisor (or argument)
// that must be above 0 and is not is refused; the rest is computed as
// written.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::taphonomy {

using argument_checks::require_positive;

// First-order decay rate constant of organic material: ln(initial / remaining) / elapsed, computed
// as -ln(remaining / initial) / elapsed. An initial amount or elapsed time of zero or below, or a
// negative remaining amount, is refused; nothing remaining (like a quotient that underflows to 0)
// is an infinite rate, answered non_finite_result; remaining > initial gives a negative rate.
// Returns: the rate constant, per unit of the elapsed time.
double organic_decay_rate(double initial, double remaining, double elapsed) {
  require_positive("initial", initial);
  require_positive("elapsed", elapsed);
  if (remaining < 0) fail("remaining must not be negative, got " + num::format_float64(remaining));
  return -std::log(remaining / initial) / elapsed;
}

// Exponential loss of bone density: a * exp(-c * b), an initial density a after exposure b at loss
// rate c (b and c in reciprocal units, e.g. years and per year). The exponent is clamped, so a huge
// exponent gives a tiny value, not 0.
// Returns: the remaining density, in the unit of a.
double bone_density_loss(double a, double b, double c) { return a * rt::exp_clamped_libm((-c) * b); }
// Skeletal completeness: (a / b) * 100, the elements (or bones) recovered over the elements
// expected. A b of zero or below is refused.
// Returns: the completeness, in percent.
double fossil_completeness(double a, double b) {
  require_positive("elements expected b", b);
  return (a / b) * 100.0;
}
// Permineralisation rate as the product (b * a) * c of its three factors (e.g. pore-fluid mineral
// concentration, flow rate and a precipitation coefficient), evaluated in that order; no guard.
// Returns: the product, in the units the factors give.
double permineralisation_rate(double a, double b, double c) { return (b * a) * c; }
// Trampling abrasion index: (a / b) * c, an exposure count a per unit b (e.g. trampling events per
// unit time) scaled by a susceptibility factor c. A b of zero or below is refused.
// Returns: the index, in the units the arguments give.
double trampling_abrasion_index(double a, double b, double c) {
  require_positive("b", b);
  return (a / b) * c;
}
// Hydraulic sorting index: (b * a) / (1000 c), the product of the two transport factors a and b
// over the grain size c scaled by 1000 (e.g. a size in mm against factors in SI). A c of zero or
// below is refused.
// Returns: the dimensionless sorting index.
double hydraulic_sorting_index(double a, double b, double c) {
  require_positive("grain size c", c);
  return (b * a) / (c * 1000.0);
}
// Time averaging of a fossil assemblage: b / a, the time span b the assemblage accumulated over
// divided by a (e.g. the sampled thickness or the number of generations it mixes). An a of zero or
// below is refused.
// Returns: the time represented per unit of a.
double time_averaged_assemblage(double a, double b) {
  require_positive("a", a);
  return b / a;
}
// Preservation potential discounted by exposure before burial: (b * a) / (1 + c / 24), the product
// of two preservation factors a and b over the exposure time c in hours (a day halves it). No
// guard: c = -24 gives a non-finite result.
// Returns: the potential, in the unit of a * b (a score when both are fractions).
double preservation_potential(double a, double b, double c) { return (b * a) / (c / 24.0 + 1.0); }
// Diagenetic alteration as a plain difference: a - b, the measured value of a proxy minus its
// unaltered (biogenic) reference value.
// Returns: the difference, in the proxy's unit (positive when the measurement exceeds the
// reference).
double diagenetic_alteration_index(double a, double b) { return a - b; }

// Atomic C:N ratio of bone collagen from the carbon and nitrogen mass shares (e.g. weight percent):
// (carbon / 12.011) / (nitrogen / 14.007). Well-preserved collagen lies about 2.9 to 3.6. A
// nitrogen share of zero or below, and a negative carbon share, are refused.
// Returns: the atomic C:N ratio (dimensionless).
double carbon_nitrogen_ratio_bone(double carbon_share, double nitrogen_share) {
  argument_checks::require_non_negative("carbon_share", carbon_share);
  require_positive("nitrogen_share", nitrogen_share);
  return (carbon_share / 12.011) / (nitrogen_share / 14.007);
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
