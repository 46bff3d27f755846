// Module ecophysiology: organism-level physiological figures. Each function
// is one closed formula in the written order; a guard answers +0.0, and the
// powers are the runtime's.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::ecophysiology {

double metabolic_rate_kleiber(double mass) { return mass <= 0 ? 0.0 : rt::pow(mass, 0.75) * 70; }

double thermal_conductance(double heat, double body, double ambient) {
  const double d = body - ambient;
  return d == 0 ? 0.0 : heat / d;
}

double q10_temperature_coefficient(double r1, double r2, double t1, double t2) {
  if (r1 <= 0 || r2 <= 0 || t2 == t1) return 0.0;
  return rt::pow(r2 / r1, 10 / (t2 - t1));
}

// The product is formed before the guard clears it, so an overflowing
// guarded product still answers 0.
double evaporative_water_loss(double factor1, double factor2, double factor3) {
  const double p = (factor1 * factor2) * factor3;
  return factor1 < 0 || factor2 < 0 || factor3 < 0 ? 0.0 : p;
}

double aerobic_scope(double max_rate, double resting) { return rt::max(0.0, max_rate - resting); }

double hypoxia_tolerance(double quantity, double divisor) { return divisor <= 0 ? 0.0 : quantity / divisor; }

double osmoregulation_cost(double factor1, double factor2, double factor3) {
  const double p = (factor1 * factor2) * factor3;
  return factor1 < 0 || factor2 < 0 ? 0.0 : p;
}

double heart_rate_fick(double vo2, double arterial, double venous) {
  const double d = arterial - venous;
  return d <= 0 ? 0.0 : vo2 / (d * 10);
}

double oxygen_consumption_rate(double factor1, double factor2, double divisor) {
  return divisor <= 0 ? 0.0 : ((factor1 * 0.001) * factor2) / divisor;
}

double field_metabolic_rate(double mass, double coefficient, double exponent) {
  return mass <= 0 || coefficient <= 0 ? 0.0 : rt::pow(mass, exponent) * coefficient;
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
