// Module electrostatics: point charges, parallel plates, flux, polarization,
// breakdown and the image-charge force, on k = 8987551792.3 N m^2/C^2 and
// eps0 = 8.854187817e-12 F/m. A negative distance, area, separation,
// capacitance or thickness is refused; at a zero distance or separation the
// quantity is unbounded (non_finite_result). cos is the C library's.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/argument_checks.h"

namespace vorn::lib::electrostatics {

using argument_checks::require_non_negative;

namespace {
constexpr double kCoulomb = 8987551792.3;
constexpr double kEps0 = 8.854187817e-12;

}

// Coulomb force k q1 q2 / r^2 with k = 8987551792.3 N m^2/C^2; charges in C, distance in m. A
// negative distance is refused; at distance 0 the force is unbounded (non_finite_result).
// Returns: the force in N (positive repulsive, negative attractive).
double coulomb_force(double q1, double q2, double r) {
  require_non_negative("distance r", r);
  return ((q1 * kCoulomb) * q2) / (r * r);
}

// Field of a point charge k q / r^2. A negative distance is refused; at distance 0 the field is
// unbounded (non_finite_result).
// Returns: the field in V/m (N/C).
double electric_field_point(double q, double r) {
  require_non_negative("distance r", r);
  return (q * kCoulomb) / (r * r);
}

// Potential of a point charge k q / r. A negative distance is refused; at distance 0 the potential
// is unbounded (non_finite_result).
// Returns: the potential in V.
double electric_potential(double q, double r) {
  require_non_negative("distance r", r);
  return (q * kCoulomb) / r;
}

// Parallel-plate capacitance eps_r eps0 A / d with eps0 = 8.854187817e-12 F/m; area in m^2,
// separation in m. A negative area or separation is refused; a zero area answers 0.0 and a zero
// separation non_finite_result.
// Returns: the capacitance in F.
double capacitance_parallel_plate(double area, double separation, double eps_r) {
  require_non_negative("area", area);
  require_non_negative("separation", separation);
  return (area * (eps_r * kEps0)) / separation;
}

// Energy stored in a capacitor C V^2 / 2. A negative capacitance is refused.
// Returns: the energy in J for F and V.
double energy_stored_capacitor(double capacitance, double voltage) {
  require_non_negative("capacitance", capacitance);
  return voltage * ((capacitance * 0.5) * voltage);
}

// Electric flux E A cos(theta) through a flat area, theta the angle between field and normal in
// radians.
// Returns: the flux in V m.
double electric_flux(double e, double area, double theta) { return (area * e) * std::cos(theta); }

// Surface charge density q / A. A negative area is refused and a zero one answers
// non_finite_result.
// Returns: the density in C/m^2.
double surface_charge_density(double q, double area) {
  require_non_negative("area", area);
  return q / area;
}

// Polarisation of a linear dielectric (eps_r - 1) eps0 E.
// Returns: the polarisation in C/m^2 for E in V/m.
double dielectric_polarization(double eps_r, double e) { return ((eps_r - 1.0) * kEps0) * e; }

// Breakdown voltage of an insulating layer: dielectric strength times thickness. A negative
// thickness is refused.
// Returns: the voltage, e.g. kV for kV/mm and mm.
double breakdown_voltage(double strength, double thickness) {
  require_non_negative("thickness", thickness);
  return thickness * strength;
}

// Force between a charge and a grounded conducting plane by the image method: -k q^2 / (2d)^2 = -k
// q^2 / (4 d^2), charge in C and distance in m. A negative distance is refused; at distance 0 the
// force is unbounded (non_finite_result).
// Returns: the force in N, negative (attractive).
double image_charge_force(double q, double distance) {
  require_non_negative("distance", distance);
  return (q * (q * -kCoulomb)) / (distance * (distance * 4.0));
}

const Module& module() {
  static const Module m{"electrostatics", {
      fn("coulomb_force", &coulomb_force),
      fn("electric_field_point", &electric_field_point),
      fn("electric_potential", &electric_potential),
      fn("capacitance_parallel_plate", &capacitance_parallel_plate),
      fn("energy_stored_capacitor", &energy_stored_capacitor),
      fn("electric_flux", &electric_flux),
      fn("surface_charge_density", &surface_charge_density),
      fn("dielectric_polarization", &dielectric_polarization),
      fn("breakdown_voltage", &breakdown_voltage),
      fn("image_charge_force", &image_charge_force),
  }};
  return m;
}

}  // namespace vorn::lib::electrostatics
