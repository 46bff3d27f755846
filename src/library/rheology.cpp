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

// Shear stress tau = F / A from a tangential force and the area it acts on. area <= 0 answers 0.0.
// Returns: the stress in Pa for N and m^2, or 0.0.
double shear_stress(double force, double area) { return quotient_if_positive(force, area, 0.0); }

// The shear rate v / h of a simple shear flow between plates (velocity difference over gap). h <= 0
// answers 0.0.
// Returns: the rate in 1/s for m/s and m, or 0.0.
double shear_rate(double v, double h) { return quotient_if_positive(v, h, 0.0); }

// The Newtonian dynamic viscosity mu = tau / shear rate. rate <= 0 answers 0.0.
// Returns: the viscosity in Pa s, or 0.0.
double dynamic_viscosity(double tau, double rate) { return quotient_if_positive(tau, rate, 0.0); }

// The apparent viscosity of a power-law (Ostwald-de Waele) fluid, K * rate^(n - 1), with
// consistency K and flow index n (n < 1 shear-thinning). k <= 0 or rate <= 0 answers 0.0.
// Returns: the apparent viscosity in Pa s, or 0.0.
double power_law_viscosity(double k, double rate, double n) {
  if (k <= 0 || rate <= 0) return 0.0;
  return rt::pow(rate, n - 1) * k;
}

// The yield stress of a Bingham plastic from one measured point, tau - mu_p * rate (plastic
// viscosity mu_p), clamped below at 0.
// Returns: max(0, tau - mu_p * rate), in the stress unit of tau.
double bingham_yield_stress(double tau, double mu_p, double rate) {
  return rt::max(0.0, rt::fma(-mu_p, rate, tau));
}

// The Reynolds number of a power-law fluid in a pipe in the simplified form rho v^(2 - n) d^n / K
// (no Metzner-Reed correction factor), density rho, velocity v, diameter d, consistency K, flow
// index n. d <= 0 or k <= 0 answers 0.0.
// Returns: the dimensionless Reynolds number, or 0.0.
double reynolds_number_non_newton(double rho, double v, double d, double k, double n) {
  if (d <= 0 || k <= 0) return 0.0;
  const double t = rt::pow(v, 2 - n) * rho;
  const double u = rt::pow(d, n);
  return (u * t) / k;
}

// The creep compliance of a Kelvin-Voigt element, J (1 - exp(-t / lambda)), with limiting
// compliance J and retardation time lambda. lambda <= 0 answers J.
// Returns: the compliance at time t, in J's unit (1/Pa).
double creep_compliance(double j, double t, double lambda) {
  if (lambda <= 0) return j;
  return j * (1 - rt::exp(-t / lambda));
}

// The relaxation modulus of a Maxwell element, G0 exp(-t / lambda), with relaxation time lambda.
// lambda <= 0 answers 0.0.
// Returns: the modulus at time t, in G0's unit.
double stress_relaxation_modulus(double g0, double t, double lambda) {
  if (lambda <= 0) return 0.0;
  return g0 * rt::exp(-t / lambda);
}

// The Arrhenius temperature dependence of viscosity, A exp(Ea / (R T)) with R = 8.314 J/(mol K), Ea
// in J/mol and T in kelvin. A negative prefactor or T <= 0 answers 0.0.
// Returns: the viscosity, in the prefactor's unit.
double viscosity_arrhenius(double prefactor, double ea, double t) {
  if (prefactor < 0 || t <= 0) return 0.0;
  return prefactor * rt::exp(ea / (t * kGasConstant));
}

// The thixotropy index, the ratio of the viscosity at a low shear rate to that at a high one. high
// <= 0 answers 0.0.
// Returns: low / high, or 0.0.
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
