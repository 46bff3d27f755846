// Module ecophysiology: organism-level physiological figures. Each function
// is one closed formula in the written order; a negative mass, factor or
// divisor is refused, a zero divisor gives an unbounded value
// (non_finite_result), and the powers are the runtime's.
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::ecophysiology {

using argument_checks::require_non_negative;

// Kleiber's law 70 M^0.75, body mass in kg (runtime power). A mass of 0 answers 0.0; a negative one
// is refused.
// Returns: the basal metabolic rate in kcal/day.
double metabolic_rate_kleiber(double mass) {
  require_non_negative("mass", mass);
  return mass == 0 ? 0.0 : rt::pow(mass, 0.75) * 70;
}

// Thermal conductance: metabolic heat production over (body - ambient temperature). Equal
// temperatures answer non_finite_result.
// Returns: the conductance, in heat units per degree (e.g. W/K).
double thermal_conductance(double heat, double body, double ambient) {
  const double d = body - ambient;
  return heat / d;
}

// Q10 coefficient (r2 / r1)^(10 / (t2 - t1)) of two rates at two temperatures (runtime power). A
// rate at or below 0, or equal temperatures, is refused.
// Returns: Q10 (the factor per 10 degrees).
double q10_temperature_coefficient(double r1, double r2, double t1, double t2) {
  argument_checks::require_positive("r1", r1);
  argument_checks::require_positive("r2", r2);
  if (t2 == t1) fail("temperatures t1 and t2 must differ");
  return rt::pow(r2 / r1, 10 / (t2 - t1));
}

// Evaporative water loss as the product of three non-negative factors. A negative factor is
// refused.
// Returns: the product.
double evaporative_water_loss(double factor1, double factor2, double factor3) {
  require_non_negative("factor1", factor1);
  require_non_negative("factor2", factor2);
  require_non_negative("factor3", factor3);
  return (factor1 * factor2) * factor3;
}

// Absolute aerobic scope max(0, maximum metabolic rate - resting rate).
// Returns: the scope, in the rates' unit.
double aerobic_scope(double max_rate, double resting) { return rt::max(0.0, max_rate - resting); }

// Hypoxia tolerance ratio: a quantity over a divisor (e.g. oxygen store over consumption rate). A
// negative divisor is refused and a zero one answers non_finite_result.
// Returns: the ratio.
double hypoxia_tolerance(double quantity, double divisor) {
  require_non_negative("divisor", divisor);
  return quantity / divisor;
}

// Osmoregulation cost as the product of three factors, the first two non-negative (the third may be
// negative). A negative first or second factor is refused.
// Returns: the product.
double osmoregulation_cost(double factor1, double factor2, double factor3) {
  require_non_negative("factor1", factor1);
  require_non_negative("factor2", factor2);
  return (factor1 * factor2) * factor3;
}

// Fick-principle figure VO2 / ((CaO2 - CvO2) * 10), oxygen consumption over ten times the
// arterial-venous oxygen content difference (the 10 turning mL/dL into mL/L). A negative
// difference is refused and a zero one answers non_finite_result.
// Returns: the cardiac output (flow per unit time, L/min for mL/min and mL/dL).
double heart_rate_fick(double vo2, double arterial, double venous) {
  const double d = arterial - venous;
  require_non_negative("content difference arterial - venous", d);
  return vo2 / (d * 10);
}

// Oxygen consumption rate (factor1 * 0.001 * factor2) / divisor, e.g. mL converted to L times a
// concentration, per mass and time. A negative divisor is refused and a zero one answers
// non_finite_result.
// Returns: the rate.
double oxygen_consumption_rate(double factor1, double factor2, double divisor) {
  require_non_negative("divisor", divisor);
  return ((factor1 * 0.001) * factor2) / divisor;
}

// Allometric field metabolic rate coefficient * M^exponent (runtime power). A zero mass or
// coefficient answers 0.0; a negative one is refused.
// Returns: the field metabolic rate, in the units the coefficient is fitted for.
double field_metabolic_rate(double mass, double coefficient, double exponent) {
  require_non_negative("mass", mass);
  require_non_negative("coefficient", coefficient);
  return mass == 0 || coefficient == 0 ? 0.0 : rt::pow(mass, exponent) * coefficient;
}

const Module& module() {
  static const Module m{"ecophysiology", {
      fn("metabolic_rate_kleiber", &metabolic_rate_kleiber),
      fn("thermal_conductance", &thermal_conductance),
      fn("q10_temperature_coefficient", &q10_temperature_coefficient),
      fn("evaporative_water_loss", &evaporative_water_loss),
      fn("aerobic_scope", &aerobic_scope),
      fn("hypoxia_tolerance", &hypoxia_tolerance),
      fn("osmoregulation_cost", &osmoregulation_cost),
      fn("heart_rate_fick", &heart_rate_fick),
      fn("oxygen_consumption_rate", &oxygen_consumption_rate),
      fn("field_metabolic_rate", &field_metabolic_rate),
  }};
  return m;
}

}  // namespace vorn::lib::ecophysiology
