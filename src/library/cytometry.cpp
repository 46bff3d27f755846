// cytometry: flow-cytometry formulas. A share of a total at or below 0 is
// refused, a negative reference, sd, mean or count too, and a zero divisor
// elsewhere gives an unbounded value (non_finite_result); percentages divide
// first, then scale.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::cytometry {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

// Share of events inside a gate: gated / total * 100. A total at or below 0 is refused.
// Returns: the percent positive.
double percent_positive_gate(double gated, double total) {
  require_positive("total", total);
  return (gated / total) * 100.0;
}

// Relative median fluorescence: a population's median intensity over a reference median. A
// negative reference is refused and a zero one answers non_finite_result.
// Returns: the intensity ratio.
double median_fluorescence_intensity(double x, double reference) {
  require_non_negative("reference", reference);
  return x / reference;
}

// Staining index (median positive - median negative) / (2 * sd of the negative population). A
// negative sd is refused and a zero one answers non_finite_result.
// Returns: the staining index (higher separates better).
double staining_index(double positive, double negative, double sd) {
  require_non_negative("sd", sd);
  const double d = sd + sd;
  return (positive - negative) / d;
}

// Spillover compensation of one channel: observed - coefficient * spilling signal.
// Returns: the compensated signal, in the observed signal's units.
double compensation_spillover(double observed, double coefficient, double spilling) {
  return rt::fma(-coefficient, spilling, observed);
}

// Absolute cell count from a percentage of a reference count: percent * reference / 100.
// Returns: the count, in the reference's units (e.g. cells per uL).
double absolute_count(double percent, double reference) { return (percent * reference) / 100.0; }

// Peak coefficient of variation sd / mean * 100. A negative mean is refused and a zero one answers
// non_finite_result.
// Returns: the CV in percent.
double coefficient_of_variation_peak(double sd, double mean) {
  require_non_negative("mean", mean);
  return (sd / mean) * 100.0;
}

// Share of cells in G1: g1 / (g1 + s + g2m). A total at or below 0 is refused.
// Returns: the G1 fraction, from 0 to 1.
double cell_cycle_g1_fraction(double g1, double s, double g2m) {
  const double total = (g1 + s) + g2m;
  require_positive("total g1 + s + g2m", total);
  return g1 / total;
}

// Annexin V / PI apoptosis percentage: (early + late apoptotic events) / total * 100. A total at or
// below 0 is refused.
// Returns: the percent apoptotic.
double apoptosis_annexin_pi(double early, double late, double total) {
  require_positive("total", total);
  return ((early + late) / total) * 100.0;
}

// Ratio of two lymphocyte subset counts (e.g. CD4/CD8): count1 / count2. A negative count2 is
// refused and a zero one answers non_finite_result.
// Returns: the ratio.
double lymphocyte_subset_ratio(double count1, double count2) {
  require_non_negative("count2", count2);
  return count1 / count2;
}

// Limit of detection mean + k * sd of the blank population.
// Returns: the detection threshold, in the intensity units.
double sensitivity_lod_cytometry(double mean, double k, double sd) { return rt::fma(k, sd, mean); }

const Module& module() {
  static const Module m{"cytometry", {
      fn("percent_positive_gate", &percent_positive_gate),
      fn("median_fluorescence_intensity", &median_fluorescence_intensity),
      fn("staining_index", &staining_index),
      fn("compensation_spillover", &compensation_spillover),
      fn("absolute_count", &absolute_count),
      fn("coefficient_of_variation_peak", &coefficient_of_variation_peak),
      fn("cell_cycle_g1_fraction", &cell_cycle_g1_fraction),
      fn("apoptosis_annexin_pi", &apoptosis_annexin_pi),
      fn("lymphocyte_subset_ratio", &lymphocyte_subset_ratio),
      fn("sensitivity_lod_cytometry", &sensitivity_lod_cytometry),
  }};
  return m;
}

}  // namespace vorn::lib::cytometry
