// Module geotechnical: closed-form soil-mechanics quantities in the caller's
// units; angles in radians.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::geotechnical {

// Ultimate bearing capacity of a strip footing by Terzaghi's equation, q_u = c N_c + gamma D_f N_q
// + 0.5 gamma B N_gamma, from cohesion, soil unit weight, embedment depth, footing width and the
// three bearing capacity factors (e.g. kPa, kN/m^3 and m give kPa). A negative width is refused.
// Returns: q_u.
double bearing_capacity_terzaghi(double cohesion, double gamma, double df, double width, double nc, double nq,
                                 double ngamma) {
  argument_checks::require_non_negative("width", width);
  const double t1 = (gamma * df) * nq;
  const double s = rt::fma(nc, cohesion, t1);
  const double t3 = (gamma * 0.5) * width;
  return rt::fma(t3, ngamma, s);
}

// Terzaghi's effective stress, total stress less pore-water pressure.
// Returns: sigma' = total_stress - pore_pressure.
double effective_stress(double total_stress, double pore_pressure) { return total_stress - pore_pressure; }

// Vertical overburden (geostatic) stress of a uniform soil layer, unit weight times depth (kN/m^3
// and m give kPa).
// Returns: unit_weight * depth.
double overburden_pressure(double unit_weight, double depth) { return unit_weight * depth; }

// Rankine active earth pressure coefficient, (1 - sin phi) / (1 + sin phi), for the friction angle
// phi in radians.
// Returns: K_a.
double rankine_ka(double phi) {
  const double s = std::sin(phi);
  return (1.0 - s) / (s + 1.0);
}

// Rankine active earth pressure with cohesion, K_a sigma_v - 2 c sqrt(K_a) (negative near the
// surface where tension cracks form).
// Returns: the lateral pressure, in sigma_v's unit.
double active_earth_pressure(double ka, double sigma_v, double cohesion) {
  return rt::fma(ka, sigma_v, -(std::sqrt(ka) * (cohesion + cohesion)));
}

// Earth pressure coefficient at rest by Jaky's formula, 1 - sin phi (phi in radians).
// Returns: K_0.
double coefficient_of_earth_pressure_at_rest(double phi) { return 1.0 - std::sin(phi); }

// Rankine passive earth pressure coefficient, (1 + sin phi) / (1 - sin phi), phi in radians. phi =
// pi/2 is refused as a non-finite result.
// Returns: K_p.
double rankine_kp(double phi) {
  const double s = std::sin(phi);
  return (s + 1.0) / (1.0 - s);
}

// Immediate elastic settlement of a footing, q B (1 - nu^2) / E, from the applied pressure, the
// width, the soil's Young's modulus and Poisson's ratio (no influence factor). A zero modulus is
// refused as a non-finite result. A negative width is refused.
// Returns: the settlement, in B's length unit.
double settlement_elastic(double q, double width, double modulus, double nu) {
  argument_checks::require_non_negative("width", width);
  return (q * width) * rt::fma(-nu, nu, 1.0) / modulus;
}

// Factor of safety of a slope, resisting over driving forces or moments (below 1 means failure). A
// zero driving term is refused as a non-finite result.
// Returns: resisting / driving.
double factor_of_safety_slope(double resisting, double driving) { return resisting / driving; }

// Void ratio from the porosity n (a fraction), e = n / (1 - n). n = 1 (all voids) has no finite
// void ratio and is refused as a non-finite result; a porosity below 0 or above 1 is refused (the
// generic failure).
// Returns: e.
double void_ratio(double n) {
  if (n < 0.0 || n > 1.0) fail("porosity n = " + num::format_float64(n) + " is outside [0, 1]");
  return n / (1.0 - n);
}

// Porosity from the void ratio, n = e / (1 + e).
// Returns: n, a fraction.
double porosity_from_void_ratio(double e) { return e / (e + 1.0); }

// Degree of saturation from the water content w, void ratio e and specific gravity of solids G_s, S
// = G_s w / e (a fraction for w as a fraction). A zero void ratio is refused as a non-finite
// result.
// Returns: S.
double degree_of_saturation(double w, double e, double gs) { return (gs * w) / e; }

const Module& module() {
  static const Module m{"geotechnical", {
      fn("bearing_capacity_terzaghi", &bearing_capacity_terzaghi),
      fn("effective_stress", &effective_stress),
      fn("overburden_pressure", &overburden_pressure),
      fn("rankine_ka", &rankine_ka),
      fn("active_earth_pressure", &active_earth_pressure),
      fn("coefficient_of_earth_pressure_at_rest", &coefficient_of_earth_pressure_at_rest),
      fn("rankine_kp", &rankine_kp),
      fn("settlement_elastic", &settlement_elastic),
      fn("factor_of_safety_slope", &factor_of_safety_slope),
      fn("void_ratio", &void_ratio),
      fn("porosity_from_void_ratio", &porosity_from_void_ratio),
      fn("degree_of_saturation", &degree_of_saturation),
  }};
  return m;
}

}  // namespace vorn::lib::geotechnical
