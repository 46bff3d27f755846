// Module adhesives: joint strengths, temperature rules for pot life, cure
// time and viscosity, wetting and bond area. A zero divisor ends in
// non_finite_result; a temperature factor at or below 0 is refused. ln, exp
// and cos are the C library's; powers are exp(e * ln x).
#include <cmath>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::adhesives {

// Lap-shear strength of a bonded joint: failure load over the bonded area (N and mm^2 give MPa). A
// zero area is refused.
// Returns: the shear strength, in load per area.
double lap_shear_strength(double load, double area) { return load / area; }

// Peel strength: peel force over the bond width (N and mm give N/mm). A negative width is refused;
// a zero one has no strength (non_finite_result).
// Returns: the strength, in force per width.
double peel_strength(double force, double width) {
  argument_checks::require_non_negative("width", width);
  return force / width;
}

// Passes the bond-line thickness through unchanged (no arithmetic).
// Returns: the thickness given.
double bond_line_thickness(double thickness) { return thickness; }

// Coverage rate as one quotient, dividend / divisor (such as area covered over adhesive amount). A
// zero divisor is refused.
// Returns: dividend / divisor, in their units' ratio (such as m^2 per kg).
double coverage_rate(double dividend, double divisor) { return dividend / divisor; }

// Pot life at temperature temp from the life at the reference temperature, with the factor by which
// life changes per 10 degrees: life * factor^((ref - temp) / 10) (factor 2 halves it per 10 degrees
// warmer). A factor at or below 0 is refused.
// Returns: the adjusted pot life, in life's time unit.
double pot_life_temperature_adjusted(double life, double temp, double ref, double factor) {
  argument_checks::require_positive("factor", factor);
  const double e = (ref - temp) / 10;
  return life * std::exp(e * std::log(factor));
}

// Cure time at temperature temp from the time at the reference temperature, with the rate factor
// per 10 degrees: time / factor^((temp - ref) / 10). A factor at or below 0 is refused.
// Returns: the adjusted cure time, in time's unit.
double cure_time_temperature(double time, double temp, double ref, double factor) {
  argument_checks::require_positive("factor", factor);
  const double e = (temp - ref) / 10;
  return time / std::exp(e * std::log(factor));
}

// Joint efficiency: joint strength over base-material strength, as a percentage. A zero base is
// refused.
// Returns: the efficiency in percent.
double joint_efficiency(double joint, double base) { return (joint / base) * 100; }

// Thermal cycle life as dividend / (factor1 factor2 factor3), such as a base life over three
// derating factors. Any zero factor is refused.
// Returns: the quotient (cycles, in the dividend's unit).
double thermal_cycle_life(double dividend, double factor1, double factor2, double factor3) {
  return dividend / ((factor1 * factor2) * factor3);
}

// Arrhenius viscosity at temperature temp from the viscosity at the reference: visc e^((E / R)
// (1/temp - 1/ref)), activation energy E and gas constant R in matching units (J/mol and J/(mol
// K)), temperatures absolute (K). A zero temperature or gas constant is refused.
// Returns: the viscosity, in visc's unit.
double viscosity_temperature(double visc, double energy, double gas, double temp, double ref) {
  const double k = energy / gas;
  const double d = 1 / temp - 1 / ref;
  return visc * std::exp(k * d);
}

// Solid surface energy from the liquid's surface tension and the contact angle (degrees) by the
// Girifalco-Good relation with interaction parameter 1: tension (1 + cos theta)^2 / 4.
// Returns: the surface energy, in the tension's unit (mN/m).
double surface_energy_contact_angle(double tension, double degrees) {
  const double s = std::cos((degrees * 3.141592653589793) / 180) + 1;
  return (s * (s * tension)) * 0.25;
}

// Open time at temperature temp (degrees C) from a base value given in percent of the rated time:
// (base / 100) (1 + 0.05 (25 - temp)); not clamped, so above 45 C it turns negative.
// Returns: the estimated open time, in the rated time's unit.
double open_time_estimate(double base, double temp) { return (base / 100) * rt::fma(25 - temp, 0.05, 1.0); }

// Bond area needed to carry a load at the allowed shear stress with a safety factor: safety * load
// / stress. A zero stress is refused.
// Returns: the required area (N and MPa give mm^2).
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
