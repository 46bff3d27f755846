// Module laundry: laundry-care calculations, one expression each, with no
// guards (a zero denominator surfaces as a non-finite result).
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::laundry {

double water_usage_liters(double factor1, double factor2) { return factor2 * factor1; }

double detergent_dose_ml(double factor1, double factor2, double factor3) { return (factor3 * factor1) * factor2; }

// Seconds to hours.
double wash_temperature_energy(double factor1, double factor2, double factor3) {
  return (factor2 * factor1 * factor3) / 3600;
}

// w^2 r / g with w in rad/s and g = 9.81.
double spin_g_force(double rpm, double radius_m) {
  const double w = rpm * 6.283185307179586 / 60;
  return w * w * radius_m / 9.81;
}

double moisture_retention(double wet_mass, double dry_mass) { return (wet_mass - dry_mass) / dry_mass * 100; }

double drying_time_estimate(double amount, double rate) { return amount / rate; }

double energy_per_cycle(double power, double duration_minutes) { return (duration_minutes * power) / 60; }

double cost_per_wash(double quantity1, double quantity2, double price1, double price2) {
  return quantity1 * price1 + quantity2 * price2;
}

double fabric_wear_cycles(double initial_level, double loss_per_cycle, double end_level) {
  return (initial_level - end_level) / loss_per_cycle;
}

double stain_removal_efficiency(double initial_level, double remaining_level) {
  return (initial_level - remaining_level) / initial_level * 100;
}

// CIE 1976 Delta E*ab.
double color_fastness_delta_e(double l1, double a1, double b1, double l2, double a2, double b2) {
  const double dl = l1 - l2;
  const double da = a1 - a2;
  const double db = b1 - b2;
  return std::sqrt(dl * dl + da * da + db * db);
}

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
