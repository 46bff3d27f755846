// Module toxicology: dose, risk and exposure ratios of toxicology. No
// division is guarded: a zero divisor answers a non-finite result.
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::toxicology {

// Total dose at the LD50: a * b, the LD50 in mg/kg times the body mass in kg.
// Returns: the dose, in mg for those units.
double ld50_dose(double a, double b) { return a * b; }
// Therapeutic index: a / b, the toxic dose (TD50 or LD50) over the effective dose (ED50). No guard:
// b = 0 gives a non-finite result.
// Returns: the index (dimensionless; larger is safer).
double therapeutic_index(double a, double b) { return a / b; }
// Margin of safety: a / b, the toxic dose (e.g. LD1) over the effective dose (e.g. ED99). No guard:
// b = 0 gives a non-finite result.
// Returns: the margin (dimensionless; above 1 is safer).
double margin_of_safety(double a, double b) { return a / b; }
// Bioconcentration factor: a / b, the concentration in the organism over the concentration in
// water. No guard: b = 0 gives a non-finite result.
// Returns: the BCF (dimensionless, or L/kg).
double bioconcentration_factor(double a, double b) { return a / b; }
// Hazard quotient: exposure / reference dose (or concentration), same unit. No guard: a zero
// reference gives a non-finite result.
// Returns: the quotient (above 1 signals concern).
double hazard_quotient(double exposure, double reference) { return exposure / reference; }
// Hazard index passed through: the caller supplies the already summed hazard quotients (see
// `toxicology.hazard_quotient`).
// Returns: its argument, unchanged (above 1 signals concern).
double hazard_index(double h) { return h; }
// Excess lifetime cancer risk: a * b, the chronic daily intake (mg/kg/day) times the cancer slope
// factor (per mg/kg/day).
// Returns: the risk, a probability (e.g. 1e-6 is one in a million).
double cancer_risk(double a, double b) { return a * b; }

// Average daily dose of a chronic exposure: (a1 * a2 * a3 * a4) / (a5 * a6), i.e. (C * IR * EF *
// ED) / (BW * AT) from the concentration, intake rate, exposure frequency (days/year), exposure
// duration (years), body weight (kg) and averaging time (days). No guard: a zero divisor gives a
// non-finite result.
// Returns: the dose, e.g. in mg/kg/day for mg/L, L/day, days/year, years, kg and days.
double average_daily_dose(double a1, double a2, double a3, double a4, double a5, double a6) {
  return (a1 * a2 * a3 * a4) / (a5 * a6);
}

// No-observed-adverse-effect level derived from a study: a / b, the tested dose over a scaling
// factor (e.g. a dose-spacing or adjustment factor). No guard: b = 0 gives a non-finite result.
// Returns: the level, in the dose unit of a.
double no_observed_adverse_effect_level(double a, double b) { return a / b; }
// Reference dose: a / b, the NOAEL (or benchmark dose) over the product of the uncertainty factors.
// No guard: b = 0 gives a non-finite result.
// Returns: the RfD, in the unit of the NOAEL (e.g. mg/kg/day).
double reference_dose(double a, double b) { return a / b; }
// Acute exposure ratio: a / b, the acute exposure over the acute toxicity reference (e.g. an acute
// reference dose or LC50). No guard: b = 0 gives a non-finite result.
// Returns: the ratio (above 1 signals concern).
double acute_exposure_ratio(double a, double b) { return a / b; }

namespace {
// base^n as exp(n ln base), a NaN exponent counting as the upper clamp end.
double hill_power(double base, double n) { return rt::exp(rt::min(n * rt::ln(base), 709.437)); }
}  // namespace

// Hill dose-response curve: E = E_max C^n / (C^n + EC50^n), from the concentration C, the maximal
// effect, the half-maximal concentration EC50 and the Hill coefficient n; the powers are computed
// as exp(n ln x) with the exponent clamped against overflow.
// Returns: the effect, in the unit of E_max (E_max / 2 at C = EC50); 0.0 for C = 0 (no dose, no
// effect). A negative C is refused.
double dose_response_hill(double c, double e_max, double ec50, double n) {
  if (c < 0) fail("concentration c must not be negative, got " + num::format_float64(c));
  if (c == 0) return 0.0;
  const double p = hill_power(c, n);
  const double q = hill_power(ec50, n);
  const double sum = p + q;
  // Both powers 0 (a coefficient far below 0) would leave 0 / 0.
  if (sum == 0) return e_max / (1 + hill_power(ec50 / c, n));
  return (p * e_max) / sum;
}

const Module& module() {
  static const Module m{"toxicology", {
      fn("ld50_dose", &ld50_dose),
      fn("therapeutic_index", &therapeutic_index),
      fn("margin_of_safety", &margin_of_safety),
      fn("bioconcentration_factor", &bioconcentration_factor),
      fn("hazard_quotient", &hazard_quotient),
      fn("hazard_index", &hazard_index),
      fn("cancer_risk", &cancer_risk),
      fn("average_daily_dose", &average_daily_dose),
      fn("no_observed_adverse_effect_level", &no_observed_adverse_effect_level),
      fn("reference_dose", &reference_dose),
      fn("dose_response_hill", &dose_response_hill),
      fn("acute_exposure_ratio", &acute_exposure_ratio),
  }};
  return m;
}

}  // namespace vorn::lib::toxicology
