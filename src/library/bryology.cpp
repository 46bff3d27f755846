// Module bryology: moss and peatland calculators. Formulas run in the
// written order; exp and ln are the C library's. A negative mass, time or
// optimum is refused, and a zero divisor gives an unbounded value
// (non_finite_result).
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::bryology {

using argument_checks::require_non_negative;

// Water-holding capacity of a moss sample: (wet - dry) / dry, water per unit dry mass. A dry mass
// of 0 answers non_finite_result; a negative one is refused.
// Returns: the capacity as a mass ratio (g water per g dry).
double sphagnum_water_holding(double dry, double wet) {
  require_non_negative("dry mass", dry);
  return (wet - dry) / dry;
}

// Relative growth rate ln(final / initial) / time. A negative argument is refused; a zero mass or
// time has no finite rate (non_finite_result).
// Returns: the rate per time unit.
double moss_growth_rate(double initial, double final_mass, double time) {
  require_non_negative("initial", initial);
  require_non_negative("final_mass", final_mass);
  require_non_negative("time", time);
  return std::log(final_mass / initial) / time;
}

// Net carbon accumulation of a peatland: input minus loss.
// Returns: the net accumulation, in the inputs' unit.
double carbon_accumulation_peatland(double input, double loss) { return input - loss; }

// Recovery after desiccation approaching full function exponentially: full (1 - e^(-rate time)).
// Returns: the recovered value, in full's unit.
double bryophyte_desiccation_recovery(double time, double rate, double full) {
  return (1 - std::exp(-rate * time)) * full;
}

// Response of moss to nitrogen deposition as a triangle: 1 at the optimum, falling linearly to 0 at
// no deposition and at twice the optimum (and beyond). An optimum at or below 0 is refused.
// Returns: the effect factor in [0, 1].
//
// A triangle: 1 at the optimum, 0 at 0 and from twice the optimum on.
double nitrogen_deposition_effect(double deposition, double optimum) {
  if (optimum <= 0) fail("optimum must be positive, got " + num::format_float64(optimum));
  return rt::max(0.0, 1 - std::fabs(deposition - optimum) / optimum);
}

// Photosynthesis with a saturating light response times a water factor: P_max L / (L + K) * min(1,
// e^(water / 2)). A non-positive L + K is refused.
// Returns: the rate, in max_rate's unit.
//
// The water factor exp(a3 / 2) is capped at 1.
double moss_photosynthesis_rate(double light, double max_rate, double half_saturation, double water) {
  if (light + half_saturation <= 0)
    fail("light + half_saturation must be positive, got " + num::format_float64(light + half_saturation));
  return ((light * max_rate) / (light + half_saturation)) * rt::min(1.0, std::exp(water * 0.5));
}

// Peat accumulation: production times the fraction not decomposed (1 - decomposed).
// Returns: the accumulation, in the production's unit.
double peat_accumulation_rate(double production, double decomposed) { return (1 - decomposed) * production; }

// pH estimate of a Sphagnum habitat: 3 + 2 driver / 100. The first argument is read but unused.
// Returns: the pH.
//
// The first argument is decoded but does not enter the result.
double sphagnum_acidity([[maybe_unused]] double a0, double driver) { return (driver + driver) / 100 + 3; }

// Colonisation probability of a patch as a product of three factors, capped at 1 (no lower bound).
// Returns: min(1, f1 f2 f3).
//
// Capped at 1, no lower bound.
double patch_colonisation_probability(double factor1, double factor2, double factor3) {
  return rt::min(1.0, (factor1 * factor2) * factor3);
}

// Living biomass over litter mass. A litter mass of 0 answers non_finite_result; a negative one is
// refused.
// Returns: living / litter (dimensionless for equal mass units).
double biomass_to_litter_ratio(double living, double litter) {
  require_non_negative("litter mass", litter);
  return living / litter;
}

const Module& module() {
  static const Module m{"bryology", {
      fn("sphagnum_water_holding", &sphagnum_water_holding),
      fn("moss_growth_rate", &moss_growth_rate),
      fn("carbon_accumulation_peatland", &carbon_accumulation_peatland),
      fn("bryophyte_desiccation_recovery", &bryophyte_desiccation_recovery),
      fn("nitrogen_deposition_effect", &nitrogen_deposition_effect),
      fn("moss_photosynthesis_rate", &moss_photosynthesis_rate),
      fn("peat_accumulation_rate", &peat_accumulation_rate),
      fn("sphagnum_acidity", &sphagnum_acidity),
      fn("patch_colonisation_probability", &patch_colonisation_probability),
      fn("biomass_to_litter_ratio", &biomass_to_litter_ratio),
  }};
  return m;
}

}  // namespace vorn::lib::bryology
