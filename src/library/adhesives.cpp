// Module adhesives: joint strengths, temperature rules for pot life, cure
// time and viscosity, wetting and bond area. No guards: a zero divisor or an
// undefined power ends in non_finite_result. ln, exp and cos are the C
// library's; powers are exp(e * ln x).
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::adhesives {

double lap_shear_strength(double load, double area) { return load / area; }

double peel_strength(double force, double width) { return force / width; }

double bond_line_thickness(double thickness) { return thickness; }

double coverage_rate(double dividend, double divisor) { return dividend / divisor; }

double pot_life_temperature_adjusted(double life, double temp, double ref, double factor) {
  const double e = (ref - temp) / 10;
  return life * std::exp(e * std::log(factor));
}

double cure_time_temperature(double time, double temp, double ref, double factor) {
  const double e = (temp - ref) / 10;
  return time / std::exp(e * std::log(factor));
}

double joint_efficiency(double joint, double base) { return (joint / base) * 100; }

double thermal_cycle_life(double dividend, double factor1, double factor2, double factor3) {
  return dividend / ((factor1 * factor2) * factor3);
}

double viscosity_temperature(double visc, double energy, double gas, double temp, double ref) {
  const double k = energy / gas;
  const double d = 1 / temp - 1 / ref;
  return visc * std::exp(k * d);
}

double surface_energy_contact_angle(double tension, double degrees) {
  const double s = std::cos((degrees * 3.141592653589793) / 180) + 1;
  return (s * (s * tension)) * 0.25;
}

double open_time_estimate(double base, double temp) { return (base / 100) * rt::fma(25 - temp, 0.05, 1.0); }

double bond_area_from_load(double load, double stress, double safety) { return (safety * load) / stress; }

const Module& module() {
  static const Module m{"adhesives", {
      fn("lap_shear_strength", &lap_shear_strength),
      fn("peel_strength", &peel_strength),
      fn("bond_line_thickness", &bond_line_thickness),
      fn("coverage_rate", &coverage_rate),
      fn("pot_life_temperature_adjusted", &pot_life_temperature_adjusted),
      fn("cure_time_temperature", &cure_time_temperature),
      fn("joint_efficiency", &joint_efficiency),
      fn("thermal_cycle_life", &thermal_cycle_life),
      fn("viscosity_temperature", &viscosity_temperature),
      fn("surface_energy_contact_angle", &surface_energy_contact_angle),
      fn("open_time_estimate", &open_time_estimate),
      fn("bond_area_from_load", &bond_area_from_load),
  }};
  return m;
}

}  // namespace vorn::lib::adhesives
