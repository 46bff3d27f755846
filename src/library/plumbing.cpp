// plumbing: pipe hydraulics. Products and quotients go left to right as
// written. A divisor is "near zero" when |x| < 1e-30 (strictly) and the
// function then answers the ordinary result 0.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::plumbing {

namespace {

constexpr double kPi = 3.141592653589793;

bool near_zero(double x) { return std::fabs(x) < 1e-30; }

}  // namespace

double pipe_flow_velocity(double flow, double diameter) {
  return near_zero(diameter) ? 0.0 : (flow * 4) / (diameter * (diameter * kPi));
}

double reynolds_number(double velocity, double diameter, double viscosity) {
  return near_zero(viscosity) ? 0.0 : (velocity * diameter) / viscosity;
}

double friction_factor_laminar(double re) { return near_zero(re) ? 0.0 : 64 / re; }

// The guard is on 2·d·g as a whole.
double head_loss_darcy(double f, double length, double diameter, double velocity, double g) {
  if (near_zero((diameter + diameter) * g)) return 0.0;
  return ((((f * length) / diameter) * velocity) * velocity) / (g + g);
}

double head_loss_minor(double k, double velocity, double g) {
  return near_zero(g) ? 0.0 : (velocity * (velocity * k)) / (g + g);
}

double total_dynamic_head(double a1, double a2, double a3) { return (a1 + a2) + a3; }

double pump_power(double a1, double a2, double a3, double a4, double efficiency) {
  return near_zero(efficiency) ? 0.0 : (((a4 * a3) * a1) * a2) / efficiency;
}

double water_demand_fixture_units(double a1, double a2) { return a1 * a2; }

// A flow and a velocity of opposite signs give the square root of a negative
// number: NaN, refused as a non-finite result.
double pipe_sizing_velocity_method(double flow, double velocity) {
  return near_zero(velocity) ? 0.0 : std::sqrt((flow * 4) / (velocity * kPi));
}

double thermal_expansion_pipe(double a1, double a2, double a3) { return (a1 * a2) * a3; }

double water_hammer_pressure(double a1, double a2, double a3) { return (a1 * a2) * a3; }

double drainage_slope_minimum(double diameter) { return diameter >= 3 ? 0.25 : 0.125; }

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
