// nephrology: creatinine-based filtration estimates, excretion fractions and
// gradients, clearances and ratios. Products and quotients go left to right
// as written; pow is the runtime's. A sex flag is a Float64: above 0.5 selects
// the female coefficients. A divisor (a creatinine, concentration, flow or
// osmolality) at or below 0 is refused.
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::nephrology {

using argument_checks::over_positive;

// Estimated GFR by the 2009 CKD-EPI creatinine equation without a race term: 141 min(Scr/k, 1)^a
// max(Scr/k, 1)^-1.209 0.993^age, times 1.018 for women, with k = 0.7 and a = -0.329 for women (sex
// > 0.5), k = 0.9 and a = -0.411 for men; serum creatinine in mg/dL, age in years. A creatinine at
// or below 0 has no power and is refused (non-finite result).
// Returns: the eGFR in mL/min/1.73 m^2.
//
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

// Creatinine clearance by Cockcroft-Gault, (140 - age) * weight / (72 * Scr), times 0.85 for women
// (sex > 0.5); weight in kg, serum creatinine in mg/dL. A creatinine at or below 0 is refused.
// Returns: the clearance in mL/min.
double creatinine_clearance_cockroft(double age, double weight, double creatinine, double sex) {
  if (creatinine <= 0) fail("creatinine must be positive, got " + num::format_float64(creatinine));
  double v = ((140.0 - age) * weight) / (creatinine * 72.0);
  if (sex > 0.5) v = v * 0.85;
  return v;
}

// Fractional excretion of sodium, 100 * (a1 * a4) / (a2 * a3): urine sodium a1 and plasma
// creatinine a4 over plasma sodium a2 and urine creatinine a3. A denominator at or below 0 is
// refused.
// Returns: FENa in percent.
double fractional_excretion_sodium(double a1, double a2, double a3, double a4) {
  const double d = a3 * a2;
  if (d <= 0) fail("plasma sodium a2 times urine creatinine a3 must be positive, got " + num::format_float64(d));
  return ((a4 * a1) / d) * 100.0;
}

// Urine anion gap, (a1 + a2) - a3: urine sodium plus potassium minus chloride (mmol/L).
// Returns: the gap in mmol/L (negative suggests high ammonium excretion).
double urine_anion_gap(double a1, double a2, double a3) { return (a1 + a2) - a3; }

// Transtubular potassium gradient, (urine K / plasma K) / (urine osmolality / plasma osmolality). A
// plasma K or osmolality at or below 0, or an osmolality ratio at or below 0, is refused.
// Returns: the TTKG (dimensionless).
double transtubular_potassium_gradient(double urine_k, double plasma_k, double urine_osm, double plasma_osm) {
  argument_checks::require_positive_not_nan("plasma_k", plasma_k);
  argument_checks::require_positive_not_nan("plasma_osm", plasma_osm);
  const double q = urine_osm / plasma_osm;
  return over_positive("osmolality ratio urine_osm / plasma_osm", urine_k / plasma_k, q);
}

// Effective renal plasma flow from PAH clearance, a3 * a1 / a2: urine flow a3 times urine PAH a1
// over plasma PAH a2. A plasma concentration at or below 0 is refused.
// Returns: the plasma flow, in the urine flow's unit (mL/min).
double renal_plasma_flow(double a1, double a2, double a3) { return over_positive("plasma PAH a2", a3 * a1, a2); }

// Filtration fraction, GFR / renal plasma flow. A plasma flow at or below 0 is refused.
// Returns: the fraction (about 0.2 normally).
double filtration_fraction(double gfr, double rpf) { return over_positive("rpf", gfr, rpf); }

// Osmolar clearance, a1 * a2 / a3: urine osmolality a1 times urine flow a2 over plasma osmolality
// a3. A plasma osmolality at or below 0 is refused.
// Returns: the clearance, in the urine flow's unit.
double osmolar_clearance(double a1, double a2, double a3) { return over_positive("plasma osmolality a3", a2 * a1, a3); }

// Free water clearance, urine flow minus osmolar clearance.
// Returns: the clearance, in the flow's unit (positive for dilute urine).
double free_water_clearance(double urine_flow, double osmolar) { return urine_flow - osmolar; }

// Urine protein-to-creatinine ratio, protein / creatinine (both in one unit, such as mg/dL). A
// creatinine at or below 0 is refused.
// Returns: the ratio (mg/mg).
double protein_creatinine_ratio(double protein, double creatinine) {
  return over_positive("creatinine", protein, creatinine);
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
