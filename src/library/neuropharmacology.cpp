// neuropharmacology: receptor occupancy and binding constants, blood-brain
// barrier ratios, exposure, dose and modulation estimates. Products and
// quotients go left to right as written; a guard that is not met answers the
// ordinary result 0. receptor_binding_ki has no guard and
// minimal_effective_dose_cns guards only a2: their zero divisors surface as
// non-finite results.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::neuropharmacology {

// Fractional receptor occupancy in the brain, p / (p + a3) with p = a1 * a2 (such as the free brain
// concentration times the unbound fraction, against Kd a3). A denominator at or below 0 answers
// 0.0.
// Returns: the occupied fraction, in [0, 1) for non-negative inputs.
double receptor_occupancy_brain(double a1, double a2, double a3) {
  const double p = a1 * a2;
  const double s = p + a3;
  return s > 0 ? p / s : 0.0;
}

// Efflux ratio at the blood-brain barrier, a2 / a1 (such as basolateral-to-apical over
// apical-to-basolateral permeability). An a1 at or below 0 answers 0.0.
// Returns: the efflux ratio (above 2 suggests active efflux).
double blood_brain_barrier_efflux(double a1, double a2) { return a1 > 0 ? a2 / a1 : 0.0; }

// Inhibition constant from an IC50 by the Cheng-Prusoff equation, Ki = IC50 / (1 + [L] / Kd), in
// IC50's unit. Unguarded: a ligand over Kd of -1, or a zero ligand with a zero Kd, gives a
// non-finite result, which is refused.
// Returns: Ki, in IC50's concentration unit.
//
// a3 = 0 with a2 != 0 gives a signed zero; a2 = a3 = 0 or a2/a3 = -1 is not
// finite.
double receptor_binding_ki(double ic50, double ligand, double kd) { return ic50 / (ligand / kd + 1.0); }

// Steady-state neurotransmitter level in the synapse, a1 / (a2 + a3): release over the sum of
// reuptake and degradation rates. A sum at or below 0 answers 0.0.
// Returns: the level, in the release rate's unit over the rates' unit.
double synapse_neurotransmitter_level(double a1, double a2, double a3) {
  const double s = a2 + a3;
  return s > 0 ? a1 / s : 0.0;
}

// Brain-to-plasma ratio, a1 / a2 (brain over plasma concentration, total or unbound). A plasma
// value at or below 0 answers 0.0.
// Returns: Kp (or Kp,uu), dimensionless.
double bbb_penetration_ratio(double a1, double a2) { return a2 > 0 ? a1 / a2 : 0.0; }

// CNS drug exposure, a1 * a2 / a3 (such as the dose times the brain penetration ratio over
// clearance). An a3 at or below 0 answers 0.0.
// Returns: the exposure estimate.
double cns_drug_exposure(double a1, double a2, double a3) { return a3 > 0 ? (a1 * a2) / a3 : 0.0; }

// Dopamine D2 receptor occupancy, 100 * a1 / (a1 + a2) (such as the plasma concentration against
// its half-occupancy concentration). A sum at or below 0 answers 0.0.
// Returns: the occupancy in percent.
double d2_receptor_occupancy(double a1, double a2) {
  const double s = a1 + a2;
  return s > 0 ? (a1 * 100.0) / s : 0.0;
}

// Minimal effective dose for a CNS target, (a1 / a3) / a2 * a4 (such as the target concentration
// over the brain penetration ratio, over bioavailability, times clearance). An a2 at or below 0
// answers 0.0; a zero a3 with a positive a2 is refused (non-finite result).
// Returns: the dose, in the units the arguments imply.
//
// Formed before the guard, which tests a2 only.
double minimal_effective_dose_cns(double a1, double a2, double a3, double a4) {
  const double v = ((a1 / a3) / a2) * a4;
  return a2 <= 0 ? 0.0 : v;
}

// Margin to CNS side effects, a1 / a2 (such as the side-effect threshold concentration over the
// expected concentration). An a2 at or below 0 answers 0.0.
// Returns: the ratio (above 1 means below the threshold).
double cns_side_effect_threshold(double a1, double a2) { return a2 > 0 ? a1 / a2 : 0.0; }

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
