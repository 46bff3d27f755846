// Module ophthalmology: closed-form formulas of clinical optics and visual
// physiology. A zero radius in lens_power stands for a flat surface; a
// distance, reading, pupil, luminance or threshold that a formula divides by
// (or takes the logarithm of) and that is not above 0 is refused.
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/formula.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::ophthalmology {

using formula::quotient_or;
using argument_checks::over_positive;

// Decimal visual acuity from a Snellen fraction: test distance over the standard distance (6/12
// gives 0.5). A standard distance that is not above 0 is refused.
// Returns: the decimal acuity.
double visual_acuity_decimal(double test_distance, double standard_distance) {
  return over_positive("standard_distance", test_distance, standard_distance);
}

// Spherical refractive error from the far point: 1 / far_point, the far point in metres (negative
// for a myope by the usual sign convention). A far point of exactly 0 gives an infinite error
// (non_finite_result).
// Returns: the error in dioptres.
double refractive_error_spherical(double far_point) { return 1.0 / far_point; }

// Thin-lens power by the lensmaker's formula, (n_lens - n_medium) * (1/r1 - 1/r2), radii in metres;
// a radius of 0 stands for a flat surface (its term is 0).
// A negative refractive index n_lens or n_medium is refused with the generic failure.
// Returns: the power in dioptres.
double lens_power(double n_lens, double n_medium, double r1, double r2) {
  argument_checks::require_non_negative("n_lens", n_lens);
  argument_checks::require_non_negative("n_medium", n_medium);
  const double t1 = quotient_or(1.0, r1, 0.0);
  const double t2 = quotient_or(1.0, r2, 0.0);
  return (n_lens - n_medium) * (t1 - t2);
}

// Intraocular pressure corrected for central corneal thickness: measured + 0.07 * (550 -
// thickness), the thickness in micrometres and 550 the reference cornea.
// Returns: the corrected pressure in mmHg.
double intraocular_pressure(double measured, double thickness) { return measured + 0.07 * (550 - thickness); }

// Corneal radius of curvature from a keratometry reading: 337.5 / k (the keratometric index
// 1.3375). A k that is not above 0 is refused.
// Returns: the radius in millimetres, for k in dioptres.
double corneal_radius_from_keratometry(double k) { return over_positive("keratometry reading k", 337.5, k); }

// Size of the retinal image of an object: nodal * size / distance * 1000, with size and distance in
// one unit and the nodal distance (about 17 mm) in millimetres. A distance that is not above 0 is
// refused.
// A negative size is refused with the generic failure.
// Returns: the image size in micrometres.
double retinal_image_size(double size, double distance, double nodal) {
  argument_checks::require_non_negative("size", size);
  if (distance <= 0) fail("distance must be positive, got " + num::format_float64(distance));
  return nodal * size / distance * 1000;
}

// Depth of focus for a pupil diameter in millimetres and a tolerated blur angle in arcminutes: 2 *
// blur / (pupil * 3.438), 3438 arcminutes being a radian. A pupil that is not above 0 is refused.
// Returns: the depth of focus in dioptres.
double depth_of_focus(double pupil_mm, double blur_arcmin) {
  if (pupil_mm <= 0) fail("pupil_mm must be positive, got " + num::format_float64(pupil_mm));
  return (2 * blur_arcmin) / (pupil_mm * 3438 / 1000);
}

// Critical flicker frequency by the Ferry-Porter law: intercept + slope * log10(luminance). A
// luminance that is not above 0 is refused.
// Returns: the frequency in the intercept's units (Hz).
double critical_flicker_frequency(double luminance, double intercept, double slope) {
  if (luminance <= 0) fail("luminance must be positive, got " + num::format_float64(luminance));
  return intercept + slope * rt::log10(luminance);
}

// Contrast sensitivity, the reciprocal of the contrast threshold: 1 / threshold. The first argument
// must be finite but takes no part. A threshold that is not above 0 is refused.
// Returns: the sensitivity.
//
// The first value is decoded (and must be finite) but takes no part.
double contrast_sensitivity([[maybe_unused]] double first, double threshold) {
  return over_positive("contrast threshold", 1.0, threshold);
}

// Visual threshold during dark adaptation: final_threshold + 3 * exp(-rate * t), a 3 log-unit
// excess decaying at the given rate per unit of t.
// Returns: the threshold at time t, in log units.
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
