// Module sedimentology: sediment transport and grain-size calculators
// (g = 9.81, SI units; phi scale in millimetres).
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::sedimentology {

namespace {
constexpr double kGravity = 9.81;
}

double settling_velocity_stokes(double d, double rho_s, double rho, double nu) {
  const double den = rho * (nu * 18);
  if (den <= 0) return 0.0;
  return d * (d * ((rho_s - rho) * kGravity)) / den;
}

double shields_parameter(double tau, double d, double rho_s, double rho) {
  const double den = ((rho_s - rho) * kGravity) * d;
  if (den <= 0) return 0.0;
  return tau / den;
}

double critical_shear_stress(double d, double rho_s, double rho) {
  return (((rho_s - rho) * 0.047) * kGravity) * d;
}

// The last three values are read (and must be finite) but do not enter.
double bedload_transport(double theta, double theta_c, [[maybe_unused]] double third_value,
                         [[maybe_unused]] double fourth_value, [[maybe_unused]] double fifth_value) {
  const double excess = theta - theta_c;
  if (excess <= 0) return 0.0;
  return 8 * rt::pow(excess, 1.5);
}

double suspended_load_rouse(double ca, double a, double z, double p, double h) {
  if (!(z > 0 && z < h)) return 0.0;
  const double r = (a * (h - z)) / (z * (h - a));
  if (r <= 0) return 0.0;
  return rt::pow(r, p) * ca;
}

double grain_size_phi(double d) {
  if (d <= 0) return 0.0;
  return rt::ln(d) / -0.6931471805599453;
}

double phi_to_mm(double phi) { return rt::pow(2, -phi); }

double sorting_coefficient(double phi84, double phi16, double phi95, double phi5) {
  return (phi84 - phi16) * 0.25 + (phi95 - phi5) / 6.6;
}

double skewness_folk_ward(double phi84, double phi16, double phi50, double phi95, double phi5) {
  const double inner = phi84 - phi16;
  const double outer = phi95 - phi5;
  if (inner == 0 || outer == 0) return 0.0;
  return ((phi84 + phi16) - (phi50 + phi50)) / (inner + inner) +
         ((phi95 + phi5) - (phi50 + phi50)) / (outer + outer);
}

double sediment_budget(double input, double output, double source) { return (input - output) + source; }

const Module& module() {
  static const Module m{"sedimentology", {
      fn("settling_velocity_stokes", &settling_velocity_stokes),
      fn("shields_parameter", &shields_parameter),
      fn("critical_shear_stress", &critical_shear_stress),
      fn("bedload_transport", &bedload_transport),
      fn("suspended_load_rouse", &suspended_load_rouse),
      fn("grain_size_phi", &grain_size_phi),
      fn("phi_to_mm", &phi_to_mm),
      fn("sorting_coefficient", &sorting_coefficient),
      fn("skewness_folk_ward", &skewness_folk_ward),
      fn("sediment_budget", &sediment_budget),
  }};
  return m;
}

}  // namespace vorn::lib::sedimentology
