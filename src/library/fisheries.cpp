// Module fisheries: closed-form calculators of fish stock assessment. A
// share of a whole at or below 0 and a negative effort, biomass or length
// are refused; a zero divisor elsewhere gives an unbounded value
// (non_finite_result).
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::fisheries {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

// Catch per unit effort, catch over fishing effort (e.g. kg per boat-day). A negative effort is
// refused and a zero one answers non_finite_result.
// Returns: catch / effort.
double catch_per_unit_effort(double catch_amount, double effort) {
  require_non_negative("effort", effort);
  return catch_amount / effort;
}

// Maximum sustainable yield of the Schaefer surplus-production model, r K / 4, from the intrinsic
// growth rate and the carrying capacity.
// Returns: r * K / 4, in K's biomass unit per year.
double maximum_sustainable_yield(double growth_rate, double capacity) { return (capacity * growth_rate) * 0.25; }

// Stock biomass at which the Schaefer model gives its maximum sustainable yield, half the carrying
// capacity.
// Returns: K / 2.
double biomass_at_msy(double k) { return k * 0.5; }

// Schaefer (logistic) surplus production r B (1 - B / K) of a stock of biomass B. A carrying
// capacity at or below 0 is refused.
// Returns: the surplus production, in B's unit per time unit of r.
double schaefer_surplus_production(double r, double biomass, double k) {
  require_positive("carrying capacity k", k);
  return (biomass * r) * (1 - biomass / k);
}

// Fishing mortality rate approximated as catch over biomass (an exploitation fraction per year). A
// negative biomass is refused and a zero one answers non_finite_result.
// Returns: catch / biomass.
double fishing_mortality(double catch_amount, double biomass) {
  require_non_negative("biomass", biomass);
  return catch_amount / biomass;
}

// Total instantaneous mortality Z = F + M, fishing plus natural mortality (per year).
// Returns: fishing + natural.
double total_mortality(double fishing, double natural) { return natural + fishing; }

// Exploitation rate as the fishing share of total mortality, F / Z. A total at or below 0 is
// refused.
// Returns: F / Z.
double exploitation_rate(double fishing, double total) {
  require_positive("total mortality", total);
  return fishing / total;
}

// Annual survival fraction from the total instantaneous mortality Z, e^(-Z).
// Returns: e^(-z).
double survival_rate(double z) { return rt::exp(-z); }

// Length at age t by the von Bertalanffy growth curve, L_inf (1 - e^(-k (t - t0))).
// Returns: the length, in l_inf's unit.
double von_bertalanffy_length(double l_inf, double k, double t, double t0) {
  return (1 - rt::exp((t - t0) * -k)) * l_inf;
}

// Fulton's condition factor K = 100 W / L^3 (weight in g, length in cm). A negative length is
// refused and a zero one answers non_finite_result.
// Returns: the condition factor.
double condition_factor(double weight, double length) {
  require_non_negative("length", length);
  return (weight * 100) / (length * (length * length));
}

// Gonadosomatic index, gonad mass as a percentage of body mass. A body mass at or below 0 is
// refused.
// Returns: 100 * gonad / body (percent).
double gonadosomatic_index(double gonad, double body) {
  require_positive("body mass", body);
  return (gonad / body) * 100;
}

// Recruits from spawning stock by the Beverton-Holt curve, alpha S / (beta + S), with alpha the
// maximum recruitment and beta the stock giving half of it. A divisor of 0 answers non_finite_result
// (a negative one divides).
// Returns: the recruitment, in alpha's unit.
double stock_recruitment_bevholt(double alpha, double beta, double stock) {
  const double den = stock + beta;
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
