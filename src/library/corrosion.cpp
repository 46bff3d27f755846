// corrosion: corrosion-engineering formulas. Nothing is guarded: a zero
// divisor or the logarithm of a non-positive number gives a non-finite
// result. ln and log10 (ln x / ln 10, both the runtime's) as in rtmath.
#include <cmath>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::corrosion {

// Weight-loss corrosion rate in mils per year: 534 * weight_loss / (density * area * hours), with
// weight loss in mg, density in g/cm^3, exposed area in in^2 and exposure time in hours. Nothing is
// guarded: a zero divisor fails the call as non-finite.
// Returns: the corrosion rate in mils per year.
double corrosion_rate_mpy(double weight_loss, double density, double area, double hours) {
  return (weight_loss * 534.0) / ((density * area) * hours);
}
// Weight-loss corrosion rate in mm per year: 87600 * weight_loss / (density * area * hours), with
// weight loss in g, density in g/cm^3, area in cm^2 and time in hours. A zero divisor fails the
// call as non-finite.
// Returns: the corrosion rate in mm per year.
double corrosion_rate_mmpy(double weight_loss, double density, double area, double hours) {
  return (weight_loss * 87600.0) / ((density * area) * hours);
}

// Pit growth rate: depth / time. A zero time fails the call as non-finite.
// Returns: the pitting rate, in depth units per time unit.
double pitting_rate(double depth, double time) { return depth / time; }
// Pitting factor: the deepest pit depth over the average penetration. A zero average fails the call
// as non-finite.
// Returns: the dimensionless ratio.
double pitting_factor(double pit, double average) { return pit / average; }
// Driving voltage of a galvanic couple: |e1 - e2| of the two metals' potentials.
// Returns: the absolute potential difference, in the potentials' unit (V).
double galvanic_potential_difference(double e1, double e2) { return std::fabs(e1 - e2); }

// Nernst electrode potential E0 - (R T / (n F)) ln Q with R = 8.314 and F = 96485: standard
// potential in V, n electrons, reaction quotient Q and temperature in K; the runtime logarithm. A
// negative n is refused; a Q at or below 0 or n = 0 fails the call as non-finite.
// Returns: the electrode potential in V.
double nernst_potential(double e0, double n, double q, double t) {
  argument_checks::require_non_negative("n", n);
  const double c = (t * -8.314) / (n * 96485.0);
  return rt::fma(c, rt::ln(q), e0);
}

// Current density: current / area. A zero area fails the call as non-finite.
// Returns: the current per unit area (e.g. A/cm^2).
double passivation_current_density(double current, double area) { return current / area; }

// Tafel equation a + b * log10(i), with the Tafel constant a, the slope b per decade and the
// current density i. An i at or below 0 fails the call as non-finite.
// Returns: the overpotential, in the units of a and b (V).
double tafel_overpotential(double a, double b, double i) { return rt::fma(b, rt::log10(i), a); }

// Metal lost over a time at a constant corrosion rate: rate * time.
// Returns: the metal loss, in the rate's length unit (e.g. mm for mm per year times years).
double metal_loss_from_rate(double rate, double time) { return rate * time; }
// Wall left after corrosion: initial - loss, not clamped at 0.
// Returns: the remaining thickness, in the inputs' unit.
double remaining_wall_thickness(double initial, double loss) { return initial - loss; }
// Current a cathodic protection system must supply: the protection current density times the
// surface area.
// Returns: the protection current (e.g. A for A/m^2 times m^2).
double cathodic_protection_current(double density, double area) { return density * area; }
// Service life from a corrosion allowance and rate: allowance / rate. A zero rate fails the call as
// non-finite.
// Returns: the service life, in the rate's time unit (e.g. years).
double service_life_estimate(double allowance, double rate) { return allowance / rate; }

const Module& module() {
  static const Module m{"corrosion", {
      fn("corrosion_rate_mpy", &corrosion_rate_mpy),
      fn("corrosion_rate_mmpy", &corrosion_rate_mmpy),
      fn("pitting_rate", &pitting_rate),
      fn("pitting_factor", &pitting_factor),
      fn("galvanic_potential_difference", &galvanic_potential_difference),
      fn("nernst_potential", &nernst_potential),
      fn("passivation_current_density", &passivation_current_density),
      fn("tafel_overpotential", &tafel_overpotential),
      fn("metal_loss_from_rate", &metal_loss_from_rate),
      fn("remaining_wall_thickness", &remaining_wall_thickness),
      fn("cathodic_protection_current", &cathodic_protection_current),
      fn("service_life_estimate", &service_life_estimate),
  }};
  return m;
}

}  // namespace vorn::lib::corrosion
