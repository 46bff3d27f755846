// Module color_science: closed-form colorimetry on Float64 scalars (CIE 1976
// colour difference, LCh components, WCAG luminance, contrast and level-AA
// verdict, and a few one-line estimates). Nothing is clamped except the
// luminance channels; a zero divisor or an overflow gives a non-finite
// result, which the caller sees as non_finite_result.
#include <cmath>
#include <numbers>

#include "core/bind.h"
#include "library/color_check.h"
#include "core/rtmath.h"

namespace vorn::lib::color_science {

double delta_e_76(double l1, double a1, double b1, double l2, double a2, double b2) {
  const double da = a1 - a2, dl = l1 - l2, db = b1 - b2;
  double sum = da * da;
  sum = rt::fma(dl, dl, sum);
  sum = rt::fma(db, db, sum);
  return std::sqrt(sum);
}

double lab_to_lch_l(double l) { return l; }

double lab_to_lch_c(double a, double b) { return std::sqrt(rt::fma(a, a, b * b)); }

double lab_to_lch_h(double a, double b) {
  const double h = std::atan2(b, a) * 180 / std::numbers::pi;
  return h < 0 ? h + 360 : h;
}

double rgb_to_luminance(double r, double g, double b) { return color_check::relative_luminance(r, g, b); }

double contrast_ratio(double l1, double l2) { return color_check::contrast_ratio(l1, l2); }

// Level AA by size alone: 3.0 from 18 points on, else 4.5; no bold rule.
double wcag_aa_pass(double ratio, double size) {
  const double required = size >= 18 ? 3.0 : 4.5;
  return ratio >= required ? 1.0 : 0.0;
}

double color_temperature_approx(double first, double second) { return (second / first) * 6500; }

double metamerism_index(double first, double second) { return std::fabs(first - second); }

double chromatic_adaptation_von_kries(double first, double second) { return first * second; }

double cri_from_delta_e(double delta_e) { return rt::fma(-4.6, delta_e, 100); }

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
