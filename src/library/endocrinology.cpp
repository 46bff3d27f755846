// Module endocrinology: hormone kinetics, receptor binding, feedback, the
// circadian cortisol curve, insulin resistance, free fractions and
// IGF-driven growth. Formulas run in the written order with std::fma at the
// fused steps; cos is the C library's, pow the runtime's. A negative
// concentration or mean is refused, and a zero divisor gives an unbounded
// value (non_finite_result).
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::endocrinology {

using argument_checks::require_non_negative;

namespace {
constexpr double kTwoPi = 6.283185307179586;

}

// Metabolic clearance rate: secretion (production) rate over plasma concentration. A negative
// concentration is refused and a zero one answers non_finite_result.
// Returns: the clearance, volume per time for a rate in mass per time and a concentration in mass
// per volume.
double hormone_clearance_rate(double rate, double conc) {
  require_non_negative("conc", conc);
  return rate / conc;
}

// Maximal binding from one saturation point: Bmax = B + B Kd / L (the one-site model solved for
// Bmax), with bound ligand B, free ligand L and dissociation constant Kd. A negative L is refused and
// a zero one answers non_finite_result.
// Returns: Bmax, in the unit of B.
double receptor_binding_bmax(double bound, double free_ligand, double kd) {
  require_non_negative("free_ligand", free_ligand);
  return bound + ((bound * kd) / free_ligand);
}

// Closed-loop gain G / (1 + G H) of a negative-feedback loop. A negative denominator (an unstable
// loop) is refused and a zero one answers non_finite_result.
// Returns: the closed-loop gain.
double feedback_gain(double g, double h) {
  const double d = rt::fma(g, h, 1.0);
  require_non_negative("denominator 1 + G H", d);
  return g / d;
}

// Relative pulsatility: pulse amplitude over mean level. A negative mean is refused and a zero one
// answers non_finite_result.
// Returns: the amplitude-to-mean ratio.
double hormone_pulsatility(double amplitude, double mean) {
  require_non_negative("mean", mean);
  return amplitude / mean;
}

// Cosine circadian cortisol curve: mean + half-range * cos(2 pi (t - 8) / 24), peaking at hour 8
// and lowest at hour 20; t in hours, not wrapped.
// Returns: the cortisol level at t, in the units of peak and trough.
double cortisol_circadian(double t, double peak, double trough) {
  const double m = (peak + trough) * 0.5;
  const double a = (peak - trough) * 0.5;
  const double phase = ((t + -8.0) * kTwoPi) / 24.0;
  return rt::fma(std::cos(phase), a, m);
}

// HOMA-style index (glucose / 6) * insulin / 22.5 from fasting insulin and fasting glucose.
// Returns: the index (higher means more insulin resistance).
double insulin_sensitivity_index(double insulin, double glucose) { return ((glucose / 6.0) * insulin) / 22.5; }

// Free hormone fraction 1 / (1 + Ka [protein]) for a binding protein with association constant Ka;
// the total hormone is read (it must be finite) but does not enter. A denominator at or below 0 (a
// negative Ka [protein] of 1 or more) is refused.
// Returns: the free fraction, 0 to 1.
double thyroid_free_fraction([[maybe_unused]] double total, double protein, double ka) {
  const double d = rt::fma(ka, protein, 1.0);
  if (!(d > 0)) fail("1 + Ka [protein] must be positive, got " + num::format_float64(d));
  return 1.0 / d;
}

// Linear IGF-driven growth: base rate + sensitivity * IGF-1 level.
// Returns: the growth rate, in the base rate's unit.
double growth_rate_igf(double igf, double base, double sensitivity) { return rt::fma(sensitivity, igf, base); }

// Free testosterone by a mass-action binding formula: total / (1 + 0.597 SHBG + 3.6e-5 * 1000
// albumin / 0.0665). A denominator at or below 0 (negative binding protein levels) is refused.
// Returns: the free testosterone, in the total's unit.
double testosterone_free(double total, double shbg, double albumin) {
  const double u = (albumin / 0.0665) * 1000.0;
  const double d = rt::fma(u, 3.6e-05, rt::fma(shbg, 0.597, 1.0));
  if (!(d > 0))
    fail("the binding denominator 1 + 0.597 shbg + 3.6e-5 * 1000 albumin / 0.0665 must be positive, got " +
         num::format_float64(d) + " for shbg = " + num::format_float64(shbg) + " and albumin = " +
         num::format_float64(albumin));
  return total / d;
}

// Slope of the Hill repression 1 / (1 + x^n): n x^(n - 1) / (1 + x^n)^2 at normalised level x with
// Hill coefficient n (runtime power).
// Returns: the feedback strength (magnitude of the slope).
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
