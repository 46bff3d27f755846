// cytometry: flow-cytometry formulas. A guarded case answers +0.0 even where
// the formula would not be finite; percentages divide first, then scale.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::cytometry {

// Share of events inside a gate: gated / total * 100. A total at or below 0 answers 0.0.
// Returns: the percent positive.
double percent_positive_gate(double gated, double total) { return total <= 0.0 ? 0.0 : (gated / total) * 100.0; }

// Relative median fluorescence: a population's median intensity over a reference median. A
// reference at or below 0 answers 0.0.
// Returns: the intensity ratio.
double median_fluorescence_intensity(double x, double reference) { return reference <= 0.0 ? 0.0 : x / reference; }

// Staining index (median positive - median negative) / (2 * sd of the negative population). An sd
// at or below 0 answers 0.0.
// Returns: the staining index (higher separates better).
double staining_index(double positive, double negative, double sd) {
  const double d = sd + sd;
  return d <= 0.0 ? 0.0 : (positive - negative) / d;
}

// Spillover compensation of one channel: observed - coefficient * spilling signal.
// Returns: the compensated signal, in the observed signal's units.
double compensation_spillover(double observed, double coefficient, double spilling) {
  return rt::fma(-coefficient, spilling, observed);
}

// Absolute cell count from a percentage of a reference count: percent * reference / 100.
// Returns: the count, in the reference's units (e.g. cells per uL).
double absolute_count(double percent, double reference) { return (percent * reference) / 100.0; }

// Peak coefficient of variation sd / mean * 100. A mean at or below 0 answers 0.0.
// Returns: the CV in percent.
double coefficient_of_variation_peak(double sd, double mean) { return mean <= 0.0 ? 0.0 : (sd / mean) * 100.0; }

// Share of cells in G1: g1 / (g1 + s + g2m). A total at or below 0 answers 0.0.
// Returns: the G1 fraction, from 0 to 1.
double cell_cycle_g1_fraction(double g1, double s, double g2m) {
  const double total = (g1 + s) + g2m;
  return total <= 0.0 ? 0.0 : g1 / total;
}

// Annexin V / PI apoptosis percentage: (early + late apoptotic events) / total * 100. A total at or
// below 0 answers 0.0.
// Returns: the percent apoptotic.
double apoptosis_annexin_pi(double early, double late, double total) {
  return total <= 0.0 ? 0.0 : ((early + late) / total) * 100.0;
}

// Ratio of two lymphocyte subset counts (e.g. CD4/CD8): count1 / count2. A count2 at or below 0
// answers 0.0.
// Returns: the ratio.
double lymphocyte_subset_ratio(double count1, double count2) { return count2 <= 0.0 ? 0.0 : count1 / count2; }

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
