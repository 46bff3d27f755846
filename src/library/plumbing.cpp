// plumbing: pipe hydraulics. Products and quotients go left to right as
// written. A zero diameter, gravity or efficiency is refused; a zero
// viscosity, Reynolds number or velocity gives the infinite value
// (non_finite_result); a tiny nonzero divisor divides.
#include <cmath>

#include "core/bind.h"
#include "core/argument_checks.h"

namespace vorn::lib::plumbing {

using argument_checks::require_nonzero;

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

// Mean flow velocity in a full round pipe, 4 Q / (pi d^2), from the volumetric flow and the inside
// diameter (m^3/s and m, say). A diameter of 0 is refused.
// Returns: the velocity, in m/s for SI inputs.
double pipe_flow_velocity(double flow, double diameter) {
  require_nonzero("diameter", diameter);
  return (flow * 4) / (diameter * (diameter * kPi));
}

// Reynolds number v d / nu from the velocity, the diameter and the kinematic viscosity. A viscosity
// of 0 (an inviscid fluid) makes it infinite (non_finite_result).
// Returns: Re (dimensionless; below about 2300 laminar).
double reynolds_number(double velocity, double diameter, double viscosity) {
  return (velocity * diameter) / viscosity;
}

// Darcy friction factor of laminar pipe flow, 64 / Re. An Re of 0 makes it infinite
// (non_finite_result).
// Returns: the friction factor.
double friction_factor_laminar(double re) { return 64 / re; }

// Friction head loss by the Darcy-Weisbach equation, f (L / d) v^2 / (2 g). A diameter or g of 0 is
// refused.
// Returns: the head loss, in the length unit (m for SI inputs).
double head_loss_darcy(double f, double length, double diameter, double velocity, double g) {
  require_nonzero("diameter", diameter);
  require_nonzero("g", g);
  return ((((f * length) / diameter) * velocity) * velocity) / (g + g);
}

// Minor (fitting) head loss K v^2 / (2 g). A g of 0 is refused.
// Returns: the head loss, in m for SI inputs.
double head_loss_minor(double k, double velocity, double g) {
  require_nonzero("g", g);
  return (velocity * (velocity * k)) / (g + g);
}

// Total dynamic head of a pump as the sum of its three head terms (static lift, friction and
// pressure head, say), a1 + a2 + a3.
// Returns: the total head, in the terms' unit.
double total_dynamic_head(double a1, double a2, double a3) { return (a1 + a2) + a3; }

// Pump power (a4 * a3 * a1 * a2) / efficiency: density, gravity, flow and head over the efficiency
// (a fraction), say. An efficiency of 0 is refused.
// Returns: the power, in W for SI inputs.
double pump_power(double a1, double a2, double a3, double a4, double efficiency) {
  require_nonzero("efficiency", efficiency);
  return (((a4 * a3) * a1) * a2) / efficiency;
}

// Water demand as the product of a fixture-unit count and a flow per unit, a1 * a2.
// Returns: the demand, in the flow unit per fixture unit.
double water_demand_fixture_units(double a1, double a2) { return a1 * a2; }

// Inside diameter for a flow at a design velocity, sqrt(4 Q / (pi v)). A velocity of 0 needs an
// infinite pipe, and a flow and velocity of opposite signs have no root: both answer
// non_finite_result.
// Returns: the diameter, in m for m^3/s and m/s.
//
// A flow and a velocity of opposite signs give the square root of a negative number: NaN, refused
// as a non-finite result.
double pipe_sizing_velocity_method(double flow, double velocity) {
  return std::sqrt((flow * 4) / (velocity * kPi));
}

// Thermal expansion of a pipe run as the product a1 * a2 * a3 (expansion coefficient, length and
// temperature change, say).
// Returns: the change in length, in the length's unit.
double thermal_expansion_pipe(double a1, double a2, double a3) { return (a1 * a2) * a3; }

// Joukowsky water-hammer pressure rise as the product a1 * a2 * a3 (density, wave speed and
// velocity change, say).
// Returns: the pressure rise, in Pa for SI inputs.
double water_hammer_pressure(double a1, double a2, double a3) { return (a1 * a2) * a3; }

// Minimum slope of a drainage pipe by its diameter in inches, as the plumbing codes set it: a narrow
// pipe needs the steeper fall, 1/4 inch per foot below 3 inches, and 1/8 from 3 inches up.
// Returns: 0.25 or 0.125 (inches of fall per foot).
double drainage_slope_minimum(double diameter) { return diameter >= 3 ? 0.125 : 0.25; }

const Module& module() {
  static const Module m{"plumbing",
                        {
                            fn("pipe_flow_velocity", &pipe_flow_velocity),
                            fn("reynolds_number", &reynolds_number),
                            fn("friction_factor_laminar", &friction_factor_laminar),
                            fn("head_loss_darcy", &head_loss_darcy),
                            fn("head_loss_minor", &head_loss_minor),
                            fn("total_dynamic_head", &total_dynamic_head),
                            fn("pump_power", &pump_power),
                            fn("water_demand_fixture_units", &water_demand_fixture_units),
                            fn("pipe_sizing_velocity_method", &pipe_sizing_velocity_method),
                            fn("thermal_expansion_pipe", &thermal_expansion_pipe),
                            fn("water_hammer_pressure", &water_hammer_pressure),
                            fn("drainage_slope_minimum", &drainage_slope_minimum),
                        }};
  return m;
}

}  // namespace vorn::lib::plumbing
