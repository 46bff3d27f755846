// cytometry: flow-cytometry formulas. A guarded case answers +0.0 even where
// the formula would not be finite; percentages divide first, then scale.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::cytometry {

double percent_positive_gate(double gated, double total) { return total <= 0.0 ? 0.0 : (gated / total) * 100.0; }

double median_fluorescence_intensity(double x, double reference) { return reference <= 0.0 ? 0.0 : x / reference; }

double staining_index(double positive, double negative, double sd) {
  const double d = sd + sd;
  return d <= 0.0 ? 0.0 : (positive - negative) / d;
}

double compensation_spillover(double observed, double coefficient, double spilling) {
  return rt::fma(-coefficient, spilling, observed);
}

double absolute_count(double percent, double reference) { return (percent * reference) / 100.0; }

double coefficient_of_variation_peak(double sd, double mean) { return mean <= 0.0 ? 0.0 : (sd / mean) * 100.0; }

double cell_cycle_g1_fraction(double g1, double s, double g2m) {
  const double total = (g1 + s) + g2m;
  return total <= 0.0 ? 0.0 : g1 / total;
}

double apoptosis_annexin_pi(double early, double late, double total) {
  return total <= 0.0 ? 0.0 : ((early + late) / total) * 100.0;
}

double lymphocyte_subset_ratio(double count1, double count2) { return count2 <= 0.0 ? 0.0 : count1 / count2; }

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
