// Module rheology: fluid and viscoelastic calculators. A divisor, length,
// consistency or absolute temperature at or below 0 is refused (a
// consistency of 0 that only multiplies answers 0); a time
// constant of 0 answers the formula's limit (a pure spring or dashpot).
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::rheology {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

namespace {
constexpr double kGasConstant = 8.314;
}  // namespace

// Shear stress tau = F / A from a tangential force and the area it acts on. An area at or below 0
// is refused.
// Returns: the stress in Pa for N and m^2.
double shear_stress(double force, double area) {
  require_positive("area", area);
  return force / area;
}

// The shear rate v / h of a simple shear flow between plates (velocity difference over gap). A gap
// h at or below 0 is refused.
// Returns: the rate in 1/s for m/s and m.
double shear_rate(double v, double h) {
  require_positive("gap h", h);
  return v / h;
}

// The Newtonian dynamic viscosity mu = tau / shear rate. A rate at or below 0 is refused.
// Returns: the viscosity in Pa s.
double dynamic_viscosity(double tau, double rate) {
  require_positive("shear rate", rate);
  return tau / rate;
}

// The apparent viscosity of a power-law (Ostwald-de Waele) fluid, K * rate^(n - 1), with
// consistency K and flow index n (n < 1 shear-thinning). A negative k or rate is refused; K = 0
// answers 0.0 at every rate; a rate of 0 answers the formula's limit: K for n = 1, 0 for n > 1,
// and for n < 1 an infinite viscosity (non_finite_result).
// A negative flow index n is refused too.
// Returns: the apparent viscosity in Pa s.
double power_law_viscosity(double k, double rate, double n) {
  argument_checks::require_non_negative("flow index n", n);
  require_non_negative("consistency k", k);
  require_non_negative("shear rate", rate);
  if (k == 0) return 0.0;  // no consistency, no viscosity at any rate (a rate of 0 included)
  return rt::pow(rate, n - 1) * k;
}

// The yield stress of a Bingham plastic from one measured point, tau - mu_p * rate (plastic
// viscosity mu_p), clamped below at 0.
// A negative plastic viscosity mu_p is refused with the generic failure.
// Returns: max(0, tau - mu_p * rate), in the stress unit of tau.
double bingham_yield_stress(double tau, double mu_p, double rate) {
  argument_checks::require_non_negative("plastic viscosity mu_p", mu_p);
  return rt::max(0.0, rt::fma(-mu_p, rate, tau));
}

// The Reynolds number of a power-law fluid in a pipe in the simplified form rho v^(2 - n) d^n / K
// (no Metzner-Reed correction factor), density rho, velocity v, diameter d, consistency K, flow
// index n. A d or k at or below 0 is refused.
// A negative flow index n is refused too.
// Returns: the dimensionless Reynolds number.
double reynolds_number_non_newton(double rho, double v, double d, double k, double n) {
  argument_checks::require_non_negative("flow index n", n);
  require_positive("diameter d", d);
  require_positive("consistency k", k);
  const double t = rt::pow(v, 2 - n) * rho;
  const double u = rt::pow(d, n);
  return (u * t) / k;
}

// The creep compliance of a Kelvin-Voigt element, J (1 - exp(-t / lambda)), with limiting
// compliance J and retardation time lambda. A lambda of 0 is a pure spring and answers J; a
// negative lambda is refused.
// Returns: the compliance at time t, in J's unit (1/Pa).
double creep_compliance(double j, double t, double lambda) {
  require_non_negative("retardation time lambda", lambda);
  if (lambda == 0) return j;
  return j * (1 - rt::exp(-t / lambda));
}

// The relaxation modulus of a Maxwell element, G0 exp(-t / lambda), with relaxation time lambda.
// A lambda of 0 relaxes at once and answers 0.0; a negative lambda is refused.
// Returns: the modulus at time t, in G0's unit.
double stress_relaxation_modulus(double g0, double t, double lambda) {
  require_non_negative("relaxation time lambda", lambda);
  if (lambda == 0) return 0.0;
  return g0 * rt::exp(-t / lambda);
}

// The Arrhenius temperature dependence of viscosity, A exp(Ea / (R T)) with R = 8.314 J/(mol K), Ea
// in J/mol and T in kelvin. A negative prefactor or a T at or below 0 is refused.
// Returns: the viscosity, in the prefactor's unit.
double viscosity_arrhenius(double prefactor, double ea, double t) {
  require_non_negative("prefactor", prefactor);
  require_positive("temperature t", t);
  return prefactor * rt::exp(ea / (t * kGasConstant));
}

// The thixotropy index, the ratio of the viscosity at a low shear rate to that at a high one. A high
// at or below 0 is refused.
// Returns: low / high.
double thixotropy_index(double low, double high) {
  require_positive("high-shear viscosity", high);
  return low / high;
}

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
