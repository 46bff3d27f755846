// Module fluid: closed-form calculators of fluid mechanics, SI built-ins
// (g = 9.81, speed of sound 343). Only bernoulli_velocity guards; every
// other division by zero surfaces as a non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::fluid {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoG = 19.62;
constexpr double kSixPi = 18.84955592153876;

}  // namespace

double reynolds_number(double velocity, double length, double nu) { return (length * velocity) / nu; }

bool is_turbulent(double re) { return re > 4000; }

// Downstream velocity from rest upstream. A negative radicand (-inf
// included) answers 0.0.
double bernoulli_velocity(double p1, double p2, double rho, double h1, double h2) {
  const double dp = p1 - p2;
  const double t = (dp + dp) / rho;
  const double s = rt::fma(h1 - h2, kTwoG, t);
  return s < 0 ? 0.0 : std::sqrt(s);
}

double friction_factor_laminar(double re) { return 64 / re; }

double darcy_weisbach(double f, double length, double diameter, double v, double rho) {
  return ((length / diameter) * f) * ((v * (v * rho)) * 0.5);
}

double flow_rate(double velocity, double area) { return area * velocity; }

double pipe_velocity(double q, double diameter) { return q / (((diameter * kPi) * diameter) * 0.25); }

double hydraulic_diameter(double a, double b) { return ((a * b) * 4) / ((a + b) + (a + b)); }

double mach_number(double speed, double sound_speed) { return speed / sound_speed; }

double drag_force(double density, double drag_coefficient, double v, double area) {
  return ((((density * 0.5) * drag_coefficient) * v) * v) * area;
}

double buoyancy_force(double density, double volume, double g) { return (volume * density) * g; }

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
