// Module semiconductors: device-physics calculators. Every constant and
// material parameter comes in as an argument; nothing converts units.
#include <cmath>
#include <limits>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"

namespace vorn::lib::semiconductors {

// The intrinsic carrier concentration n exp(-Eg / (2 k T)), n the temperature-dependent prefactor
// (for example sqrt(Nc Nv)), Eg the band gap and k Boltzmann's constant in matching units (eV and
// eV/K, or J and J/K). A negative prefactor n is refused.
// Returns: n_i, in the unit of the prefactor (for example cm^-3).
double intrinsic_carrier_concentration(double n, double eg, double k, double t) {
  argument_checks::require_non_negative("n", n);
  const double d = (k + k) * t;
  return rt::exp(-eg / d) * n;
}

// The carrier drift velocity mu E from the mobility and the electric field.
// Returns: the velocity (cm/s for cm^2/(V s) and V/cm).
double drift_velocity(double mu, double field) { return field * mu; }

// The resistivity 1 / (q n mu) of a semiconductor with one carrier type. A negative carrier
// concentration n is refused; a zero product fails with non_finite_result.
// Returns: the resistivity (ohm cm for C, cm^-3, cm^2/(V s)).
double resistivity(double q, double n, double mu) {
  argument_checks::require_non_negative("n", n);
  return 1 / ((n * q) * mu);
}

// The conductivity q n mu of a semiconductor with one carrier type. A negative carrier
// concentration n is refused.
// Returns: the conductivity (S/cm for C, cm^-3, cm^2/(V s)).
double conductivity(double q, double n, double mu) {
  argument_checks::require_non_negative("n", n);
  return (n * q) * mu;
}

// The depletion width of an abrupt pn junction, sqrt(2 eps V (Na + Nd) / (q Na Nd)), V the built-in
// plus reverse voltage. A zero denominator or a negative quotient fails with non_finite_result.
// Returns: the width, in the length unit of the inputs (cm for F/cm and cm^-3).
double depletion_width(double eps, double v, double na, double nd, double q) {
  const double num = ((eps + eps) * v) * (na + nd);
  const double den = nd * (na * q);
  return std::sqrt(num / den);
}

// The built-in potential of a pn junction, V_T ln(Na Nd / ni^2).
// Returns: the potential in volts for V_T in volts.
double built_in_potential(double vt, double na, double nd, double ni) {
  const double r = (na * nd) / (ni * ni);
  return vt * rt::ln(r);
}

// The thermal voltage k T / q. q = 0 fails with non_finite_result.
// Returns: V_T in volts for k in J/K, T in K and q in C.
double thermal_voltage(double k, double t, double q) { return (t * k) / q; }

// The Shockley diode equation I_s (exp(V / (n V_T)) - 1), ideality factor n, which must be
// positive (it is refused otherwise).
// Returns: the diode current, in the unit of I_s.
double diode_current(double is, double v, double n, double vt) {
  argument_checks::require_positive("ideality factor n", n);
  const double x = v / (vt * n);
  return (rt::exp(x) - 1) * is;
}

// The square-law saturation drain current of a MOSFET, (k / 2) (Vgs - Vth)^2; there is no cut-off
// below threshold (the square stays positive).
// Returns: the drain current, in the unit of k times V^2 (A for A/V^2).
//
// No cut-off below threshold: the square stays positive.
double mosfet_saturation_current(double k, double vgs, double vth) {
  const double o = vgs - vth;
  return o * ((k * 0.5) * o);
}

// The depletion capacitance of a junction, Cj0 / (1 - V / Vbi)^m, grading coefficient m (1/2
// abrupt, 1/3 linear). vbi = 0 is refused. Forward bias at or past Vbi (1 - V/Vbi <= 0, the
// pole of the depletion form) and a power that underflows to 0 (a capacitance past the Float64
// range) have no finite value and answer non_finite_result, not 0.0.
// Returns: the capacitance, in Cj0's unit.
double junction_capacitance(double cj0, double v, double vbi, double m) {
  constexpr double kNoValue = std::numeric_limits<double>::infinity();
  if (vbi == 0) fail("built-in potential vbi must not be zero");
  const double x = 1 - v / vbi;
  if (x <= 0) return kNoValue;
  const double p = rt::exp(m * rt::ln(x));
  if (p == 0) return kNoValue;
  return cj0 / p;
}

// The minority-carrier diffusion length sqrt(D tau). A negative product fails with
// non_finite_result.
// Returns: the length (cm for cm^2/s and s).
double diffusion_length(double diffusivity, double tau) { return std::sqrt(tau * diffusivity); }

// The band gap at temperature T by Varshni's relation, Eg(T) = Eg0 - alpha T^2 / (T + beta).
// Returns: the band gap, in Eg0's unit (eV).
//
// Varshni's form.
double band_gap_temperature(double eg0, double alpha, double beta, double t) {
  return eg0 - (t * (t * alpha)) / (t + beta);
}

const Module& module() {
  static const Module m{"semiconductors", {
      fn("intrinsic_carrier_concentration", &intrinsic_carrier_concentration),
      fn("drift_velocity", &drift_velocity),
      fn("resistivity", &resistivity),
      fn("conductivity", &conductivity),
      fn("depletion_width", &depletion_width),
      fn("built_in_potential", &built_in_potential),
      fn("thermal_voltage", &thermal_voltage),
      fn("diode_current", &diode_current),
      fn("mosfet_saturation_current", &mosfet_saturation_current),
      fn("junction_capacitance", &junction_capacitance),
      fn("diffusion_length", &diffusion_length),
      fn("band_gap_temperature", &band_gap_temperature),
  }};
  return m;
}

}  // namespace vorn::lib::semiconductors
