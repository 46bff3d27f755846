// Module toxicokinetics: doses, plasma concentrations and rate-constant
// relations. A negative divisor is refused; a zero one is refused where the
// quantity cannot be 0 (a volume), and gives an infinite quotient
// (non_finite_result) where it can (no exposure, no elimination).
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::toxicokinetics {

using argument_checks::over_not_both_zero;
using argument_checks::over_positive;
using argument_checks::require_non_negative;

namespace {

// a / b for a b at or above 0: a b of 0 gives an infinity, and 0 / 0 is refused.
double over_not_negative(const char* name, double a, double b) {
  require_non_negative(name, b);
  return over_not_both_zero(name, a, b);
}
}  // namespace

// Internal (absorbed) dose: a * b, the external dose times the absorbed fraction (bioavailability,
// 0 to 1).
// Returns: the internal dose, in the unit of the external dose.
double internal_dose(double a, double b) { return a * b; }

// Peak plasma concentration of an intravenous bolus in one compartment: dose / volume of
// distribution (e.g. mg and L give mg/L). A volume of zero or below is refused.
// Returns: the concentration, in dose per volume.
double peak_plasma_concentration(double dose, double volume) { return over_positive("volume", dose, volume); }

// Time of the peak concentration after oral dosing in a one-compartment model: ln(ka / ke) / (ka -
// ke), from the absorption rate constant ka and the elimination rate constant ke; ke > ka (flip-flop
// kinetics) gives the same positive time, and ka = ke its limit 1 / ka. A rate constant of zero or
// below is refused.
// Returns: t_max, in the reciprocal of the rate constants' time unit.
double time_to_peak(double ka, double ke) {
  if (!(ka > 0)) fail("ka must be positive, got " + num::format_float64(ka));
  if (!(ke > 0)) fail("ke must be positive, got " + num::format_float64(ke));
  if (ka == ke) return 1 / ka;
  return rt::ln(ka / ke) / (ka - ke);
}

// Area under the plasma concentration curve between two samples by one trapezoid: (c1 + c2) / 2 *
// (t2 - t1). An empty interval (t2 = t1) gives 0.0; a reversed one (t2 < t1) is refused.
// Returns: the AUC, in concentration * time (e.g. mg*h/L).
double plasma_auc(double c1, double c2, double t1, double t2) {
  if (t2 < t1) fail("t2 must not be before t1, got " + num::format_float64(t1) + " and " + num::format_float64(t2));
  const double area = (c2 + c1) * 0.5 * (t2 - t1);
  return t2 == t1 ? 0.0 : area;
}

// Apparent volume of distribution: Vd = dose / plasma concentration (e.g. mg and mg/L give L). A
// concentration of zero or below is refused.
// Returns: the volume, in the dose unit per concentration unit (L for mg and mg/L).
double apparent_volume_distribution(double dose, double concentration) {
  return over_positive("concentration", dose, concentration);
}

// Elimination half-life of first-order kinetics: ln 2 / k, from the elimination rate constant k. A
// k of 0 (no elimination) is an infinite half-life (non_finite_result); a negative k is refused.
// Returns: the half-life, in the reciprocal of k's time unit (hours for k per hour).
double elimination_half_life(double k) { return over_not_negative("rate constant k", rt::kLn2, k); }

// Systemic clearance: a * b, the elimination rate constant times the volume of distribution (e.g.
// 1/h and L give L/h).
// Returns: the clearance, in volume per time.
double systemic_clearance(double a, double b) { return a * b; }

// Bioconcentration factor: the chemical's concentration in the organism over its concentration in
// the surrounding medium (same unit, or L/kg for mg/kg over mg/L). A medium concentration of 0 gives
// an infinite factor (non_finite_result) unless the organism holds none either (refused); a
// negative one is refused.
// Returns: the BCF (dimensionless, or L/kg).
double bioconcentration_factor(double organism, double medium) {
  return over_not_negative("medium concentration", organism, medium);
}

// Toxic equivalent of one congener: a * b, its concentration times its toxic equivalency factor
// (TEF relative to 2,3,7,8-TCDD); summing these over congeners gives the TEQ.
// Returns: the toxic equivalent, in the concentration unit.
double toxic_equivalency_factor(double a, double b) { return a * b; }

// Margin of exposure: a reference point (NOAEL or benchmark dose) over the estimated exposure, same
// unit (e.g. mg/kg/day). No exposure is an infinite margin (non_finite_result); a negative exposure
// (or 0 over 0) is refused.
// Returns: the MOE (dimensionless; larger is safer).
double margin_of_exposure(double reference, double exposure) {
  return over_not_negative("exposure", reference, exposure);
}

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
