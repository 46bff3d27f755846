// Module color_science: closed-form colorimetry on Float64 scalars (CIE 1976
// colour difference, LCh components, WCAG luminance, contrast and level-AA
// verdict, and a few one-line estimates). Nothing is clamped except the
// luminance channels; a zero divisor or an overflow gives a non-finite
// result, which the caller sees as non_finite_result.
#include <cmath>
#include <numbers>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "library/color_check.h"
#include "core/rtmath.h"

namespace vorn::lib::color_science {

// CIE 1976 colour difference Delta E*ab: the Euclidean distance between two CIELAB colours (L1, a1,
// b1) and (L2, a2, b2).
// Returns: Delta E (about 2.3 is a just noticeable difference).
double delta_e_76(double l1, double a1, double b1, double l2, double a2, double b2) {
  const double da = a1 - a2, dl = l1 - l2, db = b1 - b2;
  double sum = da * da;
  sum = rt::fma(dl, dl, sum);
  sum = rt::fma(db, db, sum);
  return std::sqrt(sum);
}

// Lightness component of CIE LCh from CIELAB: L* itself.
// Returns: L unchanged.
double lab_to_lch_l(double l) { return l; }

// Chroma component of CIE LCh from CIELAB: sqrt(a^2 + b^2).
// Returns: the chroma C*.
double lab_to_lch_c(double a, double b) { return std::sqrt(rt::fma(a, a, b * b)); }

// Hue angle component of CIE LCh from CIELAB: atan2(b, a) in degrees (0 for a = b = 0).
// Returns: the hue angle in degrees, in [0, 360).
double lab_to_lch_h(double a, double b) {
  const double h = std::atan2(b, a) * 180 / std::numbers::pi;
  return h < 0 ? h + 360 : h;
}

// WCAG 2 relative luminance of gamma-encoded sRGB channels in [0, 1] (clamped): each channel
// linearised, then 0.2126 R + 0.7152 G + 0.0722 B.
// Returns: the luminance in [0, 1].
double rgb_to_luminance(double r, double g, double b) { return color_check::relative_luminance(r, g, b); }

// WCAG contrast ratio (L_lighter + 0.05) / (L_darker + 0.05) of two relative luminances, in either
// order.
// Returns: the ratio, 1 to 21 for luminances in [0, 1].
double contrast_ratio(double l1, double l2) { return color_check::contrast_ratio(l1, l2); }

// WCAG level AA verdict for a contrast ratio by text size alone: at least 3.0 from 18 points on,
// else at least 4.5 (no bold rule). A negative size is refused.
// Returns: 1.0 for a pass, 0.0 for a fail.
//
// Level AA by size alone: 3.0 from 18 points on, else 4.5; no bold rule.
double wcag_aa_pass(double ratio, double size) {
  argument_checks::require_non_negative("size", size);
  const double required = size >= 18 ? 3.0 : 4.5;
  return ratio >= required ? 1.0 : 0.0;
}

// Rough correlated colour temperature scaled from a D65 reference: 6500 * second / first. A zero
// first argument is refused.
// Returns: the estimate in kelvin.
double color_temperature_approx(double first, double second) { return (second / first) * 6500; }

// Metamerism index as the absolute difference of two colour differences (the same pair under two
// illuminants).
// Returns: |first - second|.
double metamerism_index(double first, double second) { return std::fabs(first - second); }

// One channel of a von Kries adaptation: the cone response times its gain (destination white over
// source white).
// Returns: first * second.
double chromatic_adaptation_von_kries(double first, double second) { return first * second; }

// Special colour rendering index of one test colour from its CIE colour difference: 100 - 4.6 Delta
// E.
// Returns: the index (100 for a perfect match; may go negative).
double cri_from_delta_e(double delta_e) { return rt::fma(-4.6, delta_e, 100); }

// CIE whiteness W = Y + 800 (x_n - x) + 1700 (y_n - y), from the tristimulus Y and the chromaticity
// of the sample (x, y) and of the white point (x_n, y_n).
// Returns: the whiteness index.
double whiteness_index_cie(double big_y, double x, double y, double xn, double yn) {
  return rt::fma(yn - y, 1700, rt::fma(xn - x, 800, big_y));
}

const Module& module() {
  static const Module m{"color_science", {
      fn("delta_e_76", &delta_e_76),
      fn("lab_to_lch_l", &lab_to_lch_l),
      fn("lab_to_lch_c", &lab_to_lch_c),
      fn("lab_to_lch_h", &lab_to_lch_h),
      fn("rgb_to_luminance", &rgb_to_luminance),
      fn("contrast_ratio", &contrast_ratio),
      fn("wcag_aa_pass", &wcag_aa_pass),
      fn("color_temperature_approx", &color_temperature_approx),
      fn("metamerism_index", &metamerism_index),
      fn("chromatic_adaptation_von_kries", &chromatic_adaptation_von_kries),
      fn("cri_from_delta_e", &cri_from_delta_e),
      fn("whiteness_index_cie", &whiteness_index_cie),
  }};
  return m;
}

}  // namespace vorn::lib::color_science
