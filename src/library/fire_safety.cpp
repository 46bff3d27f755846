// Module fire_safety: closed-form formulas of fire engineering. Most guards
// refuse only a divisor equal to 0 (a negative one divides);
// sprinkler_activation_time refuses every velocity not above 0.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::fire_safety {

using formula::quotient_or;

double fire_load_density(double load, double area) { return quotient_or(load, area, 0.0); }

double heat_release_rate(double burning_rate, double heat_of_combustion) { return burning_rate * heat_of_combustion; }

double flashover_mfo(double area, double height, double third) {
  return ((750 * area) * std::sqrt(height)) + (378 * third);
}

// The second and third arguments are decoded (and must be finite) but take no part.
double sprinkler_activation_time(double rti, [[maybe_unused]] double second_value, [[maybe_unused]] double third_value,
                                 double u) {
  if (u <= 0) return 0.0;
  return rti / std::sqrt(u);
}

// H - 0.1 sqrt(Q) sqrt(t) / H, never below 0.
double smoke_layer_height(double h, double q, double t) {
  if (h == 0) return 0.0;
  return rt::max(0.0, h + (std::sqrt(q) * (std::sqrt(t) * -0.1)) / h);
}

double evacuation_time(double occupants, double specific_flow, double width) {
  return quotient_or(occupants, width * specific_flow, 0.0);
}

double safe_egress_time(double t1, double t2, double t3, double t4) { return ((t1 + t2) + t3) + t4; }

double fire_resistance_rating(double load_density, double factor) { return load_density * factor; }

double ventilation_factor(double area, double height) { return area * std::sqrt(height); }

double fire_severity(double load_density, double ventilation) { return quotient_or(load_density, ventilation, 0.0); }

int64_t co_concentration_danger(double ppm) {
  if (ppm > 200) return 2;
  if (ppm >= 35) return 1;
  return 0;
}

double occupant_load(double area, double area_per_occupant) { return quotient_or(area, area_per_occupant, 0.0); }

const Module& module() {
  static const Module m{"fire_safety", {
      fn("fire_load_density", &fire_load_density),
      fn("heat_release_rate", &heat_release_rate),
      fn("flashover_mfo", &flashover_mfo),
      fn("sprinkler_activation_time", &sprinkler_activation_time),
      fn("smoke_layer_height", &smoke_layer_height),
      fn("evacuation_time", &evacuation_time),
      fn("safe_egress_time", &safe_egress_time),
      fn("fire_resistance_rating", &fire_resistance_rating),
      fn("ventilation_factor", &ventilation_factor),
      fn("fire_severity", &fire_severity),
      fn("co_concentration_danger", &co_concentration_danger),
      fn("occupant_load", &occupant_load),
  }};
  return m;
}

}  // namespace vorn::lib::fire_safety
