// Module fisheries: closed-form calculators of fish stock assessment. Six
// guards answer 0.0 for a divisor that is not above 0; Beverton-Holt instead
// skips only a divisor of magnitude below 1e-15.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::fisheries {

using formula::quotient_if_positive;

double catch_per_unit_effort(double catch_amount, double effort) {
  return quotient_if_positive(catch_amount, effort, 0.0);
}

double maximum_sustainable_yield(double growth_rate, double capacity) { return (capacity * growth_rate) * 0.25; }

double biomass_at_msy(double k) { return k * 0.5; }

double schaefer_surplus_production(double r, double biomass, double k) {
  if (k <= 0) return 0.0;
  return (biomass * r) * (1 - biomass / k);
}

double fishing_mortality(double catch_amount, double biomass) {
  return quotient_if_positive(catch_amount, biomass, 0.0);
}

double total_mortality(double fishing, double natural) { return natural + fishing; }

double exploitation_rate(double fishing, double total) { return quotient_if_positive(fishing, total, 0.0); }

double survival_rate(double z) { return rt::exp(-z); }

double von_bertalanffy_length(double l_inf, double k, double t, double t0) {
  return (1 - rt::exp((t - t0) * -k)) * l_inf;
}

double condition_factor(double weight, double length) {
  if (!(length > 0)) return 0.0;
  return (weight * 100) / (length * (length * length));
}

double gonadosomatic_index(double gonad, double body) {
  if (body <= 0) return 0.0;
  return (gonad / body) * 100;
}

double stock_recruitment_bevholt(double alpha, double beta, double stock) {
  const double den = stock + beta;
  if (std::fabs(den) < 1e-15) return 0.0;
  return (stock * alpha) / den;
}

const Module& module() {
  static const Module m{"fisheries", {
      fn("catch_per_unit_effort", &catch_per_unit_effort),
      fn("maximum_sustainable_yield", &maximum_sustainable_yield),
      fn("biomass_at_msy", &biomass_at_msy),
      fn("schaefer_surplus_production", &schaefer_surplus_production),
      fn("fishing_mortality", &fishing_mortality),
      fn("total_mortality", &total_mortality),
      fn("exploitation_rate", &exploitation_rate),
      fn("survival_rate", &survival_rate),
      fn("von_bertalanffy_length", &von_bertalanffy_length),
      fn("condition_factor", &condition_factor),
      fn("gonadosomatic_index", &gonadosomatic_index),
      fn("stock_recruitment_bevholt", &stock_recruitment_bevholt),
  }};
  return m;
}

}  // namespace vorn::lib::fisheries
