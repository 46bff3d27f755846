// hydrogeology: groundwater flow and aquifer properties. Each step rounds
// once, in the order written. A negative length, transmissivity, density or
// conductivity is refused; a zero divisor answers non_finite_result.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::hydrogeology {

using argument_checks::require_non_negative;

// Darcy flux (specific discharge) q = K i, hydraulic conductivity times hydraulic gradient; not
// divided by porosity, so it is not the seepage velocity.
// Returns: the flux, in K's unit (m/s or m/day).
double darcy_velocity(double hydraulic_conductivity, double hydraulic_gradient) {
  return hydraulic_gradient * hydraulic_conductivity;
}

// Storativity of a confined aquifer, specific storage times thickness (dimensionless).
// Returns: S = specific_storage * aquifer_thickness.
double storativity(double specific_storage, double aquifer_thickness) { return aquifer_thickness * specific_storage; }

// Drawdown by the Theis solution, s = Q / (4 pi T) W(u), with the well function W(u) supplied by
// the caller. A negative transmissivity is refused; a transmissivity of 0 answers
// non_finite_result.
// Returns: the drawdown, in length units consistent with Q and T (e.g. m with m^3/day and m^2/day).
//
// 12.566370614359172 is 4 pi.
double theis_drawdown(double pumping_rate, double transmissivity, double well_function) {
  require_non_negative("transmissivity", transmissivity);
  return (pumping_rate / (transmissivity * 12.566370614359172)) * well_function;
}

// Aquifer transmissivity, hydraulic conductivity times saturated thickness.
// Returns: T = K b (m^2/day with m/day and m).
double transmissivity(double hydraulic_conductivity, double aquifer_thickness) {
  return aquifer_thickness * hydraulic_conductivity;
}

// Unconfined flow per unit width between two heads by the Dupuit equation, K (h1^2 - h2^2) / (2 L).
// A negative flow length is refused; a length of 0 answers non_finite_result.
// Returns: the discharge per unit width (m^2/day with m/day and m).
double dupuit_discharge(double hydraulic_conductivity, double upstream_head, double downstream_head,
                        double flow_length) {
  require_non_negative("flow_length", flow_length);
  return ((upstream_head * upstream_head - downstream_head * downstream_head) * hydraulic_conductivity) /
         (2 * flow_length);
}

// Hydraulic gradient, head difference over flow length. A negative length is refused; a length of
// 0 answers non_finite_result.
// Returns: the dimensionless gradient.
double hydraulic_gradient(double head_difference, double flow_length) {
  require_non_negative("flow_length", flow_length);
  return head_difference / flow_length;
}

// Specific yield as porosity less specific retention, never below 0 (unlike
// `hydrology.specific_yield`, a volume ratio).
// Returns: max(0, porosity - specific_retention).
double specific_yield(double porosity, double specific_retention) {
  return rt::max(0.0, porosity - specific_retention);
}

// Capillary rise in a tube by Jurin's law, 2 gamma cos(theta) / (rho g r) with g = 9.81 (contact
// angle in radians; N/m, kg/m^3 and m give m). A negative radius or density is refused; a zero one
// answers non_finite_result.
// Returns: the rise height.
double capillary_rise_height(double surface_tension, double contact_angle, double fluid_density,
                             double tube_radius) {
  require_non_negative("fluid_density", fluid_density);
  require_non_negative("tube_radius", tube_radius);
  return ((2 * surface_tension) * std::cos(contact_angle)) / ((fluid_density * 9.81) * tube_radius);
}

// Leakage factor of a leaky confined aquifer (Hantush), B = sqrt(T b' / K'), from the aquifer
// transmissivity and the aquitard's thickness and conductivity. A negative aquitard conductivity
// is refused; a conductivity of 0 (no leakage) answers non_finite_result.
// Returns: B, in length units.
double leakance_factor(double transmissivity, double aquitard_thickness, double aquitard_conductivity) {
  require_non_negative("aquitard_conductivity", aquitard_conductivity);
  return std::sqrt((aquitard_thickness * transmissivity) / aquitard_conductivity);
}

// Fraction of the young end-member in a two-component groundwater mixture from a tracer (age or
// concentration) value: (mixture - old) / (young - old), clamped to [0, 1]. Equal end-members
// cannot be told apart and are refused.
// Returns: the young fraction in [0, 1].
double groundwater_age_mixing(double young_component, double mixture, double old_component) {
  const double d = young_component - old_component;
  if (d == 0) {
    fail("young_component must differ from old_component, got both " + num::format_float64(young_component));
  }
  const double f = (mixture - old_component) / d;
  if (f < 0) return 0.0;
  return rt::min(1.0, f);
}

const Module& module() {
  static const Module m{"hydrogeology",
                        {
                            fn("darcy_velocity", &darcy_velocity),
                            fn("storativity", &storativity),
                            fn("theis_drawdown", &theis_drawdown),
                            fn("transmissivity", &transmissivity),
                            fn("dupuit_discharge", &dupuit_discharge),
                            fn("hydraulic_gradient", &hydraulic_gradient),
                            fn("specific_yield", &specific_yield),
                            fn("capillary_rise_height", &capillary_rise_height),
                            fn("leakance_factor", &leakance_factor),
                            fn("groundwater_age_mixing", &groundwater_age_mixing),
                        }};
  return m;
}

}  // namespace vorn::lib::hydrogeology
