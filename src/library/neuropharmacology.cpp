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

double receptor_occupancy_brain(double a1, double a2, double a3) {
  const double p = a1 * a2;
  const double s = p + a3;
  return s > 0 ? p / s : 0.0;
}

double blood_brain_barrier_efflux(double a1, double a2) { return a1 > 0 ? a2 / a1 : 0.0; }

// a3 = 0 with a2 != 0 gives a signed zero; a2 = a3 = 0 or a2/a3 = -1 is not
// finite.
double receptor_binding_ki(double ic50, double ligand, double kd) { return ic50 / (ligand / kd + 1.0); }

double synapse_neurotransmitter_level(double a1, double a2, double a3) {
  const double s = a2 + a3;
  return s > 0 ? a1 / s : 0.0;
}

double bbb_penetration_ratio(double a1, double a2) { return a2 > 0 ? a1 / a2 : 0.0; }

double cns_drug_exposure(double a1, double a2, double a3) { return a3 > 0 ? (a1 * a2) / a3 : 0.0; }

double d2_receptor_occupancy(double a1, double a2) {
  const double s = a1 + a2;
  return s > 0 ? (a1 * 100.0) / s : 0.0;
}

// Formed before the guard, which tests a2 only.
double minimal_effective_dose_cns(double a1, double a2, double a3, double a4) {
  const double v = ((a1 / a3) / a2) * a4;
  return a2 <= 0 ? 0.0 : v;
}

double cns_side_effect_threshold(double a1, double a2) { return a2 > 0 ? a1 / a2 : 0.0; }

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
