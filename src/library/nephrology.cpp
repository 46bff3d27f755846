// nephrology: creatinine-based filtration estimates, excretion fractions and
// gradients, clearances and ratios. Products and quotients go left to right
// as written; pow is the runtime's. A sex flag is a Float64: above 0.5 selects
// the female coefficients. A guard that is not met answers the ordinary
// result 0.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::nephrology {

// A creatinine of 0 or below has no power (0 to a negative power, a negative
// base to a fractional one) and ends as non_finite_result.
double gfr_ckd_epi(double creatinine, double age, double sex) {
  const bool female = sex > 0.5;
  const double k = female ? 0.7 : 0.9;
  const double e = female ? -0.329 : -0.411;
  const double r = creatinine / k;
  const double lo = rt::min(r, 1.0);
  const double hi = rt::max(r, 1.0);
  const double v = ((rt::pow_squaring_unbounded(lo, e) * 141.0) * rt::pow_squaring_unbounded(hi, -1.209)) *
                   rt::pow_squaring_unbounded(0.993, age);
  return female ? v * 1.018 : v;
}

// Formed before the guard on the creatinine.
double creatinine_clearance_cockroft(double age, double weight, double creatinine, double sex) {
  double v = ((140.0 - age) * weight) / (creatinine * 72.0);
  if (sex > 0.5) v = v * 0.85;
  return creatinine <= 0 ? 0.0 : v;
}

double fractional_excretion_sodium(double a1, double a2, double a3, double a4) {
  const double d = a3 * a2;
  const double v = ((a4 * a1) / d) * 100.0;
  return d <= 0 ? 0.0 : v;
}

double urine_anion_gap(double a1, double a2, double a3) { return (a1 + a2) - a3; }

double transtubular_potassium_gradient(double urine_k, double plasma_k, double urine_osm, double plasma_osm) {
  if (!(plasma_k > 0 && plasma_osm > 0)) return 0.0;
  const double q = urine_osm / plasma_osm;
  if (!(q > 0)) return 0.0;
  return (urine_k / plasma_k) / q;
}

double renal_plasma_flow(double a1, double a2, double a3) { return a2 > 0 ? (a3 * a1) / a2 : 0.0; }

double filtration_fraction(double gfr, double rpf) { return rpf > 0 ? gfr / rpf : 0.0; }

double osmolar_clearance(double a1, double a2, double a3) { return a3 > 0 ? (a2 * a1) / a3 : 0.0; }

double free_water_clearance(double urine_flow, double osmolar) { return urine_flow - osmolar; }

double protein_creatinine_ratio(double protein, double creatinine) {
  return creatinine > 0 ? protein / creatinine : 0.0;
}

const Module& module() {
  static const Module m{"nephrology",
                        {
                            fn("gfr_ckd_epi", &gfr_ckd_epi),
                            fn("creatinine_clearance_cockroft", &creatinine_clearance_cockroft),
                            fn("fractional_excretion_sodium", &fractional_excretion_sodium),
                            fn("urine_anion_gap", &urine_anion_gap),
                            fn("transtubular_potassium_gradient", &transtubular_potassium_gradient),
                            fn("renal_plasma_flow", &renal_plasma_flow),
                            fn("filtration_fraction", &filtration_fraction),
                            fn("osmolar_clearance", &osmolar_clearance),
                            fn("free_water_clearance", &free_water_clearance),
                            fn("protein_creatinine_ratio", &protein_creatinine_ratio),
                        }};
  return m;
}

}  // namespace vorn::lib::nephrology
