// Module toxicokinetics: doses, plasma concentrations and rate-constant
// relations. Guarded divisions answer 0.0 for a divisor at or below 0.
#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::toxicokinetics {

using formula::quotient_if_positive;

// Internal (absorbed) dose: a * b, the external dose times the absorbed fraction (bioavailability,
// 0 to 1).
// Returns: the internal dose, in the unit of the external dose.
double internal_dose(double a, double b) { return a * b; }

// Peak plasma concentration of an intravenous bolus in one compartment: dose / volume of
// distribution (e.g. mg and L give mg/L). A volume of zero or below answers 0.0.
// Returns: the concentration, in dose per volume.
double peak_plasma_concentration(double dose, double volume) { return quotient_if_positive(dose, volume, 0.0); }

// Time of the peak concentration after oral dosing in a one-compartment model: ln(ka / ke) / (ka -
// ke), from the absorption rate constant ka and the elimination rate constant ke. Answers 0.0
// unless ka > ke > 0.
// Returns: t_max, in the reciprocal of the rate constants' time unit.
double time_to_peak(double ka, double ke) {
  if (ke >= ka) return 0.0;
  if (ke <= 0) return 0.0;
  return rt::ln(ka / ke) / (ka - ke);
}

// Area under the plasma concentration curve between two samples by one trapezoid: (c1 + c2) / 2 *
// (t2 - t1). A reversed or empty interval (t2 <= t1) answers 0.0.
// Returns: the AUC, in concentration * time (e.g. mg*h/L).
double plasma_auc(double c1, double c2, double t1, double t2) {
  const double area = (c2 + c1) * 0.5 * (t2 - t1);
  return t2 <= t1 ? 0.0 : area;
}

// Apparent volume of distribution: Vd = dose / plasma concentration (e.g. mg and mg/L give L). A
// concentration of zero or below answers 0.0.
// Returns: the volume, in the dose unit per concentration unit (L for mg and mg/L).
double apparent_volume_distribution(double dose, double concentration) {
  return quotient_if_positive(dose, concentration, 0.0);
}

// Elimination half-life of first-order kinetics: ln 2 / k, from the elimination rate constant k. A
// k of zero or below answers 0.0.
// Returns: the half-life, in the reciprocal of k's time unit (hours for k per hour).
double elimination_half_life(double k) { return quotient_if_positive(rt::kLn2, k, 0.0); }

// Systemic clearance: a * b, the elimination rate constant times the volume of distribution (e.g.
// 1/h and L give L/h).
// Returns: the clearance, in volume per time.
double systemic_clearance(double a, double b) { return a * b; }

// Bioconcentration factor: the chemical's concentration in the organism over its concentration in
// the surrounding medium (same unit, or L/kg for mg/kg over mg/L). A medium concentration of zero
// or below answers 0.0.
// Returns: the BCF (dimensionless, or L/kg).
double bioconcentration_factor(double organism, double medium) { return quotient_if_positive(organism, medium, 0.0); }

// Toxic equivalent of one congener: a * b, its concentration times its toxic equivalency factor
// (TEF relative to 2,3,7,8-TCDD); summing these over congeners gives the TEQ.
// Returns: the toxic equivalent, in the concentration unit.
double toxic_equivalency_factor(double a, double b) { return a * b; }

// Margin of exposure: a reference point (NOAEL or benchmark dose) over the estimated exposure, same
// unit (e.g. mg/kg/day). An exposure of zero or below answers 0.0.
// Returns: the MOE (dimensionless; larger is safer).
double margin_of_exposure(double reference, double exposure) { return quotient_if_positive(reference, exposure, 0.0); }

const Module& module() {
  static const Module m{"toxicokinetics", {
      fn("internal_dose", &internal_dose),
      fn("peak_plasma_concentration", &peak_plasma_concentration),
      fn("time_to_peak", &time_to_peak),
      fn("plasma_auc", &plasma_auc),
      fn("apparent_volume_distribution", &apparent_volume_distribution),
      fn("elimination_half_life", &elimination_half_life),
      fn("systemic_clearance", &systemic_clearance),
      fn("bioconcentration_factor", &bioconcentration_factor),
      fn("toxic_equivalency_factor", &toxic_equivalency_factor),
      fn("margin_of_exposure", &margin_of_exposure),
  }};
  return m;
}

}  // namespace vorn::lib::toxicokinetics
