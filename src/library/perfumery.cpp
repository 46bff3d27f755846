// perfumery: concentration and dilution, evaporation, note durations, accord
// balance, tenacity, sillage, cost, a strength class and ingredient
// proportion. No division is guarded: a zero divisor ends as
// non_finite_result.
#include <cstdint>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::perfumery {

// Fragrance concentration: (a1 / a2) * 100 (the aromatic compound over the total, say). Unguarded:
// a zero a2 is refused with non_finite_result.
// Returns: the concentration in percent.
double concentration_parfum(double a1, double a2) { return (a1 / a2) * 100.0; }

// Share of the concentrate in a dilution, a1 / (a1 + a2) (a1 the concentrate and a2 the diluent,
// say). Unguarded: a zero sum is refused with non_finite_result.
// Returns: the fraction of concentrate.
double dilution_ratio(double a1, double a2) { return a1 / (a1 + a2); }

// Evaporation rate relative to a reference material, a1 / a2. Unguarded: a zero a2 is refused with
// non_finite_result.
// Returns: the relative rate.
double evaporation_rate_relative(double a1, double a2) { return a1 / a2; }

// Typical lifetime of a fragrance's top notes, a constant.
// Returns: 30.0 (minutes).
double top_note_duration() { return 30.0; }

// Typical lifetime of a fragrance's middle (heart) notes, a constant.
// Returns: 240.0 (minutes).
double middle_note_duration() { return 240.0; }

// Typical lifetime of a fragrance's base notes, a constant.
// Returns: 1440.0 (minutes).
double base_note_duration() { return 1440.0; }

// Balance of a three-note accord: the weakest of the three values when every one is above 15, else
// 0.0.
// Returns: min(a1, a2, a3), or 0.0.
//
// The weakest of three notes, when every one is above 15; else 0.
double triangle_accord_balance(double a1, double a2, double a3) {
  if (!(a1 > 15 && a2 > 15 && a3 > 15)) return 0.0;
  return rt::min(rt::min(a1, a2), a3);
}

// Tenacity estimate (1 - a2 / a1) * a3. Unguarded: a zero a1 is refused with non_finite_result.
// Returns: the tenacity, in the units of a3 (hours).
double tenacity_hours(double a1, double a2, double a3) { return (1.0 - a2 / a1) * a3; }

// Sillage (trail) distance as the product a1 * a2.
// Returns: the distance.
double sillage_distance(double a1, double a2) { return a1 * a2; }

// Cost per millilitre, the total cost over the volume in mL. Unguarded: a zero volume is refused
// with non_finite_result.
// Returns: the cost per mL, in the cost's currency.
double cost_per_ml(double cost, double ml) { return cost / ml; }

// Strength class of a fragrance from its concentration in percent: 0 for at most 0, 1 below 5 (eau
// fraiche), 2 from 5 below 15 (eau de toilette), 3 from 15 to 20 inclusive (eau de parfum), 4 above
// 20 (parfum).
// Returns: the class, 0 to 4.
//
// Classes 0..4; 5 and 15 open the next class, 20 still belongs to class 3.
int64_t fragrance_strength_scale(double a1) {
  if (a1 <= 0) return 0;
  if (a1 < 5) return 1;
  if (a1 < 15) return 2;
  if (a1 <= 20) return 3;
  return 4;
}

// Share of one ingredient in a formula, amount / total * 100. Unguarded: a zero total is refused
// with non_finite_result.
// Returns: the proportion in percent.
double ingredient_proportion(double amount, double total) { return (amount / total) * 100.0; }

const Module& module() {
  static const Module m{"perfumery",
                        {
                            fn("concentration_parfum", &concentration_parfum),
                            fn("dilution_ratio", &dilution_ratio),
                            fn("evaporation_rate_relative", &evaporation_rate_relative),
                            fn("top_note_duration", &top_note_duration),
                            fn("middle_note_duration", &middle_note_duration),
                            fn("base_note_duration", &base_note_duration),
                            fn("triangle_accord_balance", &triangle_accord_balance),
                            fn("tenacity_hours", &tenacity_hours),
                            fn("sillage_distance", &sillage_distance),
                            fn("cost_per_ml", &cost_per_ml),
                            fn("fragrance_strength_scale", &fragrance_strength_scale),
                            fn("ingredient_proportion", &ingredient_proportion),
                        }};
  return m;
}

}  // namespace vorn::lib::perfumery
