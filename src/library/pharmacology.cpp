// pharmacology: dose-response, binding, distribution, clearance and dosing.
// Products and quotients go left to right as written; pow is the runtime's.
// A guard that is not met (a strict "above 0" test on the named value)
// answers the ordinary result 0.
#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::pharmacology {

using formula::quotient_if_positive;

// Both powers 0 (a large negative coefficient) leave 0 / 0: non_finite_result.
double hill_equation(double emax, double c, double ec50, double n) {
  if (!(c > 0 && ec50 > 0)) return 0.0;
  const double p = rt::pow_squaring_unbounded(c, n);
  const double q = rt::pow_squaring_unbounded(ec50, n);
  return (p * emax) / (p + q);
}

double therapeutic_index(double td, double ed) { return quotient_if_positive(td, ed, 0.0); }

double drug_bioavailability(double a1, double a2, double a3, double a4) {
  if (!(a2 > 0 && a3 > 0)) return 0.0;
  return (a1 / a2) * (a4 / a3);
}

double receptor_occupancy(double ligand, double kd) { return quotient_if_positive(ligand, ligand + kd, 0.0); }

double drug_protein_binding(double bound) { return (bound < 0 || bound > 1) ? 1.0 : 1.0 - bound; }

double volume_of_distribution(double amount, double conc) { return quotient_if_positive(amount, conc, 0.0); }

// The factor is 0.693 as such, not ln 2.
double clearance_from_halflife(double vd, double t_half) { return quotient_if_positive(vd * 0.693, t_half, 0.0); }

// Only the product is tested: two negative factors divide.
double steady_state_concentration(double a1, double a2, double a3, double a4) {
  return quotient_if_positive(a1 * a2, a3 * a4, 0.0);
}

double loading_dose(double a1, double a2) { return a1 * a2; }

double drug_interaction_index(double a1, double a2, double a3, double a4) {
  if (!(a2 > 0 && a4 > 0)) return 0.0;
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
