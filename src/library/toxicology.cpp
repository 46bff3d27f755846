// Module toxicology: dose, risk and exposure ratios of toxicology. No
// division is guarded: a zero divisor answers a non-finite result.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::toxicology {

double ld50_dose(double a, double b) { return a * b; }
double therapeutic_index(double a, double b) { return a / b; }
double margin_of_safety(double a, double b) { return a / b; }
double bioconcentration_factor(double a, double b) { return a / b; }
double hazard_quotient(double exposure, double reference) { return exposure / reference; }
double hazard_index(double h) { return h; }
double cancer_risk(double a, double b) { return a * b; }

double average_daily_dose(double a1, double a2, double a3, double a4, double a5, double a6) {
  return (a1 * a2 * a3 * a4) / (a5 * a6);
}

double no_observed_adverse_effect_level(double a, double b) { return a / b; }
double reference_dose(double a, double b) { return a / b; }
double acute_exposure_ratio(double a, double b) { return a / b; }

namespace {
// base^n as exp(n ln base), a NaN exponent counting as the upper clamp end.
double hill_power(double base, double n) { return rt::exp(rt::min(n * rt::ln(base), 709.437)); }
}  // namespace

// Hill curve E_max C^n / (C^n + EC50^n); 0 for C <= 0.
double dose_response_hill(double c, double e_max, double ec50, double n) {
  if (c <= 0) return 0.0;
  const double p = hill_power(c, n);
  const double q = hill_power(ec50, n);
  return (p * e_max) / (p + q);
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
