// Module viticulture: sugar, alcohol, acidity and vineyard figures. No
// divisor is guarded. Molecular SO2 takes the C library's exp of the clamped
// argument with the correctly rounded ln 10.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::viticulture {

// Potential alcohol of a must from its sugar content: Brix * 0.55.
// Returns: the potential alcohol, in % by volume.
double brix_to_potential_alcohol(double brix) { return brix * 0.55; }
// Sugar to add for chaptalisation: (target - current) * volume * 1.7, the wanted rise in potential
// alcohol (% vol) times the must volume in hL, at 1.7 kg of sugar per hL per % vol (17 g/L).
// Returns: the sugar, in kg for a volume in hL (negative when the must is already above target).
double chaptalization_sugar(double target, double current, double volume) {
  return ((target - current) * volume) * 1.7;
}
// Fermentation progress: (initial - current) / initial * 100, from the initial and current sugar
// reading (Brix or g/L). No guard: an initial reading of 0 gives a non-finite result.
// Returns: the share of sugar fermented, in percent.
double fermentation_progress(double initial, double current) { return ((initial - current) / initial) * 100.0; }

// Growing degree-days of one day: the mean of the day's two temperatures (maximum and minimum)
// minus the base (10 degrees C typically).
// Returns: the degree-days; 0.0 when the mean is below the base.
double growing_degree_days_wine(double t1, double t2, double base) {
  const double d = (t1 + t2) * 0.5 - base;
  return d > 0 ? d : 0.0;
}

// One day's contribution to the Winkler index, passed through: the caller supplies the day's
// growing degree-days (see `viticulture.growing_degree_days_wine`); summing April to October gives
// the index.
// Returns: its argument, unchanged.
double winkler_index_daily(double x) { return x; }
// Expected must (juice) volume from a grape harvest: the grape mass times the yield factor (e.g. kg
// and L/kg give L).
// Returns: the must volume, in the factor's volume unit.
double must_volume_from_grapes(double mass, double factor) { return mass * factor; }
// Empirical buffer capacity of a wine: (titratable acidity * 0.3) / (pH - 2.5). No guard: a pH of
// 2.5 gives a non-finite result.
// Returns: the buffer capacity, in the acidity's unit per pH unit.
double ph_buffer_capacity(double acidity, double ph) { return (acidity * 0.3) / (ph - 2.5); }

// free / (10^(pH - pKa) + 1) with pKa 1.81; the clamped exp keeps it finite.
double molecular_so2(double free_so2, double ph) {
  const double e = rt::exp_clamped_libm((ph - 1.81) * rt::kLn10Exact);
  return free_so2 / (e + 1.0);
}

// Molecular (antimicrobial) SO2 from free SO2 and pH: free / (10^(pH - 1.81) + 1), with pKa 1.81;
// the exponential is clamped so it stays finite.
// Returns: the molecular SO2, in the unit of free SO2 (e.g. mg/L).
double sulfite_molecular_so2(double free_so2, double ph) { return molecular_so2(free_so2, ph); }
// Titratable acidity expressed as tartaric acid, passed through: the caller supplies the value
// already in g/L as tartaric.
// Returns: its argument, unchanged.
double total_acidity_as_tartaric(double x) { return x; }
// Vineyard yield: the harvest in kg over the area in hectares, divided by 1000. No guard: a zero
// area gives a non-finite result.
// Returns: the yield, in tonnes per hectare.
double yield_tonnes_per_hectare(double kg, double ha) { return kg / (ha * 1000.0); }
// Vine density: (a * b) / area, e.g. the number of rows times the vines per row over the block's
// area (hectares). No guard: a zero area gives a non-finite result.
// Returns: the vines per unit area.
double vine_density(double a, double b, double area) { return (a * b) / area; }
// Ravaz index (crop load): the crop yield over the pruning weight per vine (same mass unit); 5 to
// 10 is usually balanced. No guard: a zero pruning weight gives a non-finite result.
// Returns: the ratio (dimensionless).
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
