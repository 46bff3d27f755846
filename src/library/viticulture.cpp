// Module viticulture: sugar, alcohol, acidity and vineyard figures. No
// divisor is guarded. Molecular SO2 takes the C library's exp of the clamped
// argument with the correctly rounded ln 10.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::viticulture {

double brix_to_potential_alcohol(double brix) { return brix * 0.55; }
double chaptalization_sugar(double target, double current, double volume) {
  return ((target - current) * volume) * 1.7;
}
double fermentation_progress(double initial, double current) { return ((initial - current) / initial) * 100.0; }

// A mean below the base is a guarded +0.0.
double growing_degree_days_wine(double t1, double t2, double base) {
  const double d = (t1 + t2) * 0.5 - base;
  return d > 0 ? d : 0.0;
}

double winkler_index_daily(double x) { return x; }
double must_volume_from_grapes(double mass, double factor) { return mass * factor; }
double ph_buffer_capacity(double acidity, double ph) { return (acidity * 0.3) / (ph - 2.5); }

// free / (10^(pH - pKa) + 1) with pKa 1.81; the clamped exp keeps it finite.
double molecular_so2(double free_so2, double ph) {
  const double e = rt::exp_clamped_libm((ph - 1.81) * rt::kLn10Exact);
  return free_so2 / (e + 1.0);
}

double sulfite_molecular_so2(double free_so2, double ph) { return molecular_so2(free_so2, ph); }
double total_acidity_as_tartaric(double x) { return x; }
double yield_tonnes_per_hectare(double kg, double ha) { return kg / (ha * 1000.0); }
double vine_density(double a, double b, double area) { return (a * b) / area; }
double pruning_weight_ratio(double crop, double pruning) { return crop / pruning; }

const Module& module() {
  static const Module m{"viticulture", {
      fn("brix_to_potential_alcohol", &brix_to_potential_alcohol),
      fn("chaptalization_sugar", &chaptalization_sugar),
      fn("fermentation_progress", &fermentation_progress),
      fn("growing_degree_days_wine", &growing_degree_days_wine),
      fn("winkler_index_daily", &winkler_index_daily),
      fn("must_volume_from_grapes", &must_volume_from_grapes),
      fn("ph_buffer_capacity", &ph_buffer_capacity),
      fn("sulfite_molecular_so2", &sulfite_molecular_so2),
      fn("total_acidity_as_tartaric", &total_acidity_as_tartaric),
      fn("yield_tonnes_per_hectare", &yield_tonnes_per_hectare),
      fn("vine_density", &vine_density),
      fn("pruning_weight_ratio", &pruning_weight_ratio),
  }};
  return m;
}

}  // namespace vorn::lib::viticulture
