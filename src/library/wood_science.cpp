// Module wood_science: moisture, strength, density and fire figures of wood.
// Guards are strict comparisons with zero (-0.0 counts as zero); powers are
// the C library's pow, cubes included.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::wood_science {

double moisture_content(double wet_mass, double dry_mass) {
  const double mc = ((wet_mass - dry_mass) / dry_mass) * 100.0;
  return dry_mass <= 0 ? 0.0 : mc;
}

double fiber_saturation_point(double a) { return rt::fma(a + -0.4, -5.0, 30.0); }

double shrinkage_coefficient(double a, double b, double c) {
  const double p = c * b;
  return 0 < p ? a / p : 0.0;
}

double modulus_of_rupture(double load, double span, double width, double depth) {
  const double den = depth * ((width + width) * depth);
  return den <= 0 ? 0.0 : ((load * 3.0) * span) / den;
}

double modulus_of_elasticity(double load, double span, double width, double depth, double deflection) {
  const double den = (std::pow(depth, 3.0) * (width * 4.0)) * deflection;
  return den <= 0 ? 0.0 : (std::pow(span, 3.0) * load) / den;
}

double wood_density_at_mc(double density, double moisture_pct) {
  const double p = 1.0 + moisture_pct / 100.0;
  const double q = 1.0 + moisture_pct / 30.0;
  return q > 0 ? (density * p) / q : density;
}

double thermal_conductivity_wood(double a, double b) { return (a * 1.864e-05) * rt::fma(0.024, b, 1.0); }
double charring_rate(double a, double b) { return (a >= 0 && b >= 0) ? std::pow(a, 0.813) * b : 0.0; }
double section_modulus(double width, double depth) { return (depth * (depth * width)) / 6.0; }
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
