// Module fermentation: closed-form formulas of brewing and bioprocess
// engineering. A negative yield or time is refused and a zero one gives an
// unbounded value (non_finite_result); a percentage of a theoretical yield at
// or below 0 is refused.
//
// ph_buffer_capacity is the Van Slyke buffer capacity
// 2.303 c K H / (K + H)^2 with H = 10^-pH and K = 10^-pKa, formed as
// 2.303 c (K / (K + H)) (H / (K + H)) so that neither K H nor the square
// underflows first; where K + H underflows, the two shares are taken from
// the exponent difference instead, 1 / (1 + 10^(pKa - pH)) and its mirror.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::fermentation {


// Theoretical ethanol mass from fermented sugar by the Gay-Lussac yield, 0.511 g of ethanol per g
// of glucose (same mass unit in and out).
// Returns: 0.511 * sugar.
double ethanol_yield(double sugar) { return 0.511 * sugar; }

// Alcohol by volume of a beer or wine from its original and final specific gravities, the common
// homebrew rule (OG - FG) * 131.25.
// Returns: the ABV in percent.
double alcohol_by_volume(double g0, double g1) { return (g0 - g1) * 131.25; }

// Theoretical CO2 mass released by fermenting sugar, 0.489 g per g of glucose (the complement of
// the 0.511 ethanol yield).
// Returns: 0.489 * sugar, in the sugar's mass unit.
double carbon_dioxide_produced(double sugar) { return 0.489 * sugar; }

// Specific growth rate of yeast by Monod kinetics with linear ethanol inhibition: mu_max s / (s +
// ks) * max(0, 1 - p / 100), with p the product concentration at which growth stops being 100 (same
// unit as p). An s + ks at or below 0 (a negative substrate or constant) is refused; the rate never
// goes below 0. A negative p is refused.
// Returns: the growth rate, in mu_max's unit (1/h).
double yeast_growth_rate(double mu_max, double s, double ks, double p) {
  argument_checks::require_non_negative("p", p);
  if (!(s + ks > 0)) fail("s + ks must be positive, got " + num::format_float64(s + ks));
  const double monod = s / (s + ks);
  const double inhibition = rt::max(0.0, 1 - p / 100);
  return (monod * mu_max) * inhibition;
}

// Substrate consumed to form a product amount, formed / yield * multiplier (yield as product per
// substrate). A negative yield is refused and a zero one answers non_finite_result.
// Returns: the substrate amount.
double substrate_consumption(double formed, double multiplier, double yield) {
  if (yield < 0) fail("yield must not be negative, got " + num::format_float64(yield));
  return (formed / yield) * multiplier;
}

// Volumetric productivity, product concentration over fermentation time (e.g. g/L over h). Negative
// hours are refused and 0 answers non_finite_result.
// Returns: product / hours (g/L/h).
double volumetric_productivity(double product, double hours) {
  if (hours < 0) fail("hours must not be negative, got " + num::format_float64(hours));
  return product / hours;
}

// Fermentation efficiency, actual yield as a percentage of the theoretical yield. A theoretical
// yield at or below 0 is refused.
// Returns: 100 * actual / theoretical (percent).
double fermentation_efficiency(double actual, double theoretical) {
  if (theoretical <= 0) fail("theoretical yield must be positive, got " + num::format_float64(theoretical));
  return (actual / theoretical) * 100;
}

// Oxygen transfer rate kLa (C* - C) from the volumetric mass-transfer coefficient, the saturation
// concentration and the actual dissolved-oxygen concentration. A supersaturated broth (actual above
// saturation) answers 0.0.
// Returns: the oxygen transfer rate, in kla's time unit times the concentration unit (e.g. mg/L/h).
double dissolved_oxygen_kla(double kla, double saturation, double actual) {
  const double deficit = saturation - actual;
  if (deficit < 0) return 0.0;
  return kla * deficit;
}

// Van Slyke buffer capacity of a weak acid buffer at concentration c: 2.303 c K H / (K + H)^2 with
// H = 10^-pH and K = 10^-pKa, formed so that neither K H nor the square underflows first; where
// (K + H)^2 underflows to 0 the shares come from pKa - pH. Largest at pH = pKa.
// Returns: the buffer capacity, in c's unit per pH unit.
double ph_buffer_capacity(double concentration, double ph, double pka) {
  const double h = rt::pow(10, -ph);
  const double k = rt::pow(10, -pka);
  const double sum = k + h;
  if (sum * sum <= 0) {
    const double d = pka - ph;
    return ((2.303 * concentration) * (1 / (1 + rt::pow(10, d)))) * (1 / (1 + rt::pow(10, -d)));
  }
  return ((2.303 * concentration) * (k / sum)) * (h / sum);
}

// Metabolic heat released by fermentation, the substrate (or oxygen) consumption rate times the
// heat released per unit consumed.
// Returns: rate * heat.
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
