// Module electrochemistry: cell potential, electrolysis, battery and kinetic
// quantities on R = 8.314 J/(mol K) and F = 96485 C/mol. Formulas run in the
// written order with std::fma at the fused step; ln and pow are the
// runtime's. A failed guard answers its fallback whatever the formula gives;
// the Nernst potential refuses what it has no value for, and every formula
// refuses an electron count it divides by that is not above 0 (a negative one
// where it multiplies).
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::electrochemistry {
namespace {
constexpr double kFaraday = 96485.0;
constexpr double kGas = 8.314;

// An electron count that divides: there is no value for one at or below 0.
void require_electrons(double n) {
  if (n <= 0) fail("electron count n must be positive, got " + num::format_float64(n));
}
}

// Nernst cell potential E0 - (R T / (n F)) ln Q with R = 8.314 J/(mol K) and F = 96485 C/mol
// (runtime logarithm); E0 in V, T in K. An electron count, temperature or reaction quotient at or
// below 0 is refused (the generic failure): there is no potential to answer, and E0 would pass for
// one.
// Returns: the cell potential in V.
double nernst_cell_potential(double e0, double n, double t, double q) {
  require_electrons(n);
  if (t <= 0) fail("temperature t must be positive (K), got " + num::format_float64(t));
  if (q <= 0) fail("reaction quotient q must be positive, got " + num::format_float64(q));
  const double k = (t * -kGas) / (n * kFaraday);
  return rt::fma(k, rt::ln(q), e0);
}

// Faraday's law of electrolysis m = I t M / (n F): current in A, time in s, molar mass in g/mol, n
// electrons. An n at or below 0 is refused.
// Returns: the deposited mass in g.
double faraday_mass_deposited(double current, double time, double molar_mass, double n) {
  require_electrons(n);
  return ((time * current) * molar_mass) / (n * kFaraday);
}

// Capacity delivered at a constant current: current * duration.
// Returns: the capacity, e.g. Ah for A and hours.
double battery_capacity(double current, double duration) { return current * duration; }

// Gravimetric energy density capacity * voltage / mass. A mass at or below 0 answers 0.0.
// Returns: the energy per mass, e.g. Wh/kg for Ah, V and kg.
double energy_density(double capacity, double voltage, double mass) {
  return mass <= 0 ? 0.0 : (voltage * capacity) / mass;
}

// Corrosion rate from the corrosion current density: 128800 * M i / (n rho F), with molar mass M, n
// electrons and density rho. An n at or below 0 is refused; rho at or below 0 answers 0.0.
// Returns: the penetration rate (the 128800 sets the length and time units).
double corrosion_rate(double i, double molar_mass, double n, double rho) {
  require_electrons(n);
  if (n <= 0 || rho <= 0) return 0.0;
  return ((molar_mass * i) / (n * (rho * kFaraday))) * 128800.0;
}

// Tafel slope 2.303 R T / (alpha n F) from the transfer coefficient, electrons transferred and
// temperature in K. An n at or below 0 is refused; alpha or t at or below 0 answers 0.0.
// Returns: the slope in V per decade.
//
// 2.303 R is written as one literal.
double tafel_slope(double alpha, double n, double t) {
  require_electrons(n);
  if (alpha <= 0 || n <= 0 || t <= 0) return 0.0;
  return (t * 19.147142) / ((alpha * n) * kFaraday);
}

// Exchange current density F k0 c1^alpha c2^(1 - alpha) from the rate constant, the two
// concentrations and the transfer coefficient (runtime power). k0, c1 or c2 at or below 0 answers
// 0.0.
// Returns: the exchange current density i0.
double exchange_current_density(double k0, double c1, double c2, double alpha) {
  if (k0 <= 0 || c1 <= 0 || c2 <= 0) return 0.0;
  return rt::pow(c2, 1.0 - alpha) * (rt::pow(c1, alpha) * (k0 * kFaraday));
}

// Charge-transfer resistance R T / (n F i0) from the exchange current density, electrons
// transferred and temperature in K. An n at or below 0 is refused; i0 or t at or below 0 answers
// 0.0.
// Returns: R_ct, in ohm times the area unit of i0 (ohm cm^2 for A/cm^2).
double charge_transfer_resistance(double i0, double n, double t) {
  require_electrons(n);
  if (i0 <= 0 || n <= 0 || t <= 0) return 0.0;
  return (t * kGas) / (i0 * (n * kFaraday));
}

// Diffusion-limited current density n F D c / delta, with diffusivity, bulk concentration and
// diffusion-layer thickness in consistent units. A negative n is refused; a delta at or below 0
// answers 0.0.
// Returns: the limiting current density (A/m^2 for SI inputs).
double diffusion_limiting_current(double n, double diffusivity, double concentration, double delta) {
  argument_checks::require_non_negative("electron count n", n);
  return delta <= 0 ? 0.0 : (((n * kFaraday) * diffusivity) * concentration) / delta;
}

// Coulombic efficiency: discharge charge over charge input, as a fraction. A charge at or below 0
// answers 0.0.
// Returns: the efficiency (1 = no loss).
double coulombic_efficiency(double discharge, double charge) { return charge <= 0 ? 0.0 : discharge / charge; }

const Module& module() {
  static const Module m{"electrochemistry", {
      fn("nernst_cell_potential", &nernst_cell_potential),
      fn("faraday_mass_deposited", &faraday_mass_deposited),
      fn("battery_capacity", &battery_capacity),
      fn("energy_density", &energy_density),
      fn("corrosion_rate", &corrosion_rate),
      fn("tafel_slope", &tafel_slope),
      fn("exchange_current_density", &exchange_current_density),
      fn("charge_transfer_resistance", &charge_transfer_resistance),
      fn("diffusion_limiting_current", &diffusion_limiting_current),
      fn("coulombic_efficiency", &coulombic_efficiency),
  }};
  return m;
}

}  // namespace vorn::lib::electrochemistry
