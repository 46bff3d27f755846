// perfumery: concentration and dilution, evaporation, note durations, accord
// balance, tenacity, sillage, cost, a strength class and ingredient
// proportion. No division is guarded: a zero divisor ends as
// non_finite_result.
#include <cstdint>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::perfumery {

double concentration_parfum(double a1, double a2) { return (a1 / a2) * 100.0; }

double dilution_ratio(double a1, double a2) { return a1 / (a1 + a2); }

double evaporation_rate_relative(double a1, double a2) { return a1 / a2; }

double top_note_duration() { return 30.0; }

double middle_note_duration() { return 240.0; }

double base_note_duration() { return 1440.0; }

// The weakest of three notes, when every one is above 15; else 0.
double triangle_accord_balance(double a1, double a2, double a3) {
  if (!(a1 > 15 && a2 > 15 && a3 > 15)) return 0.0;
  return rt::min(rt::min(a1, a2), a3);
}

double tenacity_hours(double a1, double a2, double a3) { return (1.0 - a2 / a1) * a3; }

double sillage_distance(double a1, double a2) { return a1 * a2; }

double cost_per_ml(double cost, double ml) { return cost / ml; }

// Classes 0..4; 5 and 15 open the next class, 20 still belongs to class 3.
int64_t fragrance_strength_scale(double a1) {
  if (a1 <= 0) return 0;
  if (a1 < 5) return 1;
  if (a1 < 15) return 2;
  if (a1 <= 20) return 3;
  return 4;
}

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
