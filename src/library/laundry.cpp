// Module laundry: laundry-care calculations, one expression each, with no
// guards (a zero denominator surfaces as a non-finite result).
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::laundry {

// Water used by a wash, the product of two factors, such as litres per kilogram of load times load
// mass. No guards.
// Returns: the water volume in litres (for factors in those units).
double water_usage_liters(double factor1, double factor2) { return factor2 * factor1; }

// Detergent dose as the product of three factors, such as dose per kilogram, load mass and a soil
// factor. No guards.
// Returns: the dose in millilitres (for factors in those units).
double detergent_dose_ml(double factor1, double factor2, double factor3) { return (factor3 * factor1) * factor2; }

// Energy to heat the wash water, the product of three factors divided by 3600, such as water mass
// (kg) times specific heat (kJ/(kg K)) times temperature rise (K), turning kJ into kWh. No guards.
// Returns: the heating energy, the product over 3600 (kWh for the units above).
double wash_temperature_energy(double factor1, double factor2, double factor3) {
  return (factor2 * factor1 * factor3) / 3600;
}

// Relative centrifugal force of a spin cycle, w^2 r / 9.81 with w = rpm * 2 pi / 60 in rad/s and
// the drum radius in metres.
// Returns: the force in multiples of g.
double spin_g_force(double rpm, double radius_m) {
  const double w = rpm * 6.283185307179586 / 60;
  return w * w * radius_m / 9.81;
}

// Moisture retained after spinning, (wet_mass - dry_mass) / dry_mass * 100. Unguarded: a zero dry
// mass gives a non-finite result, which is refused.
// Returns: the retained water as a percentage of the dry mass.
double moisture_retention(double wet_mass, double dry_mass) { return (wet_mass - dry_mass) / dry_mass * 100; }

// Drying time, the water to remove divided by the drying rate. Unguarded: a zero rate gives a
// non-finite result, which is refused.
// Returns: the time, in the rate's time unit.
double drying_time_estimate(double amount, double rate) { return amount / rate; }

// Energy of one cycle, power * duration_minutes / 60 (minutes to hours).
// Returns: the energy in power-unit hours (kWh for kW).
double energy_per_cycle(double power, double duration_minutes) { return (duration_minutes * power) / 60; }

// Cost of one wash from two consumables, quantity1 * price1 + quantity2 * price2 (such as energy
// and water).
// Returns: the cost in the prices' currency.
double cost_per_wash(double quantity1, double quantity2, double price1, double price2) {
  return quantity1 * price1 + quantity2 * price2;
}

// Number of washes until a fabric property falls from initial_level to end_level at loss_per_cycle
// per wash, (initial - end) / loss. Unguarded: a zero loss gives a non-finite result, which is
// refused.
// Returns: the number of cycles (not rounded).
double fabric_wear_cycles(double initial_level, double loss_per_cycle, double end_level) {
  return (initial_level - end_level) / loss_per_cycle;
}

// Stain removal efficiency, (initial_level - remaining_level) / initial_level * 100. Unguarded: a
// zero initial level gives a non-finite result, which is refused.
// Returns: the removed share in percent.
double stain_removal_efficiency(double initial_level, double remaining_level) {
  return (initial_level - remaining_level) / initial_level * 100;
}

// Colour difference between two CIELAB colours (before and after washing) by the CIE 1976 formula,
// Delta E*ab = sqrt(dL^2 + da^2 + db^2).
// Returns: the colour difference Delta E*ab (about 1 is just noticeable).
double color_fastness_delta_e(double l1, double a1, double b1, double l2, double a2, double b2) {
  const double dl = l1 - l2;
  const double da = a1 - a2;
  const double db = b1 - b2;
  return std::sqrt(dl * dl + da * da + db * db);
}

// Detergent dose corrected for water hardness, base_dose * (1 + factor * hardness / 1000), factor
// the extra dose per thousand hardness units.
// Returns: the corrected dose, in base_dose's unit.
double water_hardness_compensation(double base_dose, double hardness, double factor) {
  return base_dose * (1 + factor * hardness / 1000);
}

const Module& module() {
  static const Module m{"laundry", {
      fn("water_usage_liters", &water_usage_liters),
      fn("detergent_dose_ml", &detergent_dose_ml),
      fn("wash_temperature_energy", &wash_temperature_energy),
      fn("spin_g_force", &spin_g_force),
      fn("moisture_retention", &moisture_retention),
      fn("drying_time_estimate", &drying_time_estimate),
      fn("energy_per_cycle", &energy_per_cycle),
      fn("cost_per_wash", &cost_per_wash),
      fn("fabric_wear_cycles", &fabric_wear_cycles),
      fn("stain_removal_efficiency", &stain_removal_efficiency),
      fn("color_fastness_delta_e", &color_fastness_delta_e),
      fn("water_hardness_compensation", &water_hardness_compensation),
  }};
  return m;
}

}  // namespace vorn::lib::laundry
