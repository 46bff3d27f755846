// dosimetry: dose, decay and shielding calculators in the caller's units. A
// guarded case answers +0.0; exp and ln are the runtime's, so
// tenth_value_layer's factor is the runtime's ln 10 / ln 2
// (3.3219280945109557), not the correctly rounded one.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::dosimetry {

namespace {

constexpr double kLn2 = 0.6931471805599453;
// ln 2 times Avogadro's number to four digits (6.022e23).
constexpr double kLn2Avogadro = 4.174132321331991e23;

}  // namespace

// Absorbed dose: energy deposited over mass. A mass at or below 0 answers 0.0.
// Returns: the dose, in Gy for J and kg.
double absorbed_dose(double energy, double mass) { return mass > 0.0 ? energy / mass : 0.0; }

// Equivalent dose: absorbed dose times the radiation weighting factor w_R.
// Returns: the equivalent dose, in Sv for Gy.
double equivalent_dose(double absorbed, double w_r) { return absorbed * w_r; }

// Effective-dose contribution of one tissue: equivalent dose times the tissue weighting factor w_T.
// Returns: the weighted dose, in the equivalent dose's unit (Sv).
double effective_dose(double equivalent, double w_t) { return equivalent * w_t; }

// Dose rate of a point source by the inverse-square law: activity * gamma constant / distance^2. A
// distance at or below 0 answers 0.0.
// Returns: the dose rate, in the units the gamma constant is given for.
double dose_rate(double activity, double gamma, double distance) {
  return distance > 0.0 ? (activity * gamma) / (distance * distance) : 0.0;
}

// Radioactive decay A0 e^(-ln 2 t / T_half), time and half-life in one unit (runtime exponential).
// A half-life not above 0 answers 0.0.
// Returns: the remaining activity, in the unit of A0.
double activity_decay(double a0, double half_life, double time) {
  if (!(half_life > 0.0)) return 0.0;
  return a0 * rt::exp((-kLn2 / half_life) * time);
}

// Specific activity ln 2 * N_A / (T_half * M) with N_A = 6.022e23. A half-life or molar mass at or
// below 0 answers 0.0.
// Returns: the activity per gram, in Bq/g for a half-life in seconds and M in g/mol.
double specific_activity(double half_life, double molar_mass) {
  if (molar_mass <= 0.0 || half_life <= 0.0) return 0.0;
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
