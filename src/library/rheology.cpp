// Module rheology: fluid and viscoelastic calculators. Guards answer 0 for a
// non-positive divisor, length or time constant (creep answers J).
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::rheology {

using formula::quotient_if_positive;

namespace {
constexpr double kGasConstant = 8.314;
}

double shear_stress(double force, double area) { return quotient_if_positive(force, area, 0.0); }

double shear_rate(double v, double h) { return quotient_if_positive(v, h, 0.0); }

double dynamic_viscosity(double tau, double rate) { return quotient_if_positive(tau, rate, 0.0); }

double power_law_viscosity(double k, double rate, double n) {
  if (k <= 0 || rate <= 0) return 0.0;
  return rt::pow(rate, n - 1) * k;
}

double bingham_yield_stress(double tau, double mu_p, double rate) {
  return rt::max(0.0, rt::fma(-mu_p, rate, tau));
}

double reynolds_number_non_newton(double rho, double v, double d, double k, double n) {
  if (d <= 0 || k <= 0) return 0.0;
  const double t = rt::pow(v, 2 - n) * rho;
  const double u = rt::pow(d, n);
  return (u * t) / k;
}

double creep_compliance(double j, double t, double lambda) {
  if (lambda <= 0) return j;
  return j * (1 - rt::exp(-t / lambda));
}

double stress_relaxation_modulus(double g0, double t, double lambda) {
  if (lambda <= 0) return 0.0;
  return g0 * rt::exp(-t / lambda);
}

double viscosity_arrhenius(double prefactor, double ea, double t) {
  if (prefactor < 0 || t <= 0) return 0.0;
  return prefactor * rt::exp(ea / (t * kGasConstant));
}

double thixotropy_index(double low, double high) { return quotient_if_positive(low, high, 0.0); }

const Module& module() {
  static const Module m{"rheology", {
      fn("shear_stress", &shear_stress),
      fn("shear_rate", &shear_rate),
      fn("dynamic_viscosity", &dynamic_viscosity),
      fn("power_law_viscosity", &power_law_viscosity),
      fn("bingham_yield_stress", &bingham_yield_stress),
      fn("reynolds_number_non_newton", &reynolds_number_non_newton),
      fn("creep_compliance", &creep_compliance),
      fn("stress_relaxation_modulus", &stress_relaxation_modulus),
      fn("viscosity_arrhenius", &viscosity_arrhenius),
      fn("thixotropy_index", &thixotropy_index),
  }};
  return m;
}

}  // namespace vorn::lib::rheology
