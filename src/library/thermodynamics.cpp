// Module thermodynamics: closed-form quantities of classical thermodynamics.
// A divisor of 0 is refused (any other gives its quotient, however small);
// the exponential, the logarithm and the power are the runtime's
// (core/rtmath.h).
#include <cfloat>
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::thermodynamics {

using argument_checks::require_non_negative;
using argument_checks::require_nonzero;

namespace {
constexpr double kGas = 8.314;
constexpr double kSigma = 5.67e-08;

// ln(a / b) for a and b of one sign: from the quotient where it is a normal number, else (it
// overflowed or underflowed) as ln |a| - ln |b|, which is then far from cancelling.
double ln_ratio(double a, double b) {
  const double r = a / b;
  if (r >= DBL_MIN && r <= DBL_MAX) return rt::ln(r);
  return rt::ln(std::fabs(a)) - rt::ln(std::fabs(b));
}
}  // namespace

// Ideal-gas pressure P = nRT / V, with R = 8.314 J/(mol K): moles, temperature in kelvin and volume
// in m^3 give Pa. A negative amount n and a volume of 0 are refused.
// Returns: the pressure, in Pa for SI inputs.
double ideal_gas_pressure(double n, double t, double v) {
  require_non_negative("n", n);
  require_nonzero("volume v", v);
  return (n * kGas * t) / v;
}

// Ideal-gas volume V = nRT / P, with R = 8.314 J/(mol K): moles, temperature in kelvin and pressure
// in Pa give m^3. A negative amount n and a pressure of 0 are refused.
// Returns: the volume, in m^3 for SI inputs.
double ideal_gas_volume(double n, double t, double p) {
  require_non_negative("n", n);
  require_nonzero("pressure p", p);
  return (n * kGas * t) / p;
}

// Carnot efficiency of a heat engine between two reservoirs: 1 - T_cold / T_hot, temperatures in
// kelvin. A T_hot of 0 is refused.
// Returns: the efficiency as a fraction (0 to 1 for 0 <= T_cold <= T_hot).
double carnot_efficiency(double t_hot, double t_cold) {
  require_nonzero("t_hot", t_hot);
  return 1 - t_cold / t_hot;
}

// Entropy change of reversible heat transfer at constant temperature: dS = Q / T (J and K give
// J/K). A T of 0 is refused.
// Returns: the entropy change, in J/K for SI inputs.
double entropy_change(double q, double t) {
  require_nonzero("temperature t", t);
  return q / t;
}

// Heat absorbed through a heat capacity: Q = a * b * c, typically mass times specific heat times
// temperature change (kg, J/(kg K) and K give J).
// Returns: the heat, in the unit the product gives (J for SI inputs).
double heat_capacity(double a, double b, double c) { return a * b * c; }

// State change along a reversible adiabat: X2 = X1 * (V1 / V2)^k, e.g. the pressure after
// compressing from V1 to V2 with k the heat-capacity ratio gamma (or the temperature with k = gamma
// - 1). A V2 of 0 is refused; a positive V1 / V2 past the Float64 range is taken as exp(k ln(V1 /
// V2)).
// Returns: the new value of the quantity X, in the unit of X1.
double adiabatic_process(double x1, double v1, double v2, double k) {
  require_nonzero("v2", v2);
  const double r = v1 / v2;
  if (v1 != 0 && (v1 > 0) == (v2 > 0) && !(r >= DBL_MIN && r <= DBL_MAX)) {
    return rt::exp(k * ln_ratio(v1, v2)) * x1;
  }
  return rt::pow(r, k) * x1;
}

// Work done by an ideal gas expanding isothermally: W = nRT ln(V2 / V1), with R = 8.314 J/(mol K)
// and T in kelvin. A negative amount n, a V1 of 0, or a negative ratio V2 / V1, is refused; a V2
// of 0 (compression to no volume) takes infinite work (non_finite_result). A ratio past the Float64
// range is taken as ln V2 - ln V1.
// Returns: the work, in J (positive for expansion).
double work_isothermal(double n, double t, double v1, double v2) {
  require_non_negative("n", n);
  require_nonzero("v1", v1);
  const double ratio = v2 / v1;
  if (ratio < 0) fail("volume ratio v2 / v1 must not be negative, got " + num::format_float64(ratio));
  return n * kGas * t * (v2 == 0 ? rt::ln(ratio) : ln_ratio(v2, v1));
}

// Power radiated by a grey body: P = A * sigma * e * T^4, with sigma = 5.67e-8 W/(m^2 K^4),
// emissivity e, temperature T in kelvin and area A in m^2 (default 1, giving the flux per m^2).
// Returns: the radiated power, in W (W/m^2 with the default area).
//
// The area defaults to 1, and (1 * sigma) * e is e * sigma exactly.
double stefan_boltzmann(double t, double e, double area) { return area * kSigma * e * rt::pow(t, 4); }

// Conductive heat flow by Fourier's law: q = -k A dT / d, from the conductivity k (W/(m K)), the
// area A (m^2), the temperature difference dT (K) across a thickness d (m); the sign follows the
// gradient. A d of 0 is refused.
// Returns: the heat flow, in W for SI inputs.
double thermal_conductivity_flux(double k, double area, double dt, double d) {
  require_nonzero("thickness d", d);
  return ((-k) * area * dt) / d;
}

// Gibbs free energy change: dG = dH - T dS (one fused multiply-add), from the enthalpy change, the
// temperature in kelvin and the entropy change (e.g. J/mol and J/(mol K)).
// Returns: dG, in the unit of dH (negative means spontaneous).
double gibbs_free_energy(double dh, double t, double ds) { return rt::fma(-t, ds, dh); }

// Vapour pressure at T2 from a known pressure P1 at T1 by the Clausius-Clapeyron relation: P2 = P1
// exp(-(dH / R)(1 / T2 - 1 / T1)), with R = 8.314 J/(mol K), temperatures in kelvin and the
// enthalpy of vaporisation dH in J/mol. A T1 or T2 of 0 is refused.
// Returns: the vapour pressure at T2, in the unit of P1.
double clausius_clapeyron(double p1, double t1, double t2, double dh) {
  require_nonzero("t1", t1);
  require_nonzero("t2", t2);
  // Equal temperatures differ by 0, also where their reciprocals overflow.
  const double x = (dh / -kGas) * (t1 == t2 ? 0.0 : 1 / t2 - 1 / t1);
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
