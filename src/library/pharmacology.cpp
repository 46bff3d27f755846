// pharmacology: dose-response, binding, distribution, clearance and dosing.
// Products and quotients go left to right as written; pow is the runtime's.
// A divisor that is not above 0 (a strict test on the named value), or a
// fraction outside [0, 1], is refused.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::pharmacology {

using argument_checks::over_positive;
using argument_checks::require_positive;

// Effect by the Hill equation, emax * c^n / (c^n + ec50^n). A concentration of 0 has no effect
// (0.0); a negative concentration or an EC50 that is not above 0 is refused.
// Returns: the effect, in the units of emax.
//
// Both powers 0 or both unbounded (a coefficient of large magnitude) would leave 0 / 0 or
// inf / inf: the effect is then emax / (1 + (ec50 / c)^n).
double hill_equation(double emax, double c, double ec50, double n) {
  require_positive("ec50", ec50);
  if (c < 0) fail("concentration c must not be negative, got " + num::format_float64(c));
  if (c == 0) return 0.0;
  const double p = rt::pow_squaring_unbounded(c, n);
  const double q = rt::pow_squaring_unbounded(ec50, n);
  const double sum = p + q;
  if (sum == 0 || std::isinf(sum)) return emax / (1 + rt::pow_squaring_unbounded(ec50 / c, n));
  return (p * emax) / sum;
}

// Therapeutic index, the toxic dose (TD50) over the effective dose (ED50). An effective dose that
// is not above 0 is refused.
// Returns: the index.
double therapeutic_index(double td, double ed) { return over_positive("effective dose ed", td, ed); }

// Absolute bioavailability from exposures and doses, (a1 / a2) * (a4 / a3) (a1 the oral AUC, a2 the
// intravenous AUC, a3 the oral dose and a4 the intravenous dose, say). An a2 or a3 that is not
// above 0 is refused.
// Returns: the bioavailability as a fraction.
double drug_bioavailability(double a1, double a2, double a3, double a4) {
  require_positive("intravenous AUC a2", a2);
  require_positive("oral dose a3", a3);
  return (a1 / a2) * (a4 / a3);
}

// Fractional receptor occupancy ligand / (ligand + kd), both in one concentration unit. A sum that
// is not above 0 is refused.
// Returns: the occupied fraction.
double receptor_occupancy(double ligand, double kd) { return over_positive("ligand + kd", ligand, ligand + kd); }

// Unbound fraction of a drug from its bound fraction, 1 - bound. A bound fraction outside [0, 1] is
// refused.
// Returns: the unbound fraction.
double drug_protein_binding(double bound) {
  if (bound < 0 || bound > 1) fail("bound fraction must be in [0, 1], got " + num::format_float64(bound));
  return 1.0 - bound;
}

// Apparent volume of distribution, the amount of drug over its plasma concentration. A
// concentration that is not above 0 is refused.
// Returns: the volume, in amount units over concentration units.
double volume_of_distribution(double amount, double conc) { return over_positive("conc", amount, conc); }

// Clearance from the volume of distribution and the half-life, vd * 0.693 / t_half (0.693 as
// written). A half-life that is not above 0 is refused.
// Returns: the clearance, volume per unit time.
//
// The factor is 0.693 as such, not ln 2.
double clearance_from_halflife(double vd, double t_half) { return over_positive("t_half", vd * 0.693, t_half); }

// Average steady-state concentration (a1 * a2) / (a3 * a4) (bioavailability times dose over
// clearance times the dosing interval, say). A denominator product that is not above 0 is refused
// (only the product is tested).
// Returns: the concentration.
//
// Only the product is tested: two negative factors divide.
double steady_state_concentration(double a1, double a2, double a3, double a4) {
  return over_positive("a3 * a4", a1 * a2, a3 * a4);
}

// Loading dose as the product a1 * a2 (the target concentration times the volume of distribution).
// Returns: the dose.
double loading_dose(double a1, double a2) { return a1 * a2; }

// Combination index of two drugs, a1 / a2 + a3 / a4 (each dose in the combination over the dose
// alone giving the same effect, say) (below 1 synergy, 1 additive, above 1 antagonism). An a2 or a4
// that is not above 0 is refused.
// Returns: the interaction index.
double drug_interaction_index(double a1, double a2, double a3, double a4) {
  require_positive("a2", a2);
  require_positive("a4", a4);
  return a1 / a2 + a3 / a4;
}

const Module& module() {
  static const Module m{"pharmacology",
                        {
                            fn("hill_equation", &hill_equation),
                            fn("therapeutic_index", &therapeutic_index),
                            fn("drug_bioavailability", &drug_bioavailability),
                            fn("receptor_occupancy", &receptor_occupancy),
                            fn("drug_protein_binding", &drug_protein_binding),
                            fn("volume_of_distribution", &volume_of_distribution),
                            fn("clearance_from_halflife", &clearance_from_halflife),
                            fn("steady_state_concentration", &steady_state_concentration),
                            fn("loading_dose", &loading_dose),
                            fn("drug_interaction_index", &drug_interaction_index),
                        }};
  return m;
}

}  // namespace vorn::lib::pharmacology
