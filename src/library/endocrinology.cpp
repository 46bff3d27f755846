// Module endocrinology: hormone kinetics, receptor binding, feedback, the
// circadian cortisol curve, insulin resistance, free fractions and
// IGF-driven growth. Formulas run in the written order with std::fma at the
// fused steps; cos is the C library's, pow the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::endocrinology {
namespace {
constexpr double kTwoPi = 6.283185307179586;
}

double hormone_clearance_rate(double rate, double conc) { return conc <= 0 ? 0.0 : rate / conc; }

double receptor_binding_bmax(double bound, double free_ligand, double kd) {
  return free_ligand <= 0 ? 0.0 : bound + ((bound * kd) / free_ligand);
}

double feedback_gain(double g, double h) {
  const double d = rt::fma(g, h, 1.0);
  return d <= 0 ? 0.0 : g / d;
}

double hormone_pulsatility(double amplitude, double mean) { return mean <= 0 ? 0.0 : amplitude / mean; }

// Peak at hour 8, trough at hour 20, any t taken as it is.
double cortisol_circadian(double t, double peak, double trough) {
  const double m = (peak + trough) * 0.5;
  const double a = (peak - trough) * 0.5;
  const double phase = ((t + -8.0) * kTwoPi) / 24.0;
  return rt::fma(std::cos(phase), a, m);
}

double insulin_sensitivity_index(double insulin, double glucose) { return ((glucose / 6.0) * insulin) / 22.5; }

// The total is decoded (and refused when non-finite) but does not enter.
double thyroid_free_fraction([[maybe_unused]] double total, double protein, double ka) {
  const double d = rt::fma(ka, protein, 1.0);
  return d > 0 ? 1.0 / d : 1.0;
}

double growth_rate_igf(double igf, double base, double sensitivity) { return rt::fma(sensitivity, igf, base); }

double testosterone_free(double total, double shbg, double albumin) {
  const double u = (albumin / 0.0665) * 1000.0;
  const double d = rt::fma(u, 3.6e-05, rt::fma(shbg, 0.597, 1.0));
  return d > 0 ? total / d : total;
}

// n x^(n-1) / (1 + x^n)^2, the slope of the Hill repression 1 / (1 + x^n).
double negative_feedback_strength(double x, double n) {
  const double p = n * rt::pow(x, n - 1.0);
  const double q = rt::pow(rt::pow(x, n) + 1.0, 2.0);
  return p / q;
}

const Module& module() {
  static const Module m{"endocrinology", {
      fn("hormone_clearance_rate", &hormone_clearance_rate),
      fn("receptor_binding_bmax", &receptor_binding_bmax),
      fn("feedback_gain", &feedback_gain),
      fn("hormone_pulsatility", &hormone_pulsatility),
      fn("cortisol_circadian", &cortisol_circadian),
      fn("insulin_sensitivity_index", &insulin_sensitivity_index),
      fn("thyroid_free_fraction", &thyroid_free_fraction),
      fn("growth_rate_igf", &growth_rate_igf),
      fn("testosterone_free", &testosterone_free),
      fn("negative_feedback_strength", &negative_feedback_strength),
  }};
  return m;
}

}  // namespace vorn::lib::endocrinology
