// Module geochemistry: closed-form calculators. A divisor that is not above
// 0 (a concentration, a sum of amounts, a solubility product) is refused.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::geochemistry {

using argument_checks::over_positive;

// Nernst distribution (partition) coefficient of a trace element, its concentration in the mineral
// over that in the melt. A melt concentration not above 0 is refused.
// Returns: D = conc_mineral / conc_melt.
double distribution_coefficient(double conc_mineral, double conc_melt) {
  return over_positive("conc_melt", conc_mineral, conc_melt);
}

// Trace-element concentration in the melt under batch (equilibrium) melting, C_L = C_0 / (D + F (1
// - D)), with the bulk distribution coefficient D and the melt fraction F. A divisor not above 0 is
// refused. A melt_fraction outside [0, 1] is refused.
// Returns: C_L, in c0's unit.
double partition_melt(double c0, double bulk_d, double melt_fraction) {
  if (!(melt_fraction >= 0 && melt_fraction <= 1)) fail("melt_fraction must lie in [0, 1], got " + num::format_float64(melt_fraction));
  return over_positive("bulk_d + melt_fraction (1 - bulk_d)", c0, rt::fma(melt_fraction, 1.0 - bulk_d, bulk_d));
}

// Batch (equilibrium) melting, the same formula as `geochemistry.partition_melt`: C_L = C_0 / (D +
// F (1 - D)). A divisor not above 0 answers 0.0.
// Returns: the melt concentration, in c0's unit.
double batch_melting(double c0, double bulk_d, double melt_fraction) {
  return partition_melt(c0, bulk_d, melt_fraction);
}

// Normalises a rare-earth element concentration to a reference such as chondrite. A reference not
// above 0 is refused.
// Returns: sample_conc / reference_conc.
double rare_earth_normalization(double sample_conc, double reference_conc) {
  return over_positive("reference_conc", sample_conc, reference_conc);
}

// Isotopic composition of a two-component mixture: f delta_a + (1 - f) delta_b with f the fraction
// of component a. A fraction_a outside [0, 1] is refused.
// Returns: the mixture's delta value (per mil when the inputs are).
double isotope_mass_balance(double delta_a, double fraction_a, double delta_b) {
  if (!(fraction_a >= 0 && fraction_a <= 1)) fail("fraction_a must lie in [0, 1], got " + num::format_float64(fraction_a));
  return rt::fma(fraction_a, delta_a, (1.0 - fraction_a) * delta_b);
}

// Chemical index of alteration, 100 Al2O3 / (Al2O3 + CaO + Na2O + K2O) (molar amounts; CaO should
// be the silicate fraction). A sum not above 0 is refused.
// Returns: the CIA (percent).
double weathering_index(double al2o3, double cao, double na2o, double k2o) {
  const double s = ((al2o3 + cao) + na2o) + k2o;
  return over_positive("al2o3 + cao + na2o + k2o", al2o3, s) * 100.0;
}

// Electron activity pe from the redox potential Eh in millivolts at 25 C, Eh / 59.16.
// Returns: pe.
double redox_potential_pe(double eh_mv) { return eh_mv / 59.16; }

// Calcite saturation state, the ion activity product {Ca2+}{CO3 2-} over the solubility product Ksp
// (above 1 supersaturated). A Ksp not above 0 is refused.
// Returns: Omega.
double carbonate_saturation(double ca_activity, double co3_activity, double ksp) {
  return over_positive("ksp", ca_activity * co3_activity, ksp);
}

// Dissolved gas concentration by Henry's law, C = k_H p, from the solubility constant and the
// partial pressure.
// Returns: k_h * partial_pressure, in k_h's concentration unit.
double henry_law_gas(double k_h, double partial_pressure) { return k_h * partial_pressure; }

// Total organic carbon by difference, total carbon less inorganic carbon, never below 0.
// Returns: max(0, total - inorganic).
double organic_carbon_toc(double total_carbon, double inorganic_carbon) {
  const double t = total_carbon - inorganic_carbon;
  return t < 0 ? 0.0 : t;
}

const Module& module() {
  static const Module m{"geochemistry", {
      fn("distribution_coefficient", &distribution_coefficient),
      fn("partition_melt", &partition_melt),
      fn("batch_melting", &batch_melting),
      fn("rare_earth_normalization", &rare_earth_normalization),
      fn("isotope_mass_balance", &isotope_mass_balance),
      fn("weathering_index", &weathering_index),
      fn("redox_potential_pe", &redox_potential_pe),
      fn("carbonate_saturation", &carbonate_saturation),
      fn("henry_law_gas", &henry_law_gas),
      fn("organic_carbon_toc", &organic_carbon_toc),
  }};
  return m;
}

}  // namespace vorn::lib::geochemistry
