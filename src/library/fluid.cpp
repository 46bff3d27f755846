// Module fluid: closed-form calculators of fluid mechanics, SI built-ins
// (g = 9.81, speed of sound 343). Only bernoulli_velocity guards; every
// other division by zero surfaces as a non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::fluid {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoG = 19.62;
constexpr double kSixPi = 18.84955592153876;

}  // namespace

// Reynolds number Re = v L / nu from the flow velocity (m/s), characteristic length (m) and
// kinematic viscosity (m^2/s). A zero viscosity gives a non-finite result, refused (the generic
// failure).
// Returns: the dimensionless Reynolds number.
double reynolds_number(double velocity, double length, double nu) { return (length * velocity) / nu; }

// Whether pipe flow at Reynolds number re is turbulent, taken as re above 4000 (the transitional
// band 2300..4000 counts as not turbulent).
// Returns: true when re > 4000.
bool is_turbulent(double re) { return re > 4000; }

// Downstream velocity from Bernoulli's equation for a fluid at rest upstream: sqrt(2 (p1 - p2) /
// rho + 2 g (h1 - h2)), g = 9.81 m/s^2 (pressures in Pa, density in kg/m^3, heights in m). A
// negative radicand (not enough head to drive the flow) has no real velocity and is refused.
// Returns: the velocity (m/s).
double bernoulli_velocity(double p1, double p2, double rho, double h1, double h2) {
  const double dp = p1 - p2;
  const double t = (dp + dp) / rho;
  const double s = rt::fma(h1 - h2, kTwoG, t);
  if (s < 0) fail("2 (p1 - p2) / rho + 2 g (h1 - h2) must not be negative, got " + num::format_float64(s));
  return std::sqrt(s);
}

// Darcy friction factor of laminar pipe flow, 64 / Re (valid below about Re 2300). Re = 0 gives a
// non-finite result, refused as such.
// Returns: 64 / re.
double friction_factor_laminar(double re) { return 64 / re; }

// Pressure drop along a pipe by the Darcy-Weisbach equation, f (L / D) rho v^2 / 2 (SI units give
// Pa). A zero diameter is refused (a non-finite result).
// Returns: the pressure drop (Pa).
double darcy_weisbach(double f, double length, double diameter, double v, double rho) {
  return ((length / diameter) * f) * ((v * (v * rho)) * 0.5);
}

// Volumetric flow rate, velocity times cross-sectional area (m/s times m^2 gives m^3/s).
// Returns: velocity * area.
double flow_rate(double velocity, double area) { return area * velocity; }

// Mean velocity in a circular pipe, Q / (pi D^2 / 4) from the flow rate (m^3/s) and diameter (m). A
// zero diameter is refused (a non-finite result).
// Returns: the velocity (m/s).
double pipe_velocity(double q, double diameter) { return q / (((diameter * kPi) * diameter) * 0.25); }

// Hydraulic diameter of a rectangular duct of sides a and b, 4 A / P = 4 a b / (2 (a + b)). a + b =
// 0 is refused (a non-finite result).
// Returns: the hydraulic diameter, in the sides' unit.
double hydraulic_diameter(double a, double b) { return ((a * b) * 4) / ((a + b) + (a + b)); }

// Mach number, speed over the speed of sound (343 m/s in air at 20 C, passed by the caller). A zero
// sound speed is refused (a non-finite result).
// Returns: speed / sound_speed.
double mach_number(double speed, double sound_speed) { return speed / sound_speed; }

// Aerodynamic drag force, rho C_d v^2 A / 2 (kg/m^3, dimensionless, m/s, m^2 give N).
// Returns: the drag force (N).
double drag_force(double density, double drag_coefficient, double v, double area) {
  return ((((density * 0.5) * drag_coefficient) * v) * v) * area;
}

// Archimedes' buoyant force, rho V g, the weight of the displaced fluid (kg/m^3, m^3, m/s^2 give
// N).
// Returns: the buoyant force (N).
double buoyancy_force(double density, double volume, double g) { return (volume * density) * g; }

// Stokes drag on a small sphere in creeping flow, 6 pi mu r v (Pa s, m, m/s give N).
// Returns: the drag force (N).
double stokes_drag(double mu, double r, double v) { return ((mu * kSixPi) * r) * v; }

const Module& module() {
  static const Module m{"fluid", {
      fn("reynolds_number", &reynolds_number),
      fn("is_turbulent", &is_turbulent),
      fn("bernoulli_velocity", &bernoulli_velocity, 0.0, 0.0),
      fn("friction_factor_laminar", &friction_factor_laminar),
      fn("darcy_weisbach", &darcy_weisbach),
      fn("flow_rate", &flow_rate),
      fn("pipe_velocity", &pipe_velocity),
      fn("hydraulic_diameter", &hydraulic_diameter),
      fn("mach_number", &mach_number, 343.0),
      fn("drag_force", &drag_force),
      fn("buoyancy_force", &buoyancy_force, 9.81),
      fn("stokes_drag", &stokes_drag),
  }};
  return m;
}

}  // namespace vorn::lib::fluid
