// Module geochemistry: closed-form calculators. A divisor that is not above
// 0 answers 0.0 without dividing.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::geochemistry {

namespace {

double guarded_ratio(double num, double den) { return den > 0 ? num / den : 0.0; }

}  // namespace

double distribution_coefficient(double conc_mineral, double conc_melt) {
  return guarded_ratio(conc_mineral, conc_melt);
}

// Batch (equilibrium) melting: C_L = C_0 / (D + F (1 - D)).
double partition_melt(double c0, double bulk_d, double melt_fraction) {
  return guarded_ratio(c0, rt::fma(melt_fraction, 1.0 - bulk_d, bulk_d));
}

double batch_melting(double c0, double bulk_d, double melt_fraction) {
  return partition_melt(c0, bulk_d, melt_fraction);
}

double rare_earth_normalization(double sample_conc, double reference_conc) {
  return guarded_ratio(sample_conc, reference_conc);
}

double isotope_mass_balance(double delta_a, double fraction_a, double delta_b) {
  return rt::fma(fraction_a, delta_a, (1.0 - fraction_a) * delta_b);
}

double weathering_index(double al2o3, double cao, double na2o, double k2o) {
  const double s = ((al2o3 + cao) + na2o) + k2o;
  return s > 0 ? (al2o3 / s) * 100.0 : 0.0;
}

double redox_potential_pe(double eh_mv) { return eh_mv / 59.16; }

double carbonate_saturation(double ca_activity, double co3_activity, double ksp) {
  return ksp > 0 ? (ca_activity * co3_activity) / ksp : 0.0;
}

double henry_law_gas(double k_h, double partial_pressure) { return k_h * partial_pressure; }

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
