// Module fire_safety: closed-form formulas of fire engineering. A zero
// divisor gives an unbounded value (non_finite_result) and a negative one
// divides; sprinkler_activation_time refuses a negative velocity.
#include <cmath>
#include <cstdint>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::fire_safety {

// Fire load density, total fire load (energy, e.g. MJ) over floor area (m^2). An area of 0 answers
// non_finite_result (a negative one divides).
// Returns: load / area (MJ/m^2).
double fire_load_density(double load, double area) { return load / area; }

// Heat release rate of a burning fuel, mass burning rate times heat of combustion (kg/s times kJ/kg
// gives kW).
// Returns: burning_rate * heat_of_combustion.
double heat_release_rate(double burning_rate, double heat_of_combustion) { return burning_rate * heat_of_combustion; }

// Minimum heat release rate for flashover by Thomas's correlation, 750 A_v sqrt(H_v) + 378 A_T: the
// ventilation opening's area and height, then the compartment's internal surface area (m and m^2
// give kW). A negative height is refused.
// Returns: the flashover heat release rate (kW).
double flashover_mfo(double area, double height, double third) {
  argument_checks::require_non_negative("height", height);
  return ((750 * area) * std::sqrt(height)) + (378 * third);
}

// Sprinkler activation time estimate from the response time index and the gas velocity past the
// link, RTI / sqrt(u). The second and third arguments must be finite but take no part. A velocity
// of 0 never activates the link (non_finite_result); a negative one is refused.
// Returns: RTI / sqrt(u) (s).
double sprinkler_activation_time(double rti, [[maybe_unused]] double second_value, [[maybe_unused]] double third_value,
                                 double u) {
  if (u < 0) fail("gas velocity u must not be negative, got " + num::format_float64(u));
  return rti / std::sqrt(u);
}

// Height of the smoke layer interface after time t in a room of height H under a fire of heat
// release rate Q: H - 0.1 sqrt(Q) sqrt(t) / H, never below 0. A height of exactly 0 answers 0.0.
// Returns: the interface height (same unit as H), at least 0.
double smoke_layer_height(double h, double q, double t) {
  if (h == 0) return 0.0;
  return rt::max(0.0, h + (std::sqrt(q) * (std::sqrt(t) * -0.1)) / h);
}

// Flow time to evacuate occupants through an exit: occupants / (width * specific flow), e.g.
// persons over m times persons/m/s. A zero product answers non_finite_result. A negative width is
// refused.
// Returns: the evacuation time (s with those units).
double evacuation_time(double occupants, double specific_flow, double width) {
  argument_checks::require_non_negative("width", width);
  return occupants / (width * specific_flow);
}

// Required safe egress time as the sum of its four phases, e.g. detection, alarm, pre-movement and
// travel times.
// Returns: t1 + t2 + t3 + t4.
double safe_egress_time(double t1, double t2, double t3, double t4) { return ((t1 + t2) + t3) + t4; }

// Required fire resistance from the fire load density times a conversion factor (e.g. minutes per
// MJ/m^2).
// Returns: load_density * factor.
double fire_resistance_rating(double load_density, double factor) { return load_density * factor; }

// Ventilation factor of an opening, A sqrt(H) with the opening area and height (m^2 and m give
// m^2.5). A negative height is refused.
// Returns: area * sqrt(height).
double ventilation_factor(double area, double height) {
  argument_checks::require_non_negative("height", height);
  return area * std::sqrt(height);
}

// Fire severity as fire load density over the ventilation factor. A ventilation of 0 answers
// non_finite_result.
// Returns: load_density / ventilation.
double fire_severity(double load_density, double ventilation) { return load_density / ventilation; }

// Danger class of a carbon monoxide concentration in ppm: below 35 safe, 35 to 200 elevated, above
// 200 dangerous.
// Returns: 0 (below 35), 1 (35..200) or 2 (above 200).
int64_t co_concentration_danger(double ppm) {
  if (ppm > 200) return 2;
  if (ppm >= 35) return 1;
  return 0;
}

// Design occupant load, floor area over the area allowed per occupant (e.g. m^2 over m^2 per
// person). A per-occupant area of 0 answers non_finite_result.
// Returns: area / area_per_occupant (persons).
double occupant_load(double area, double area_per_occupant) { return area / area_per_occupant; }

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
