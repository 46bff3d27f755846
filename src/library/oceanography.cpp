// Module oceanography: closed-form formulas of physical oceanography with
// built-in constants (g = 9.81). Guards answer 0.0 before a formula divides
// by, or takes the root of, a value outside its domain.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"

namespace vorn::lib::oceanography {

namespace {
constexpr double kGravity = 9.81;
constexpr double kTwiceGravitational = 1.3348e-10;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kTwiceEddyViscosity = 0.02;
constexpr double kKnudsen = 1.80655;
}  // namespace

double seawater_density(double t, double s) {
  return 1000 - 0.0682 * t + 0.01 * (0.00817 * t * t) + 0.01 * (0.7814 * s);
}

double buoyancy_frequency(double rho0, double rho1, double dz) {
  if (rho0 <= 0 || dz <= 0) return 0.0;
  const double n2 = (-kGravity / rho0) * ((rho1 - rho0) / dz);
  if (n2 <= 0) return 0.0;
  return std::sqrt(n2);
}

double tidal_force(double mass, double r, double radius) {
  if (r <= 0) return 0.0;
  return (mass * kTwiceGravitational * radius) / (r * r * r);
}

double geostrophic_velocity(double gradient, double rho, double f) {
  if (f == 0 || rho <= 0) return 0.0;
  return -gradient / (rho * f);
}

// The first value only gates the result.
double ekman_depth(double gate, double f) {
  if (f <= 0 || gate <= 0) return 0.0;
  return kPi * std::sqrt(kTwiceEddyViscosity / std::fabs(f));
}

double mixed_layer_heat_flux(double rho, double c, double h, double dt_temp, double dt) {
  if (dt <= 0) return 0.0;
  return c * rho * h * dt_temp / dt;
}

double salinity_from_chlorinity(double cl) { return kKnudsen * cl; }

double wave_celerity_shallow(double h) {
  if (h <= 0) return 0.0;
  return std::sqrt(kGravity * h);
}

double wave_celerity_deep(double period) {
  if (period <= 0) return 0.0;
  return kGravity * period / kTwoPi;
}

double freshwater_flux(double evaporation, double precipitation, double scale) {
  return (evaporation - precipitation) * scale;
}

const Module& module() {
  static const Module m{"oceanography", {
      fn("seawater_density", &seawater_density),
      fn("buoyancy_frequency", &buoyancy_frequency),
      fn("tidal_force", &tidal_force),
      fn("geostrophic_velocity", &geostrophic_velocity),
      fn("ekman_depth", &ekman_depth),
      fn("mixed_layer_heat_flux", &mixed_layer_heat_flux),
      fn("salinity_from_chlorinity", &salinity_from_chlorinity),
      fn("wave_celerity_shallow", &wave_celerity_shallow),
      fn("wave_celerity_deep", &wave_celerity_deep),
      fn("freshwater_flux", &freshwater_flux),
  }};
  return m;
}

}  // namespace vorn::lib::oceanography
