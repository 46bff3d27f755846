// neuropharmacology: receptor occupancy and binding constants, blood-brain
// barrier ratios, exposure, dose and modulation estimates. Products and
// quotients go left to right as written; a divisor at or below 0 is refused.
// receptor_binding_ki has no guard and minimal_effective_dose_cns guards only
// a2: their other zero divisors surface as non-finite results.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::neuropharmacology {

using argument_checks::over_positive;

// Fractional receptor occupancy in the brain, p / (p + a3) with p = a1 * a2 (such as the free brain
// concentration times the unbound fraction, against Kd a3). A denominator at or below 0 is
// refused.
// Returns: the occupied fraction, in [0, 1) for non-negative inputs.
double receptor_occupancy_brain(double a1, double a2, double a3) {
  const double p = a1 * a2;
  const double s = p + a3;
  return over_positive("a1 * a2 + a3", p, s);
}

// Efflux ratio at the blood-brain barrier, a2 / a1 (such as basolateral-to-apical over
// apical-to-basolateral permeability). An a1 at or below 0 is refused.
// Returns: the efflux ratio (above 2 suggests active efflux).
double blood_brain_barrier_efflux(double a1, double a2) { return over_positive("permeability a1", a2, a1); }

// Inhibition constant from an IC50 by the Cheng-Prusoff equation, Ki = IC50 / (1 + [L] / Kd), in
// IC50's unit. Unguarded: a ligand over Kd of -1, or a zero ligand with a zero Kd, gives a
// non-finite result, which is refused.
// Returns: Ki, in IC50's concentration unit.
//
// a3 = 0 with a2 != 0 gives a signed zero; a2 = a3 = 0 or a2/a3 = -1 is not
// finite.
double receptor_binding_ki(double ic50, double ligand, double kd) { return ic50 / (ligand / kd + 1.0); }

// Steady-state neurotransmitter level in the synapse, a1 / (a2 + a3): release over the sum of
// reuptake and degradation rates. A sum at or below 0 is refused.
// Returns: the level, in the release rate's unit over the rates' unit.
double synapse_neurotransmitter_level(double a1, double a2, double a3) {
  const double s = a2 + a3;
  return over_positive("rate sum a2 + a3", a1, s);
}

// Brain-to-plasma ratio, a1 / a2 (brain over plasma concentration, total or unbound). A plasma
// value at or below 0 is refused.
// Returns: Kp (or Kp,uu), dimensionless.
double bbb_penetration_ratio(double a1, double a2) { return over_positive("plasma concentration a2", a1, a2); }

// CNS drug exposure, a1 * a2 / a3 (such as the dose times the brain penetration ratio over
// clearance). An a3 at or below 0 is refused.
// Returns: the exposure estimate.
double cns_drug_exposure(double a1, double a2, double a3) { return over_positive("clearance a3", a1 * a2, a3); }

// Dopamine D2 receptor occupancy, 100 * a1 / (a1 + a2) (such as the plasma concentration against
// its half-occupancy concentration). A sum at or below 0 is refused.
// Returns: the occupancy in percent.
double d2_receptor_occupancy(double a1, double a2) {
  const double s = a1 + a2;
  return over_positive("a1 + a2", a1 * 100.0, s);
}

// Minimal effective dose for a CNS target, (a1 / a3) / a2 * a4 (such as the target concentration
// over the brain penetration ratio, over bioavailability, times clearance). An a2 at or below 0 is
// refused; so is a zero a3 with a positive a2 (non-finite result).
// Returns: the dose, in the units the arguments imply.
double minimal_effective_dose_cns(double a1, double a2, double a3, double a4) {
  if (a2 <= 0) fail("bioavailability a2 must be positive, got " + num::format_float64(a2));
  return ((a1 / a3) / a2) * a4;
}

// Margin to CNS side effects, a1 / a2 (such as the side-effect threshold concentration over the
// expected concentration). An a2 at or below 0 is refused.
// Returns: the ratio (above 1 means below the threshold).
double cns_side_effect_threshold(double a1, double a2) { return over_positive("expected concentration a2", a1, a2); }

// Modulated neuronal firing rate, a1 * (1 + a2 * a3): the baseline rate times one plus the
// modulation gain times the receptor occupancy.
// Returns: the firing rate, in a1's unit (Hz).
double neuronal_firing_modulation(double a1, double a2, double a3) { return rt::fma(a2, a3, 1.0) * a1; }

const Module& module() {
  static const Module m{"neuropharmacology",
                        {
                            fn("receptor_occupancy_brain", &receptor_occupancy_brain),
                            fn("blood_brain_barrier_efflux", &blood_brain_barrier_efflux),
                            fn("receptor_binding_ki", &receptor_binding_ki),
                            fn("synapse_neurotransmitter_level", &synapse_neurotransmitter_level),
                            fn("bbb_penetration_ratio", &bbb_penetration_ratio),
                            fn("cns_drug_exposure", &cns_drug_exposure),
                            fn("d2_receptor_occupancy", &d2_receptor_occupancy),
                            fn("minimal_effective_dose_cns", &minimal_effective_dose_cns),
                            fn("cns_side_effect_threshold", &cns_side_effect_threshold),
                            fn("neuronal_firing_modulation", &neuronal_firing_modulation),
                        }};
  return m;
}

}  // namespace vorn::lib::neuropharmacology
