// Module dentistry: dental epidemiology and practice calculators. Int
// operands of Float64 formulas are converted first; a zero or negative
// divisor answers 0.0.
#include <cstdint>

#include "core/bind.h"
#include "core/formula.h"

namespace vorn::lib::dentistry {

using formula::quotient_if_positive;

// The sum wraps modulo 2^64.
int64_t dmft_index(int64_t decayed, int64_t missing, int64_t filled) {
  return static_cast<int64_t>(static_cast<uint64_t>(decayed) + static_cast<uint64_t>(missing) +
                              static_cast<uint64_t>(filled));
}

double dmft_prevalence(int64_t affected, int64_t examined) {
  if (examined <= 0) return 0.0;
  return (static_cast<double>(affected) / static_cast<double>(examined)) * 100;
}

double plaque_index_score(double total, int64_t count) {
  return count > 0 ? total / static_cast<double>(count) : 0.0;
}

double gingival_index(double total, int64_t count) { return count > 0 ? total / static_cast<double>(count) : 0.0; }

double attachment_loss(double a, double b) { return a + b; }

// No clamp: b above a gives a negative percentage.
double bone_loss_percentage(double a, double b) { return a <= 0 ? 0.0 : ((a - b) / a) * 100; }

double fluoride_concentration_ppm(double a, double b) { return quotient_if_positive(a, b, 0.0); }

double anesthesia_dose_mg(double a, double b, double c) { return (a * b) * c; }

double max_anesthesia_dose(double a, double b) { return a * b; }

double restoration_longevity_estimate(double a, double b) { return b <= 0 ? 0.0 : (a * 10) * (1 / b); }

double tooth_surface_area_estimate(int64_t count, double area) { return static_cast<double>(count) * area; }

double treatment_cost_estimate(int64_t count, double a, double b) { return (static_cast<double>(count) * a) * b; }

const Module& module() {
  static const Module m{"dentistry", {
      fn("dmft_index", &dmft_index),
      fn("dmft_prevalence", &dmft_prevalence),
      fn("plaque_index_score", &plaque_index_score),
      fn("gingival_index", &gingival_index),
      fn("attachment_loss", &attachment_loss),
      fn("bone_loss_percentage", &bone_loss_percentage),
      fn("fluoride_concentration_ppm", &fluoride_concentration_ppm),
      fn("anesthesia_dose_mg", &anesthesia_dose_mg),
      fn("max_anesthesia_dose", &max_anesthesia_dose),
      fn("restoration_longevity_estimate", &restoration_longevity_estimate),
      fn("tooth_surface_area_estimate", &tooth_surface_area_estimate),
      fn("treatment_cost_estimate", &treatment_cost_estimate),
  }};
  return m;
}

}  // namespace vorn::lib::dentistry
