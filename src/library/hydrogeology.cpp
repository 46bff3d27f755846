// hydrogeology: groundwater flow and aquifer properties. Each step rounds
// once, in the order written. Most divisors are guarded: a non-positive one
// (equal end-members for the mixing fraction) answers a fixed value.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::hydrogeology {

using formula::quotient_if_positive;

// Darcy flux; no division by porosity.
double darcy_velocity(double hydraulic_conductivity, double hydraulic_gradient) {
  return hydraulic_gradient * hydraulic_conductivity;
}

double storativity(double specific_storage, double aquifer_thickness) { return aquifer_thickness * specific_storage; }

// The well function W(u) comes from the caller; 12.566370614359172 is 4 pi.
double theis_drawdown(double pumping_rate, double transmissivity, double well_function) {
  if (transmissivity <= 0) return 0.0;
  return (pumping_rate / (transmissivity * 12.566370614359172)) * well_function;
}

double transmissivity(double hydraulic_conductivity, double aquifer_thickness) {
  return aquifer_thickness * hydraulic_conductivity;
}

// Unconfined flow per unit width between two heads.
double dupuit_discharge(double hydraulic_conductivity, double upstream_head, double downstream_head,
                        double flow_length) {
  if (flow_length <= 0) return 0.0;
  return ((upstream_head * upstream_head - downstream_head * downstream_head) * hydraulic_conductivity) /
         (2 * flow_length);
}

double hydraulic_gradient(double head_difference, double flow_length) {
  return quotient_if_positive(head_difference, flow_length, 0.0);
}

// Porosity less specific retention (not the volume ratio of hydrology).
double specific_yield(double porosity, double specific_retention) {
  return rt::max(0.0, porosity - specific_retention);
}

// Jurin's law, g = 9.81; the C library's cos of an angle in radians.
double capillary_rise_height(double surface_tension, double contact_angle, double fluid_density,
                             double tube_radius) {
  if (tube_radius <= 0 || fluid_density <= 0) return 0.0;
  return ((2 * surface_tension) * std::cos(contact_angle)) / ((fluid_density * 9.81) * tube_radius);
}

double leakance_factor(double transmissivity, double aquitard_thickness, double aquitard_conductivity) {
  if (aquitard_conductivity <= 0) return 0.0;
  return std::sqrt((aquitard_thickness * transmissivity) / aquitard_conductivity);
}

// Fraction of the young end-member in a two-component mixture, in [0, 1];
// 0.5 when the end-members are equal.
double groundwater_age_mixing(double young_component, double mixture, double old_component) {
  const double d = young_component - old_component;
  if (d == 0) return 0.5;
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
