// Module geotechnical: closed-form soil-mechanics quantities in the caller's
// units; angles in radians.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::geotechnical {

// c·Nc + γ·Df·Nq + 0.5·γ·B·Nγ
double bearing_capacity_terzaghi(double cohesion, double gamma, double df, double width, double nc, double nq,
                                 double ngamma) {
  const double t1 = (gamma * df) * nq;
  const double s = rt::fma(nc, cohesion, t1);
  const double t3 = (gamma * 0.5) * width;
  return rt::fma(t3, ngamma, s);
}

double effective_stress(double total_stress, double pore_pressure) { return total_stress - pore_pressure; }

double overburden_pressure(double unit_weight, double depth) { return unit_weight * depth; }

double rankine_ka(double phi) {
  const double s = std::sin(phi);
  return (1.0 - s) / (s + 1.0);
}

double active_earth_pressure(double ka, double sigma_v, double cohesion) {
  return rt::fma(ka, sigma_v, -(std::sqrt(ka) * (cohesion + cohesion)));
}

double coefficient_of_earth_pressure_at_rest(double phi) { return 1.0 - std::sin(phi); }

double rankine_kp(double phi) {
  const double s = std::sin(phi);
  return (s + 1.0) / (1.0 - s);
}

double settlement_elastic(double q, double width, double modulus, double nu) {
  return (q * width) * rt::fma(-nu, nu, 1.0) / modulus;
}

double factor_of_safety_slope(double resisting, double driving) { return resisting / driving; }

double void_ratio(double n) { return n < 1.0 ? n / (1.0 - n) : 0.0; }

double porosity_from_void_ratio(double e) { return e / (e + 1.0); }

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
