// Module thermodynamics: closed-form quantities of classical thermodynamics.
// Guarded divisions answer 0.0 for a divisor of magnitude below 1e-30; the
// exponential and the power are the runtime's (core/rtmath.h).
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::thermodynamics {

using formula::tiny_divisor;

namespace {
constexpr double kGas = 8.314;
constexpr double kSigma = 5.67e-08;
}  // namespace

double ideal_gas_pressure(double n, double t, double v) {
  if (tiny_divisor(v)) return 0.0;
  return (n * kGas * t) / v;
}

double ideal_gas_volume(double n, double t, double p) {
  if (tiny_divisor(p)) return 0.0;
  return (n * kGas * t) / p;
}

double carnot_efficiency(double t_hot, double t_cold) {
  if (tiny_divisor(t_hot)) return 0.0;
  return 1 - t_cold / t_hot;
}

double entropy_change(double q, double t) { return formula::quotient_unless_tiny(q, t, 0.0); }

double heat_capacity(double a, double b, double c) { return a * b * c; }

double adiabatic_process(double x1, double v1, double v2, double k) {
  if (tiny_divisor(v2)) return 0.0;
  return rt::pow(v1 / v2, k) * x1;
}

double work_isothermal(double n, double t, double v1, double v2) {
  if (tiny_divisor(v1)) return 0.0;
  const double ratio = v2 / v1;
  if (ratio <= 0) return 0.0;
  return n * kGas * t * rt::ln(ratio);
}

// The area defaults to 1, and (1 * sigma) * e is e * sigma exactly.
double stefan_boltzmann(double t, double e, double area) { return area * kSigma * e * rt::pow(t, 4); }

double thermal_conductivity_flux(double k, double area, double dt, double d) {
  if (tiny_divisor(d)) return 0.0;
  return ((-k) * area * dt) / d;
}

double gibbs_free_energy(double dh, double t, double ds) { return rt::fma(-t, ds, dh); }

double clausius_clapeyron(double p1, double t1, double t2, double dh) {
  if (tiny_divisor(t1) || tiny_divisor(t2)) return 0.0;
  const double x = (dh / -kGas) * (1 / t2 - 1 / t1);
  return p1 * rt::exp(x);
}

const Module& module() {
  static const Module m{"thermodynamics", {
      fn("ideal_gas_pressure", &ideal_gas_pressure),
      fn("ideal_gas_volume", &ideal_gas_volume),
      fn("carnot_efficiency", &carnot_efficiency),
      fn("entropy_change", &entropy_change),
      fn("heat_capacity", &heat_capacity),
      fn("adiabatic_process", &adiabatic_process),
      fn("work_isothermal", &work_isothermal),
      fn("stefan_boltzmann", &stefan_boltzmann, 1.0),
      fn("thermal_conductivity_flux", &thermal_conductivity_flux),
      fn("gibbs_free_energy", &gibbs_free_energy),
      fn("clausius_clapeyron", &clausius_clapeyron),
  }};
  return m;
}

}  // namespace vorn::lib::thermodynamics
