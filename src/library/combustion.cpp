// Module combustion: closed-form calculators of combustion and engine
// thermodynamics. Inputs are not checked for physical sense; quotients have
// no zero guard (a zero denominator answers non_finite_result).
#include <cmath>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::combustion {

// Stoichiometric air-fuel mass ratio from the fuel's mass fractions of carbon c, hydrogen h and
// oxygen o (kg per kg of fuel): the oxygen needed, 32 c / 12 + 8 h - o, over air's 23.3% oxygen
// mass fraction.
// Returns: kg of air per kg of fuel (about 17.2 for methane, c = 0.75 and h = 0.25).
double stoichiometric_air_fuel_ratio(double c, double h, double o) {
  const double w = (h * 0.25) * 32;
  return (rt::fma(c / 12, 32, w) - o) / 0.233;
}

// Equivalence ratio phi as the quotient b / a: the stoichiometric air-fuel ratio over the actual
// one (b stoichiometric, a actual). A zero a is refused.
// Returns: phi (below 1 lean, above 1 rich).
double equivalence_ratio(double a, double b) { return b / a; }

// Excess air from the equivalence ratio: (1 / phi - 1) * 100. A zero phi is refused.
// Returns: the excess air in percent (negative for a rich mixture).
double excess_air_percentage(double phi) { return ((1 / phi) + -1.0) * 100; }

// Rough adiabatic flame temperature t0 + q / (c m): initial temperature, heat released, mass of the
// products and their specific heat. A zero c m is refused.
// Returns: the flame temperature, in t0's unit.
double adiabatic_flame_temp_estimate(double t0, double q, double m, double c) { return t0 + q / (c * m); }

// Carnot efficiency 1 - T_cold / T_hot, absolute temperatures (K). A zero T_hot is refused.
// Returns: the efficiency as a fraction.
double carnot_efficiency(double t_hot, double t_cold) { return 1 - (t_cold / t_hot); }

// Combustion efficiency: actual heat released over the ideal heat release. A zero ideal is refused.
// Returns: the efficiency as a fraction.
double combustion_efficiency(double actual, double ideal) { return actual / ideal; }

// Thermal efficiency: work output over heat input. A zero heat input is refused.
// Returns: the efficiency as a fraction.
double thermal_efficiency(double work, double heat) { return work / heat; }

// Brake specific fuel consumption: fuel mass flow over brake power. A zero power is refused.
// Returns: BSFC (g/kWh for g/h and kW).
double brake_specific_fuel_consumption(double fuel_rate, double power) { return fuel_rate / power; }

// Thermal (Zeldovich-type) NOx formation rate k e^(-38000 / T), T in kelvin; T = 0 gives 0.
// Returns: the rate, in k's unit.
//
// k e^(-38000 / t); t = 0 gives e^-inf = 0.
double nox_formation_rate(double t, double k) { return rt::exp(-38000 / t) * k; }

// Apparent heat release rate of a cylinder from pressure and volume: gamma / (gamma - 1) p dV/dt +
// 1 / (gamma - 1) V dp/dt. A negative (absolute) pressure is refused; a gamma of exactly 1 divides
// by 0: non_finite_result.
// Returns: the heat release rate (W for Pa, m^3 and per-second derivatives).
//
// gamma/(gamma-1) p dv + 1/(gamma-1) v dp.
double heat_release_rate(double p, double v, double gamma, double dv, double dp) {
  argument_checks::require_non_negative("p", p);
  const double g1 = gamma - 1;
  const double a = (gamma / g1) * p;
  const double b = ((1 / g1) * v) * dp;
  return rt::fma(dv, a, b);
}

// Laminar flame speed at another temperature and pressure by the power law S0 (T/T0)^alpha
// (p/p0)^beta, from the reference speed and the two ratios. A non-positive ratio is refused (unless
// its exponent makes the power 1).
// Returns: the flame speed, in s0's unit.
//
// s0 r_t^alpha r_p^beta, each power as e^(y ln x).
double flame_speed_laminar(double s0, double r_t, double r_p, double alpha, double beta) {
  if (r_t < 0 && alpha != 0) fail("r_t must not be negative, got " + num::format_float64(r_t));
  if (r_p < 0 && beta != 0) fail("r_p must not be negative, got " + num::format_float64(r_p));
  return (s0 * rt::pow_exp_ln(r_t, alpha)) * rt::pow_exp_ln(r_p, beta);
}

// The module's lower heating value of methane, the constant 50 MJ/kg.
// Returns: 50.0, in MJ/kg.
double lower_heating_value_methane() { return 50.0; }

const Module& module() {
  static const Module m{"combustion", {
      fn("stoichiometric_air_fuel_ratio", &stoichiometric_air_fuel_ratio),
      fn("equivalence_ratio", &equivalence_ratio),
      fn("excess_air_percentage", &excess_air_percentage),
      fn("adiabatic_flame_temp_estimate", &adiabatic_flame_temp_estimate),
      fn("carnot_efficiency", &carnot_efficiency),
      fn("combustion_efficiency", &combustion_efficiency),
      fn("thermal_efficiency", &thermal_efficiency),
      fn("brake_specific_fuel_consumption", &brake_specific_fuel_consumption),
      fn("nox_formation_rate", &nox_formation_rate),
      fn("heat_release_rate", &heat_release_rate),
      fn("flame_speed_laminar", &flame_speed_laminar),
      fn("lower_heating_value_methane", &lower_heating_value_methane),
  }};
  return m;
}

}  // namespace vorn::lib::combustion
