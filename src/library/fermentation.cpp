// Module fermentation: closed-form formulas of brewing and bioprocess
// engineering. Guarded divisions answer 0.0 for a divisor not above 0.
//
// ph_buffer_capacity is the Van Slyke buffer capacity
// 2.303 c K H / (K + H)^2 with H = 10^-pH and K = 10^-pKa, formed as
// 2.303 c (K / (K + H)) (H / (K + H)) so that neither K H nor the square
// underflows first; it answers 0.0 when the square (K + H)^2 is 0.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::fermentation {

using formula::quotient_if_positive;

double ethanol_yield(double sugar) { return 0.511 * sugar; }

double alcohol_by_volume(double g0, double g1) { return (g0 - g1) * 131.25; }

double carbon_dioxide_produced(double sugar) { return 0.489 * sugar; }

// Monod growth with linear product inhibition that never goes below 0.
double yeast_growth_rate(double mu_max, double s, double ks, double p) {
  const double monod = quotient_if_positive(s, s + ks, 0.0);
  const double inhibition = rt::max(0.0, 1 - p / 100);
  return (monod * mu_max) * inhibition;
}

double substrate_consumption(double formed, double multiplier, double yield) {
  if (yield <= 0) return 0.0;
  return (formed / yield) * multiplier;
}

double volumetric_productivity(double product, double hours) { return quotient_if_positive(product, hours, 0.0); }

double fermentation_efficiency(double actual, double theoretical) {
  if (theoretical <= 0) return 0.0;
  return (actual / theoretical) * 100;
}

double dissolved_oxygen_kla(double kla, double saturation, double actual) {
  const double deficit = saturation - actual;
  if (deficit < 0) return 0.0;
  return kla * deficit;
}

double ph_buffer_capacity(double concentration, double ph, double pka) {
  const double h = rt::pow(10, -ph);
  const double k = rt::pow(10, -pka);
  const double sum = k + h;
  if (sum * sum <= 0) return 0.0;
  return ((2.303 * concentration) * (k / sum)) * (h / sum);
}

double heat_generation_rate(double rate, double heat) { return heat * rate; }

const Module& module() {
  static const Module m{"fermentation", {
      fn("ethanol_yield", &ethanol_yield),
      fn("alcohol_by_volume", &alcohol_by_volume),
      fn("carbon_dioxide_produced", &carbon_dioxide_produced),
      fn("yeast_growth_rate", &yeast_growth_rate),
      fn("substrate_consumption", &substrate_consumption),
      fn("volumetric_productivity", &volumetric_productivity),
      fn("fermentation_efficiency", &fermentation_efficiency),
      fn("dissolved_oxygen_kla", &dissolved_oxygen_kla),
      fn("ph_buffer_capacity", &ph_buffer_capacity),
      fn("heat_generation_rate", &heat_generation_rate),
  }};
  return m;
}

}  // namespace vorn::lib::fermentation
