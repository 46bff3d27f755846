// hematology: red-cell indices, oxygen capacity, coagulation, platelets,
// viscosity and sedimentation. A guard is tested first and its value is the
// result; otherwise each step rounds once, in the order written. pow is the
// runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::hematology {

using formula::quotient_if_positive;

double hematocrit(double cell_volume, double total_volume) {
  return quotient_if_positive(cell_volume, total_volume, 0.0);
}

double mean_corpuscular_volume(double hct, double rbc_count) {
  if (rbc_count <= 0) return 0.0;
  return ((hct * 10) / rbc_count) * 1000;
}

double mean_corpuscular_hemoglobin(double hgb, double rbc_count) {
  if (rbc_count <= 0) return 0.0;
  return (hgb / rbc_count) * 10;
}

// A plain ratio, no percentage factor.
double mchc(double hgb, double hct) { return quotient_if_positive(hgb, hct, 0.0); }

double red_cell_distribution_width(double rbc_width_sd, double mcv) {
  if (mcv <= 0) return 0.0;
  return (rbc_width_sd / mcv) * 100;
}

double oxygen_carrying_capacity(double hgb) { return hgb * 1.34; }

double coagulation_inr(double patient_pt, double normal_pt, double isi) {
  if (normal_pt <= 0) return 0.0;
  return rt::pow(patient_pt / normal_pt, isi);
}

double platelet_count_index(double value_a, double value_b) { return (value_a * value_b) / 100; }

// Hematocrit outside [0, 1) answers exactly 1.
double blood_viscosity_relative(double hct) {
  if (!(hct >= 0 && hct < 1)) return 1.0;
  return rt::pow(1 - hct, -2.5);
}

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
