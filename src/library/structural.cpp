// Module structural: beam and column formulas. No divisor is guarded: a zero
// divisor, 0/0 or a negative value under a root is a non-finite result.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::structural {

namespace {
constexpr double kPiSquared = 9.869604401089358;
// 1.875^2 / (2 pi): the first cantilever mode with its root rounded to 1.875.
constexpr double kCantileverFactor = 0.5595290968074446;
}  // namespace

double bending_stress(double a, double b) { return a / b; }
double shear_stress_beam(double a, double b) { return a / b; }
double moment_of_inertia_rect(double a, double b) { return (((b * a) * b) * b) / 12.0; }
double section_modulus_rect(double a, double b) { return ((b * a) * b) / 6.0; }
double deflection_cantilever_point(double a, double b, double c) { return (((b * a) * b) * b) / (c * 3.0); }
double deflection_simply_supported_center(double a, double b, double c) { return (((b * a) * b) * b) / (c * 48.0); }

double euler_buckling_load(double a, double b, double c) {
  const double p = b * c;
  return (a * kPiSquared) / (p * p);
}

double slenderness_ratio(double a, double b) { return a / b; }
double axial_stress(double a, double b) { return a / b; }

double combined_stress_von_mises(double a, double b, double c) {
  double t = a * b;
  t = std::fma(a, a, -t);
  t = std::fma(b, b, t);
  return std::sqrt(std::fma(c * 3.0, c, t));
}

double safety_factor(double a, double b) { return a / b; }

double natural_frequency_cantilever(double a, double b, double c) {
  const double c4 = c * (c * (c * c));
  return std::sqrt(a / (c4 * b)) * kCantileverFactor;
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
