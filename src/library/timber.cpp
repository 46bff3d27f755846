// Module timber: wood engineering quantities. Guarded divisions answer 0.0
// only for a divisor exactly 0; a negative divisor is divided.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::timber {

double board_feet(double a, double b, double c) { return a * b * c / 12; }

// The percentage is always formed, then replaced by 0 for a zero dry mass.
double moisture_content(double wet, double dry) {
  const double pct = (wet - dry) / dry * 100;
  return dry == 0 ? 0.0 : pct;
}

double allowable_stress(double base_value, double b, double c, double d) { return base_value * b * c * d; }
double modulus_of_rupture_adjusted(double a, double b) { return a * b; }
double section_modulus_beam(double width, double depth) { return width * depth * depth / 6; }
double moment_capacity(double a, double b) { return a * b; }

double column_slenderness(double length, double least) { return least == 0 ? 0.0 : length / least; }

double wood_density_from_sg(double a, double b) { return a * b; }

double shrinkage_estimate(double a, double b, double c, double d) { return d == 0 ? 0.0 : (a - b) * c / d; }

double fire_char_rate(double a, double b) { return a * b; }

// Charred from two opposite faces; no clamp below 0.
double remaining_section(double dimension, double char_depth) { return rt::fma(char_depth, -2.0, dimension); }

// Doyle log rule ((D - 4) / 4)^2 L.
double log_volume_doyle(double diameter, double length) {
  return (diameter - 4) * (diameter - 4) * length * 0.0625;
}

const Module& module() {
  static const Module m{"timber", {
      fn("board_feet", &board_feet),
      fn("moisture_content", &moisture_content),
      fn("allowable_stress", &allowable_stress),
      fn("modulus_of_rupture_adjusted", &modulus_of_rupture_adjusted),
      fn("section_modulus_beam", &section_modulus_beam),
      fn("moment_capacity", &moment_capacity),
      fn("column_slenderness", &column_slenderness),
      fn("wood_density_from_sg", &wood_density_from_sg),
      fn("shrinkage_estimate", &shrinkage_estimate),
      fn("fire_char_rate", &fire_char_rate),
      fn("remaining_section", &remaining_section),
      fn("log_volume_doyle", &log_volume_doyle),
  }};
  return m;
}

}  // namespace vorn::lib::timber
