// Module structural: beam and column formulas. No divisor is guarded: a zero
// divisor, 0/0 or a negative value under a root is a non-finite result.
#include <cmath>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::structural {

namespace {
constexpr double kPiSquared = 9.869604401089358;
// 1.875^2 / (2 pi): the first cantilever mode with its root rounded to 1.875.
constexpr double kCantileverFactor = 0.5595290968074446;
}  // namespace

// Maximum bending stress in a beam: sigma = M / S, the bending moment over the section modulus
// (e.g. N*m and m^3 give Pa). A zero modulus gives a non-finite result.
// Returns: the bending stress, in force per area.
double bending_stress(double moment, double section_modulus) { return moment / section_modulus; }
// Average shear stress over a section: V / A, the shear force over the area. A zero area gives a
// non-finite result.
// Returns: the shear stress, in force per area.
double shear_stress_beam(double shear_force, double area) { return shear_force / area; }
// Second moment of area of a solid rectangle about its horizontal centroidal axis: b h^3 / 12, from
// the width b and height h; a negative width or height is refused.
// Returns: the moment of inertia, in length^4.
double moment_of_inertia_rect(double width, double height) {
  argument_checks::require_non_negative("width", width);
  argument_checks::require_non_negative("height", height);
  return (((height * width) * height) * height) / 12.0;
}
// Elastic section modulus of a solid rectangle about its horizontal axis: b h^2 / 6, from the width
// b and height h; a negative width or height is refused.
// Returns: the section modulus, in length^3.
double section_modulus_rect(double width, double height) {
  argument_checks::require_non_negative("width", width);
  argument_checks::require_non_negative("height", height);
  return ((height * width) * height) / 6.0;
}
// Tip deflection of a cantilever under a point load at its free end: P L^3 / (3 EI), with EI the
// flexural rigidity (e.g. N, m and N*m^2 give m). A zero EI gives a non-finite result.
// Returns: the tip deflection, in the length unit.
double deflection_cantilever_point(double load, double length, double flexural_rigidity) {
  return (((length * load) * length) * length) / (flexural_rigidity * 3.0);
}
// Midspan deflection of a simply supported beam under a central point load: P L^3 / (48 EI), with
// EI the flexural rigidity (e.g. N, m and N*m^2 give m). A zero EI gives a non-finite result.
// Returns: the midspan deflection, in the length unit.
double deflection_simply_supported_center(double load, double span, double flexural_rigidity) {
  return (((span * load) * span) * span) / (flexural_rigidity * 48.0);
}

// Euler critical buckling load of a column: pi^2 EI / (K L)^2, from the flexural rigidity EI, b =
// the effective length factor K and c = the length L (e.g. N*m^2 and m give N). A zero effective
// length gives a non-finite result.
// Returns: the critical load, in force units.
double euler_buckling_load(double flexural_rigidity, double b, double c) {
  const double p = b * c;
  return (flexural_rigidity * kPiSquared) / (p * p);
}

// Slenderness ratio of a column: a / b, the effective length over the radius of gyration (same
// length unit). A zero radius gives a non-finite result.
// Returns: the dimensionless slenderness ratio.
double slenderness_ratio(double a, double b) { return a / b; }
// Normal stress of a member under an axial force: sigma = a / b, with a the force and b the
// cross-section area (consistent units, e.g. N and m^2 give Pa). No divisor guard: a zero area
// gives a non-finite result.
// Returns: the axial stress, in force per area.
double axial_stress(double a, double b) { return a / b; }

// Von Mises equivalent stress for plane stress: sqrt(s1^2 - s1*s2 + s2^2 + 3 tau^2), from the two
// normal stresses and the shear stress (any one stress unit).
// Returns: the equivalent stress, in the unit of the inputs.
double combined_stress_von_mises(double normal_1, double normal_2, double shear) {
  double t = normal_1 * normal_2;
  t = rt::fma(normal_1, normal_1, -t);
  t = rt::fma(normal_2, normal_2, t);
  return std::sqrt(rt::fma(shear * 3.0, shear, t));
}

// Factor of safety: a / b, the capacity (failure load or strength) over the applied load or stress,
// in the same unit. A zero b gives a non-finite result.
// Returns: the dimensionless safety factor (above 1 means margin).
double safety_factor(double a, double b) { return a / b; }

// First natural frequency of a uniform cantilever: (1.875^2 / (2 pi)) * sqrt(EI / (m L^4)), from
// the flexural rigidity EI, the mass per unit length m and the length L (SI units give Hz). The
// mode root is rounded to 1.875; no divisor guard.
// Returns: the fundamental frequency, in hertz for SI inputs.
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
