// Module structural: beam and column formulas. No divisor is guarded: a zero
// divisor, 0/0 or a negative value under a root is a non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::structural {

namespace {
constexpr double kPiSquared = 9.869604401089358;
// 1.875^2 / (2 pi): the first cantilever mode with its root rounded to 1.875.
constexpr double kCantileverFactor = 0.5595290968074446;
}  // namespace

double bending_stress(double moment, double section_modulus) { return moment / section_modulus; }
double shear_stress_beam(double shear_force, double area) { return shear_force / area; }
double moment_of_inertia_rect(double width, double height) { return (((height * width) * height) * height) / 12.0; }
double section_modulus_rect(double width, double height) { return ((height * width) * height) / 6.0; }
double deflection_cantilever_point(double load, double length, double flexural_rigidity) {
  return (((length * load) * length) * length) / (flexural_rigidity * 3.0);
}
double deflection_simply_supported_center(double load, double span, double flexural_rigidity) {
  return (((span * load) * span) * span) / (flexural_rigidity * 48.0);
}

double euler_buckling_load(double flexural_rigidity, double b, double c) {
  const double p = b * c;
  return (flexural_rigidity * kPiSquared) / (p * p);
}

double slenderness_ratio(double a, double b) { return a / b; }
double axial_stress(double a, double b) { return a / b; }

double combined_stress_von_mises(double normal_1, double normal_2, double shear) {
  double t = normal_1 * normal_2;
  t = rt::fma(normal_1, normal_1, -t);
  t = rt::fma(normal_2, normal_2, t);
  return std::sqrt(rt::fma(shear * 3.0, shear, t));
}

double safety_factor(double a, double b) { return a / b; }

double natural_frequency_cantilever(double flexural_rigidity, double mass_per_length, double length) {
  const double length4 = length * (length * (length * length));
  return std::sqrt(flexural_rigidity / (length4 * mass_per_length)) * kCantileverFactor;
}

const Module& module() {
  static const Module m{"structural", {
      fn("bending_stress", &bending_stress),
      fn("shear_stress_beam", &shear_stress_beam),
      fn("moment_of_inertia_rect", &moment_of_inertia_rect),
      fn("section_modulus_rect", &section_modulus_rect),
      fn("deflection_cantilever_point", &deflection_cantilever_point),
      fn("deflection_simply_supported_center", &deflection_simply_supported_center),
      fn("euler_buckling_load", &euler_buckling_load),
      fn("slenderness_ratio", &slenderness_ratio),
      fn("axial_stress", &axial_stress),
      fn("combined_stress_von_mises", &combined_stress_von_mises),
      fn("safety_factor", &safety_factor),
      fn("natural_frequency_cantilever", &natural_frequency_cantilever),
  }};
  return m;
}

}  // namespace vorn::lib::structural
