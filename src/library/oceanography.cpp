// Module oceanography: closed-form formulas of physical oceanography with
// built-in constants (g = 9.81). A value outside a formula's domain (a
// density, distance or time step at or below 0, a negative depth or period)
// is refused before the formula divides by it or takes its root.
#include <cmath>
#include <limits>

#include "core/bind.h"
#include "core/error.h"
#include "core/argument_checks.h"

namespace vorn::lib::oceanography {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

namespace {
constexpr double kGravity = 9.81;
constexpr double kTwiceGravitational = 1.3348e-10;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kTwiceEddyViscosity = 0.02;
constexpr double kKnudsen = 1.80655;
}  // namespace

// Seawater density from a simplified linear-quadratic equation of state: 1000 - 0.0682 t +
// 0.0000817 t^2 + 0.7814 s, with t in degrees Celsius and s the salinity in PSU. Salt adds about
// 0.78 kg/m^3 per PSU: salinity 35 at 10 degrees C gives 1026.7 kg/m^3. Against the UNESCO
// equation of state at the surface, for salinities 30 to 38, it is within about 1.3 kg/m^3 from 0
// to 20 degrees C and 2.5 kg/m^3 at 25 degrees C (too dense in warm water).
// Returns: the density in kg/m^3.
double seawater_density(double t, double s) {
  return 1000 - 0.0682 * t + 0.01 * (0.00817 * t * t) + 0.7814 * s;
}

// Brunt-Vaisala frequency N = sqrt(-(g / rho0) * (rho1 - rho0) / dz), g = 9.81, for densities rho0
// and rho1 (kg/m^3) a height dz (m) apart, rho1 the upper one. A rho0 or dz that is not above 0 is
// refused; an unstable or neutral column (N^2 <= 0) has no buoyancy oscillation and answers 0.0.
// Returns: N in rad/s.
double buoyancy_frequency(double rho0, double rho1, double dz) {
  require_positive("rho0", rho0);
  require_positive("dz", dz);
  const double n2 = (-kGravity / rho0) * ((rho1 - rho0) / dz);
  if (n2 <= 0) return 0.0;
  return std::sqrt(n2);
}

// Tidal acceleration of a body of the given radius from a mass at distance r: 2 G mass radius / r^3
// (2G = 1.3348e-10), in SI units (kg, m). An r that is not above 0 is refused.
// Returns: the tidal acceleration in m/s^2.
double tidal_force(double mass, double r, double radius) {
  require_positive("distance r", r);
  return (mass * kTwiceGravitational * radius) / (r * r * r);
}

// Geostrophic current from a horizontal pressure gradient: -gradient / (rho * f), with the gradient
// in Pa/m, rho in kg/m^3 and the Coriolis parameter f in 1/s. An f of 0 (no geostrophic balance, at
// the equator) or a rho that is not above 0 is refused.
// Returns: the velocity in m/s.
double geostrophic_velocity(double gradient, double rho, double f) {
  if (f == 0) fail("Coriolis parameter f must not be zero");
  require_positive("rho", rho);
  return -gradient / (rho * f);
}

// Ekman layer depth pi * sqrt(2 Az / |f|) for an eddy viscosity Az of 0.01 m^2/s and Coriolis
// parameter f in 1/s (negative in the southern hemisphere). The first argument only gates the
// result: a gate that is not above 0 answers 0.0. At the equator (f = 0) the depth is infinite
// (non_finite_result).
// Returns: the depth in metres.
//
// The first value only gates the result.
double ekman_depth(double gate, double f) {
  if (gate <= 0) return 0.0;
  if (f == 0) return std::numeric_limits<double>::infinity();
  return kPi * std::sqrt(kTwiceEddyViscosity / std::fabs(f));
}

// Heat flux that warms a mixed layer: rho * c * h * dt_temp / dt, with density in kg/m^3, specific
// heat in J/(kg K), layer depth h in m, the temperature change in K over dt seconds. A dt that is
// not above 0 is refused.
// Returns: the heat flux in W/m^2.
double mixed_layer_heat_flux(double rho, double c, double h, double dt_temp, double dt) {
  require_positive("dt", dt);
  return c * rho * h * dt_temp / dt;
}

// Salinity from chlorinity by Knudsen's ratio, 1.80655 * cl.
// Returns: the salinity, in the chlorinity's units (g/kg).
double salinity_from_chlorinity(double cl) { return kKnudsen * cl; }

// Shallow-water wave speed sqrt(g * h), g = 9.81, for water depth h in metres. A depth of 0 answers
// 0.0; a negative one is refused.
// Returns: the celerity in m/s.
double wave_celerity_shallow(double h) {
  require_non_negative("depth h", h);
  if (h <= 0) return 0.0;
  return std::sqrt(kGravity * h);
}

// Deep-water wave speed g * period / (2 pi), g = 9.81, for a wave period in seconds. A period of 0
// answers 0.0; a negative one is refused.
// Returns: the celerity in m/s.
double wave_celerity_deep(double period) {
  require_non_negative("period", period);
  if (period <= 0) return 0.0;
  return kGravity * period / kTwoPi;
}

// Net freshwater flux out of the ocean surface: (evaporation - precipitation) * scale, scale
// converting the rate units.
// Returns: the flux, positive when evaporation exceeds precipitation.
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
