// dosimetry: dose, decay and shielding calculators in the caller's units. A
// negative mass or distance and a half-life or molar mass at or below 0 are
// refused, and a zero divisor gives an unbounded value (non_finite_result);
// exp and ln are the runtime's, so
// tenth_value_layer's factor is the runtime's ln 10 / ln 2
// (3.3219280945109557), not the correctly rounded one.
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::dosimetry {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

namespace {

constexpr double kLn2 = 0.6931471805599453;
// ln 2 times Avogadro's number to four digits (6.022e23).
constexpr double kLn2Avogadro = 4.174132321331991e23;

}  // namespace

// Absorbed dose: energy deposited over mass. A negative mass is refused and a zero one answers
// non_finite_result.
// Returns: the dose, in Gy for J and kg.
double absorbed_dose(double energy, double mass) {
  require_non_negative("mass", mass);
  return energy / mass;
}

// Equivalent dose: absorbed dose times the radiation weighting factor w_R.
// Returns: the equivalent dose, in Sv for Gy.
double equivalent_dose(double absorbed, double w_r) { return absorbed * w_r; }

// Effective-dose contribution of one tissue: equivalent dose times the tissue weighting factor w_T.
// Returns: the weighted dose, in the equivalent dose's unit (Sv).
double effective_dose(double equivalent, double w_t) { return equivalent * w_t; }

// Dose rate of a point source by the inverse-square law: activity * gamma constant / distance^2. A
// negative distance is refused and a zero one answers non_finite_result.
// Returns: the dose rate, in the units the gamma constant is given for.
double dose_rate(double activity, double gamma, double distance) {
  require_non_negative("distance", distance);
  return (activity * gamma) / (distance * distance);
}

// Radioactive decay A0 e^(-ln 2 t / T_half), time and half-life in one unit (runtime exponential).
// A half-life not above 0 is refused.
// Returns: the remaining activity, in the unit of A0.
double activity_decay(double a0, double half_life, double time) {
  require_positive("half_life", half_life);
  return a0 * rt::exp((-kLn2 / half_life) * time);
}

// Specific activity ln 2 * N_A / (T_half * M) with N_A = 6.022e23. A half-life or molar mass at or
// below 0 is refused.
// Returns: the activity per gram, in Bq/g for a half-life in seconds and M in g/mol.
double specific_activity(double half_life, double molar_mass) {
  require_positive("half_life", half_life);
  require_positive("molar_mass", molar_mass);
  return kLn2Avogadro / (half_life * molar_mass);
}

// Tenth-value layer from the half-value layer: HVL * ln 10 / ln 2 (the runtime logarithms, factor
// 3.3219280945109557).
// Returns: the TVL, in the HVL's unit.
double tenth_value_layer(double half_value_layer) {
  static const double ln10 = rt::ln(10.0), ln2 = rt::ln(2.0);
  return half_value_layer * ln10 / ln2;
}

// Transmitted fraction of a broad beam: B e^(-mu x) with the buildup factor B, attenuation
// coefficient mu and thickness x (runtime exponential).
// Returns: the transmission factor.
double buildup_factor(double mu, double x, double buildup) { return buildup * rt::exp(-mu * x); }

// Kerma: energy fluence times the mass energy-transfer coefficient.
// Returns: the kerma, in Gy for J/m^2 and m^2/kg.
double kerma(double fluence, double coefficient) { return fluence * coefficient; }

// Radiation weighting factor of a radiation-type code, compared as given (not rounded): up to 1.5
// gives 1 (photons, electrons), up to 2.5 gives 2 (protons), up to 4.5 gives 20 (alpha particles,
// heavy ions), above that 5 (neutrons).
// Returns: the weighting factor w_R.
double radiation_weighting(double code) {
  if (code <= 1.5) return 1.0;
  if (code <= 2.5) return 2.0;
  if (code <= 4.5) return 20.0;
  return 5.0;
}

const Module& module() {
  static const Module m{"dosimetry", {
      fn("absorbed_dose", &absorbed_dose),
      fn("equivalent_dose", &equivalent_dose),
      fn("effective_dose", &effective_dose),
      fn("dose_rate", &dose_rate),
      fn("activity_decay", &activity_decay),
      fn("specific_activity", &specific_activity),
      fn("tenth_value_layer", &tenth_value_layer),
      fn("buildup_factor", &buildup_factor),
      fn("kerma", &kerma),
      fn("radiation_weighting", &radiation_weighting),
  }};
  return m;
}

}  // namespace vorn::lib::dosimetry
