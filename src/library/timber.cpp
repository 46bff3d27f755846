// Module timber: wood engineering quantities. A divisor of exactly 0 is
// refused; a negative divisor is divided.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::timber {

using argument_checks::require_nonzero;

// Board-foot volume of sawn lumber: a * b * c / 12, with thickness and width in inches and length
// in feet (units not checked).
// Returns: the volume, in board feet.
double board_feet(double a, double b, double c) { return a * b * c / 12; }

// Moisture content of wood on the oven-dry basis: (wet - dry) / dry * 100. A dry mass of exactly 0
// is refused; a tiny non-zero one is divided.
// Returns: the moisture content, in percent of dry mass.
double moisture_content(double wet, double dry) {
  require_nonzero("dry mass", dry);
  return (wet - dry) / dry * 100;
}

// Adjusted allowable design stress of timber: the reference design value times three adjustment
// factors (e.g. load duration, wet service and size factors), base * b * c * d.
// Returns: the adjusted stress, in the unit of the base value.
double allowable_stress(double base_value, double b, double c, double d) { return base_value * b * c * d; }
// Adjusted modulus of rupture: a * b, the reference modulus of rupture times an adjustment factor
// (moisture, duration or size).
// Returns: the adjusted modulus, in the unit of a.
double modulus_of_rupture_adjusted(double a, double b) { return a * b; }
// Elastic section modulus of a rectangular timber beam: width * depth^2 / 6. A negative width or
// depth is refused.
// Returns: the section modulus, in length^3.
double section_modulus_beam(double width, double depth) {
  argument_checks::require_non_negative("width", width);
  argument_checks::require_non_negative("depth", depth);
  return width * depth * depth / 6;
}
// Bending moment capacity of a member: a * b, the allowable bending stress times the section
// modulus (e.g. MPa and mm^3 give N*mm).
// Returns: the moment capacity, in the unit the product gives.
double moment_capacity(double a, double b) { return a * b; }

// Slenderness ratio of a timber column: the effective length over its least cross-section dimension
// (same unit). A least dimension of exactly 0 is refused; a negative one is divided.
// Returns: the slenderness ratio (dimensionless).
double column_slenderness(double length, double least) {
  require_nonzero("least dimension", least);
  return length / least;
}

// Density of wood from its specific gravity: a * b, the specific gravity times the density of water
// (e.g. 1000 kg/m^3).
// Returns: the density, in the unit of the water density given.
double wood_density_from_sg(double a, double b) { return a * b; }

// Shrinkage of wood dried below the fibre saturation point: (a - b) * c / d, with a the fibre
// saturation point (%), b the final moisture content (%), c the total green-to-oven-dry shrinkage
// (%) and d the moisture content it is reached over (usually the fibre saturation point again). A d
// of exactly 0 is refused.
// Returns: the estimated shrinkage, in percent (the unit of c).
double shrinkage_estimate(double a, double b, double c, double d) {
  require_nonzero("moisture span d", d);
  return (a - b) * c / d;
}

// Char depth after fire exposure: a * b, the charring rate times the exposure time (e.g. mm/min and
// min give mm).
// Returns: the char depth, in the rate's length unit.
double fire_char_rate(double a, double b) { return a * b; }

// Cross-section dimension left after charring from two opposite faces: dimension - 2 * char depth.
// Not clamped at 0: a char depth beyond half the dimension gives a negative value.
// Returns: the remaining dimension, in the input's length unit.
double remaining_section(double dimension, double char_depth) { return rt::fma(char_depth, -2.0, dimension); }

// Board-foot content of a log by the Doyle log rule: ((D - 4) / 4)^2 * L, with the small-end
// diameter D in inches and the length L in feet. Not clamped: logs under 4 inches still give a
// positive value.
// Returns: the volume, in board feet.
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
