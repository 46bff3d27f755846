// Module bryology: moss and peatland calculators. Formulas run in the
// written order; exp and ln are the C library's; every
// division by an argument answers 0 for a divisor at or below zero.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::bryology {

using formula::quotient_if_positive;

double sphagnum_water_holding(double dry, double wet) { return quotient_if_positive(wet - dry, dry, 0.0); }

// The positivity tests come first, so ln only sees a positive ratio.
double moss_growth_rate(double initial, double final_mass, double time) {
  if (initial <= 0 || final_mass <= 0 || time <= 0) return 0.0;
  return std::log(final_mass / initial) / time;
}

double carbon_accumulation_peatland(double input, double loss) { return input - loss; }

double bryophyte_desiccation_recovery(double time, double rate, double full) {
  return (1 - std::exp(-rate * time)) * full;
}

// A triangle: 1 at the optimum, 0 at 0 and from twice the optimum on.
double nitrogen_deposition_effect(double deposition, double optimum) {
  if (optimum <= 0) return 0.0;
  return rt::max(0.0, 1 - std::fabs(deposition - optimum) / optimum);
}

// The water factor exp(a3 / 2) is capped at 1.
double moss_photosynthesis_rate(double light, double max_rate, double half_saturation, double water) {
  if (light + half_saturation <= 0) return 0.0;
  return ((light * max_rate) / (light + half_saturation)) * rt::min(1.0, std::exp(water * 0.5));
}

double peat_accumulation_rate(double production, double decomposed) { return (1 - decomposed) * production; }

// The first argument is decoded but does not enter the result.
double sphagnum_acidity([[maybe_unused]] double a0, double driver) { return (driver + driver) / 100 + 3; }

// Capped at 1, no lower bound.
double patch_colonisation_probability(double factor1, double factor2, double factor3) {
  return rt::min(1.0, (factor1 * factor2) * factor3);
}

double biomass_to_litter_ratio(double living, double litter) { return quotient_if_positive(living, litter, 0.0); }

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
