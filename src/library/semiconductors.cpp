// Module semiconductors: device-physics calculators. Every constant and
// material parameter comes in as an argument; nothing converts units.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::semiconductors {

double intrinsic_carrier_concentration(double n, double eg, double k, double t) {
  const double d = (k + k) * t;
  return rt::exp(-eg / d) * n;
}

double drift_velocity(double mu, double field) { return field * mu; }

double resistivity(double q, double n, double mu) { return 1 / ((n * q) * mu); }

double conductivity(double q, double n, double mu) { return (n * q) * mu; }

double depletion_width(double eps, double v, double na, double nd, double q) {
  const double num = ((eps + eps) * v) * (na + nd);
  const double den = nd * (na * q);
  return std::sqrt(num / den);
}

double built_in_potential(double vt, double na, double nd, double ni) {
  const double r = (na * nd) / (ni * ni);
  return vt * rt::ln(r);
}

double thermal_voltage(double k, double t, double q) { return (t * k) / q; }

double diode_current(double is, double v, double n, double vt) {
  const double x = v / (vt * n);
  return (rt::exp(x) - 1) * is;
}

// No cut-off below threshold: the square stays positive.
double mosfet_saturation_current(double k, double vgs, double vth) {
  const double o = vgs - vth;
  return o * ((k * 0.5) * o);
}

double junction_capacitance(double cj0, double v, double vbi, double m) {
  if (vbi == 0) return 0.0;
  const double x = 1 - v / vbi;
  if (x <= 0) return 0.0;
  const double p = rt::exp(m * rt::ln(x));
  if (p == 0) return 0.0;
  return cj0 / p;
}

double diffusion_length(double diffusivity, double tau) { return std::sqrt(tau * diffusivity); }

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
