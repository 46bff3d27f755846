// Module combustion: closed-form calculators of combustion and engine
// thermodynamics. Inputs are not checked for physical sense; quotients have
// no zero guard (a zero denominator answers non_finite_result).
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::combustion {

double stoichiometric_air_fuel_ratio(double c, double h, double o) {
  const double w = (h * 0.25) * 32;
  return (rt::fma(c / 12, 32, w) - o) / 0.233;
}

double equivalence_ratio(double a, double b) { return b / a; }

double excess_air_percentage(double phi) { return ((1 / phi) + -1.0) * 100; }

double adiabatic_flame_temp_estimate(double t0, double q, double m, double c) { return t0 + q / (c * m); }

double carnot_efficiency(double t_hot, double t_cold) { return 1 - (t_cold / t_hot); }

double combustion_efficiency(double actual, double ideal) { return actual / ideal; }

double thermal_efficiency(double work, double heat) { return work / heat; }

double brake_specific_fuel_consumption(double fuel_rate, double power) { return fuel_rate / power; }

// k e^(-38000 / t); t = 0 gives e^-inf = 0.
double nox_formation_rate(double t, double k) { return rt::exp(-38000 / t) * k; }

// gamma/(gamma-1) p dv + 1/(gamma-1) v dp; 0 when gamma is 1.
double heat_release_rate(double p, double v, double gamma, double dv, double dp) {
  const double g1 = gamma - 1;
  if (g1 == 0) return 0.0;
  const double a = (gamma / g1) * p;
  const double b = ((1 / g1) * v) * dp;
  return rt::fma(dv, a, b);
}

// s0 r_t^alpha r_p^beta, each power as e^(y ln x).
double flame_speed_laminar(double s0, double r_t, double r_p, double alpha, double beta) {
  return (s0 * rt::pow_exp_ln(r_t, alpha)) * rt::pow_exp_ln(r_p, beta);
}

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
