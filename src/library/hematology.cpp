// hematology: red-cell indices, oxygen capacity, coagulation, platelets,
// viscosity and sedimentation. A guard is tested first and its value is the
// result (the viscosity's guard refuses instead; so does a negative cell
// count or width); otherwise each step rounds
// once, in the order written. pow is the runtime's.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/formula.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::hematology {

using formula::quotient_if_positive;

// Hematocrit as a fraction, packed red-cell volume over total blood volume. A total at or below 0
// answers 0.0.
// Returns: cell_volume / total_volume.
double hematocrit(double cell_volume, double total_volume) {
  return quotient_if_positive(cell_volume, total_volume, 0.0);
}

// Mean corpuscular volume in femtolitres, MCV = Hct (%) x 10 / RBC (10^6/uL), so 45 and 5 give 90.
// A negative RBC count is refused; a count of 0 answers 0.0.
// Returns: the MCV (fL).
double mean_corpuscular_volume(double hct, double rbc_count) {
  argument_checks::require_non_negative("rbc_count", rbc_count);
  if (rbc_count <= 0) return 0.0;
  return (hct * 10) / rbc_count;
}

// Mean corpuscular hemoglobin, MCH = Hgb (g/dL) x 10 / RBC (10^6/uL), in picograms. A negative RBC
// count is refused; a count of 0 answers 0.0.
// Returns: the MCH (pg).
double mean_corpuscular_hemoglobin(double hgb, double rbc_count) {
  argument_checks::require_non_negative("rbc_count", rbc_count);
  if (rbc_count <= 0) return 0.0;
  return (hgb / rbc_count) * 10;
}

// Mean corpuscular hemoglobin concentration as a plain ratio, hemoglobin over hematocrit (no
// percentage factor: g/dL over a fraction gives g/dL). A hematocrit at or below 0 answers 0.0.
// Returns: hgb / hct.
double mchc(double hgb, double hct) { return quotient_if_positive(hgb, hct, 0.0); }

// Red cell distribution width (coefficient of variation), the standard deviation of cell volume
// over the MCV as a percentage. A negative standard deviation is refused; an MCV at or below 0
// answers 0.0.
// Returns: RDW-CV (percent).
double red_cell_distribution_width(double rbc_width_sd, double mcv) {
  argument_checks::require_non_negative("rbc_width_sd", rbc_width_sd);
  if (mcv <= 0) return 0.0;
  return (rbc_width_sd / mcv) * 100;
}

// Oxygen bound by hemoglobin at full saturation, 1.34 mL O2 per g (Huefner's factor): g/dL gives mL
// O2 per dL of blood.
// Returns: hgb * 1.34.
double oxygen_carrying_capacity(double hgb) { return hgb * 1.34; }

// International normalised ratio of prothrombin time, (patient PT / normal PT)^ISI. A normal PT at
// or below 0 answers 0.0.
// Returns: the INR.
double coagulation_inr(double patient_pt, double normal_pt, double isi) {
  if (normal_pt <= 0) return 0.0;
  return rt::pow(patient_pt / normal_pt, isi);
}

// A platelet index as the product of its two inputs over 100 (e.g. a count times a percentage).
// Returns: value_a * value_b / 100.
double platelet_count_index(double value_a, double value_b) { return (value_a * value_b) / 100; }

// Relative blood viscosity from the hematocrit (a fraction) by the power law (1 - Hct)^-2.5. A
// hematocrit outside [0, 1) is refused (the generic failure): at 1 the power is infinite, above it
// has no real value, and below 0 there is no fraction of cells; the plasma's 1.0 would pass for a
// viscosity.
// Returns: the viscosity relative to plasma.
double blood_viscosity_relative(double hct) {
  if (!(hct >= 0 && hct < 1))
    fail("hematocrit hct must be a fraction in [0, 1), got " + num::format_float64(hct));
  return rt::pow(1 - hct, -2.5);
}

// Erythrocyte sedimentation rate estimate, 0.4 value_a + 0.065 value_b + offset, never below 0.
// Returns: the ESR (mm/h).
double erythrocyte_sedimentation(double value_a, double value_b, double offset) {
  return rt::max(0.0, rt::fma(value_a, 0.4, value_b * 0.065) + offset);
}

const Module& module() {
  static const Module m{"hematology",
                        {
                            fn("hematocrit", &hematocrit),
                            fn("mean_corpuscular_volume", &mean_corpuscular_volume),
                            fn("mean_corpuscular_hemoglobin", &mean_corpuscular_hemoglobin),
                            fn("mchc", &mchc),
                            fn("red_cell_distribution_width", &red_cell_distribution_width),
                            fn("oxygen_carrying_capacity", &oxygen_carrying_capacity),
                            fn("coagulation_inr", &coagulation_inr),
                            fn("platelet_count_index", &platelet_count_index),
                            fn("blood_viscosity_relative", &blood_viscosity_relative),
                            fn("erythrocyte_sedimentation", &erythrocyte_sedimentation),
                        }};
  return m;
}

}  // namespace vorn::lib::hematology
