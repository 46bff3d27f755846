// Module aerospace: aerodynamic forces, rocket and orbital calculators with
// standard gravity 9.80665. Guards compare exactly: "= 0" fires for both
// zeros only, "<= 0" for every non-positive value. sqrt and ln are the C
// library's.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::aerospace {
namespace {

constexpr double kG0 = 9.80665;

double unless_zero(double num, double den) { return den == 0 ? 0.0 : num / den; }

}  // namespace

double dynamic_pressure(double rho, double v) { return ((rho * 0.5) * v) * v; }

double lift_force(double dynamic_pressure, double area, double lift_coefficient) {
  return (dynamic_pressure * area) * lift_coefficient;
}

double drag_force(double dynamic_pressure, double area, double drag_coefficient) {
  return (dynamic_pressure * area) * drag_coefficient;
}

double lift_to_drag_ratio(double lift, double drag) { return unless_zero(lift, drag); }

double thrust_required(double weight, double ratio) { return unless_zero(weight, ratio); }

double specific_impulse(double thrust, double flow) { return unless_zero(thrust, flow * kG0); }

double tsiolkovsky_delta_v(double isp, double wet, double dry) {
  if (wet <= 0 || dry <= 0) return 0.0;
  return (isp * kG0) * std::log(wet / dry);
}

double mach_number(double speed, double sound_speed) { return unless_zero(speed, sound_speed); }

double speed_of_sound(double heat_capacity_ratio, double gas_constant, double temperature) {
  return std::sqrt((heat_capacity_ratio * gas_constant) * temperature);
}

// The root is taken first; a non-positive radius then answers 0.0 instead.
double orbital_velocity(double mu, double r) {
  const double v = std::sqrt(mu / r);
  return r <= 0 ? 0.0 : v;
}

double escape_velocity(double mu, double r) {
  const double v = std::sqrt((mu + mu) / r);
  return r <= 0 ? 0.0 : v;
}

double hohmann_delta_v(double mu, double r1, double r2) {
  if (r1 <= 0 || r2 <= 0) return 0.0;
  const double s = r1 + r2;
  const double dv1 = std::sqrt(mu / r1) * (std::sqrt((r2 + r2) / s) - 1);
  const double dv2 = std::sqrt(mu / r2) * (1 - std::sqrt((r1 + r1) / s));
  return std::fabs(dv1) + std::fabs(dv2);
}

const Module& module() {
  static const Module m{"aerospace", {
      fn("dynamic_pressure", &dynamic_pressure),
      fn("lift_force", &lift_force),
      fn("drag_force", &drag_force),
      fn("lift_to_drag_ratio", &lift_to_drag_ratio),
      fn("thrust_required", &thrust_required),
      fn("specific_impulse", &specific_impulse),
      fn("tsiolkovsky_delta_v", &tsiolkovsky_delta_v),
      fn("mach_number", &mach_number),
      fn("speed_of_sound", &speed_of_sound),
      fn("orbital_velocity", &orbital_velocity),
      fn("escape_velocity", &escape_velocity),
      fn("hohmann_delta_v", &hohmann_delta_v),
  }};
  return m;
}

}  // namespace vorn::lib::aerospace
