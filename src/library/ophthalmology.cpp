// Module ophthalmology: closed-form formulas of clinical optics and visual
// physiology. A zero radius in lens_power stands for a flat surface; the
// other guards answer a fixed value before a formula divides by a value that
// is not above 0 (or is exactly 0, where the sign matters).
#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::ophthalmology {

using formula::quotient_if_positive;
using formula::quotient_or;

double visual_acuity_decimal(double test_distance, double standard_distance) {
  return quotient_if_positive(test_distance, standard_distance, 0.0);
}

double refractive_error_spherical(double far_point) { return quotient_or(1.0, far_point, 0.0); }

double lens_power(double n_lens, double n_medium, double r1, double r2) {
  const double t1 = quotient_or(1.0, r1, 0.0);
  const double t2 = quotient_or(1.0, r2, 0.0);
  return (n_lens - n_medium) * (t1 - t2);
}

double intraocular_pressure(double measured, double thickness) { return measured + 0.07 * (550 - thickness); }

double corneal_radius_from_keratometry(double k) { return quotient_if_positive(337.5, k, 0.0); }

double retinal_image_size(double size, double distance, double nodal) {
  if (distance <= 0) return 0.0;
  return nodal * size / distance * 1000;
}

double depth_of_focus(double pupil_mm, double blur_arcmin) {
  if (pupil_mm <= 0) return 0.0;
  return (2 * blur_arcmin) / (pupil_mm * 3438 / 1000);
}

double critical_flicker_frequency(double luminance, double intercept, double slope) {
  if (luminance <= 0) return intercept;
  return intercept + slope * rt::log10(luminance);
}

// The first value is decoded (and must be finite) but takes no part.
double contrast_sensitivity([[maybe_unused]] double first, double threshold) {
  return quotient_if_positive(1.0, threshold, 0.0);
}

double dark_adaptation_kinetics(double t, double final_threshold, double rate) {
  return final_threshold + 3 * rt::exp(-rate * t);
}

const Module& module() {
  static const Module m{"ophthalmology", {
      fn("visual_acuity_decimal", &visual_acuity_decimal),
      fn("refractive_error_spherical", &refractive_error_spherical),
      fn("lens_power", &lens_power),
      fn("intraocular_pressure", &intraocular_pressure),
      fn("corneal_radius_from_keratometry", &corneal_radius_from_keratometry),
      fn("retinal_image_size", &retinal_image_size),
      fn("depth_of_focus", &depth_of_focus),
      fn("critical_flicker_frequency", &critical_flicker_frequency),
      fn("contrast_sensitivity", &contrast_sensitivity),
      fn("dark_adaptation_kinetics", &dark_adaptation_kinetics),
  }};
  return m;
}

}  // namespace vorn::lib::ophthalmology
