// Module wood_science: moisture, strength, density and fire figures of wood.
// A divisor (or argument) out of its range is refused (-0.0 counts as zero);
// powers are the C library's pow, cubes included.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::wood_science {

using argument_checks::require_positive;
using argument_checks::require_positive_not_nan;

// Moisture content of wood on the oven-dry basis: (wet - dry) / dry * 100.
// A dry mass of zero or below is refused.
// Returns: the moisture content, in percent.
double moisture_content(double wet_mass, double dry_mass) {
  require_positive("dry_mass", dry_mass);
  return ((wet_mass - dry_mass) / dry_mass) * 100.0;
}

// Estimated fibre saturation point: 30 - 5 (a - 0.4), adjusting the usual 30% for a (e.g. the
// wood's specific gravity against 0.4).
// Returns: the fibre saturation point, in percent moisture content.
double fiber_saturation_point(double a) { return rt::fma(a + -0.4, -5.0, 30.0); }

// Shrinkage coefficient: a / (b * c), e.g. the shrinkage measured over the original dimension times
// the moisture change that caused it.
// A b * c of zero or below is refused.
// Returns: the shrinkage per unit dimension per unit moisture change.
double shrinkage_coefficient(double a, double b, double c) {
  const double p = c * b;
  require_positive("b * c", p);
  return a / p;
}

// Modulus of rupture from a centre-point bending test: 3 P L / (2 b d^2), from the failure load,
// span, width and depth (N and mm give MPa).
// A denominator of zero or below is refused; one that underflows to 0 from a positive width and
// a non-zero depth is divided out factor by factor.
// Returns: the modulus of rupture, in force per area.
double modulus_of_rupture(double load, double span, double width, double depth) {
  const double den = depth * ((width + width) * depth);
  if (den == 0 && width > 0 && depth != 0) return (((load * 3.0) * span) / (width + width)) / depth / depth;
  require_positive_not_nan("2 width depth^2", den);
  return ((load * 3.0) * span) / den;
}

// Modulus of elasticity from a centre-point bending test: P L^3 / (4 b d^3 delta), from the load,
// span, width, depth and midspan deflection (N and mm give MPa).
// A denominator of zero or below is refused; one that underflows to 0 from non-zero factors of a
// positive product is divided out factor by factor.
// Returns: the modulus, in force per area.
double modulus_of_elasticity(double load, double span, double width, double depth, double deflection) {
  const double den = (std::pow(depth, 3.0) * (width * 4.0)) * deflection;
  const int negatives = (depth < 0) + (width < 0) + (deflection < 0);
  if (den == 0 && width != 0 && depth != 0 && deflection != 0 && negatives % 2 == 0)
    return (std::pow(span, 3.0) * load) / (width * 4.0) / depth / depth / depth / deflection;
  require_positive_not_nan("4 width depth^3 deflection", den);
  return (std::pow(span, 3.0) * load) / den;
}

// Density of wood at a moisture content from its oven-dry density: rho (1 + MC / 100) / (1 + MC /
// 30), the added water mass over the swelling up to fibre saturation (30%).
// A 1 + MC / 30 of zero or below is refused.
// Returns: the density at that moisture content, in the unit of rho.
double wood_density_at_mc(double density, double moisture_pct) {
  const double p = 1.0 + moisture_pct / 100.0;
  const double q = 1.0 + moisture_pct / 30.0;
  require_positive("1 + moisture_pct / 30", q);
  return (density * p) / q;
}

// Thermal conductivity of wood as a linear function of moisture: a * 1.864e-5 * (1 + 0.024 b), with
// a the density (kg/m^3) and b the moisture content (%).
// Returns: the conductivity estimate, in the formula's units (W/(m K) scale).
double thermal_conductivity_wood(double a, double b) { return (a * 1.864e-05) * rt::fma(0.024, b, 1.0); }
// Char depth of wood under fire exposure by a nonlinear charring law: a^0.813 * b, e.g. the
// exposure time (min) raised to 0.813 times a charring-rate factor.
// A negative argument is refused.
// Returns: the char depth, in the factor's length unit.
double charring_rate(double a, double b) {
  if (a < 0) fail("exposure a must not be negative, got " + num::format_float64(a));
  if (b < 0) fail("charring factor b must not be negative, got " + num::format_float64(b));
  return std::pow(a, 0.813) * b;
}
// Elastic section modulus of a rectangular section: width * depth^2 / 6. A negative width or depth
// is refused.
// Returns: the section modulus, in length^3.
double section_modulus(double width, double depth) {
  argument_checks::require_non_negative("width", width);
  argument_checks::require_non_negative("depth", depth);
  return (depth * (depth * width)) / 6.0;
}
// Empirical Janka side hardness from the specific gravity a: 6139 a^2 - 766 a + 35.
// Returns: the hardness estimate (pound-force scale).
double wood_hardness_janka(double a) { return rt::fma(a, a * 6139.0, a * -766.0) + 35.0; }

const Module& module() {
  static const Module m{"wood_science", {
      fn("moisture_content", &moisture_content),
      fn("fiber_saturation_point", &fiber_saturation_point),
      fn("shrinkage_coefficient", &shrinkage_coefficient),
      fn("modulus_of_rupture", &modulus_of_rupture),
      fn("modulus_of_elasticity", &modulus_of_elasticity),
      fn("wood_density_at_mc", &wood_density_at_mc),
      fn("thermal_conductivity_wood", &thermal_conductivity_wood),
      fn("charring_rate", &charring_rate),
      fn("section_modulus", &section_modulus),
      fn("wood_hardness_janka", &wood_hardness_janka),
  }};
  return m;
}

}  // namespace vorn::lib::wood_science
