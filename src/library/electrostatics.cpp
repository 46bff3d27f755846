// Module electrostatics: point charges, parallel plates, flux, polarization,
// breakdown and the image-charge force, on k = 8987551792.3 N m^2/C^2 and
// eps0 = 8.854187817e-12 F/m. A failed guard answers 0; cos is the C
// library's.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::electrostatics {
namespace {
constexpr double kCoulomb = 8987551792.3;
constexpr double kEps0 = 8.854187817e-12;
}

// Coulomb force k q1 q2 / r^2 with k = 8987551792.3 N m^2/C^2; charges in C, distance in m. A
// distance at or below 0 answers 0.0.
// Returns: the force in N (positive repulsive, negative attractive).
double coulomb_force(double q1, double q2, double r) { return r <= 0 ? 0.0 : ((q1 * kCoulomb) * q2) / (r * r); }

// Field of a point charge k q / r^2. A distance at or below 0 answers 0.0.
// Returns: the field in V/m (N/C).
double electric_field_point(double q, double r) { return r <= 0 ? 0.0 : (q * kCoulomb) / (r * r); }

// Potential of a point charge k q / r. A distance at or below 0 answers 0.0.
// Returns: the potential in V.
double electric_potential(double q, double r) { return r <= 0 ? 0.0 : (q * kCoulomb) / r; }

// Parallel-plate capacitance eps_r eps0 A / d with eps0 = 8.854187817e-12 F/m; area in m^2,
// separation in m. An area or separation at or below 0 answers 0.0.
// Returns: the capacitance in F.
double capacitance_parallel_plate(double area, double separation, double eps_r) {
  return area <= 0 || separation <= 0 ? 0.0 : (area * (eps_r * kEps0)) / separation;
}

// Energy stored in a capacitor C V^2 / 2. A negative capacitance answers 0.0.
// Returns: the energy in J for F and V.
double energy_stored_capacitor(double capacitance, double voltage) {
  return capacitance < 0 ? 0.0 : voltage * ((capacitance * 0.5) * voltage);
}

// Electric flux E A cos(theta) through a flat area, theta the angle between field and normal in
// radians.
// Returns: the flux in V m.
double electric_flux(double e, double area, double theta) { return (area * e) * std::cos(theta); }

// Surface charge density q / A. An area at or below 0 answers 0.0.
// Returns: the density in C/m^2.
double surface_charge_density(double q, double area) { return area <= 0 ? 0.0 : q / area; }

// Polarisation of a linear dielectric (eps_r - 1) eps0 E.
// Returns: the polarisation in C/m^2 for E in V/m.
double dielectric_polarization(double eps_r, double e) { return ((eps_r - 1.0) * kEps0) * e; }

// Breakdown voltage of an insulating layer: dielectric strength times thickness. A negative
// thickness answers 0.0.
// Returns: the voltage, e.g. kV for kV/mm and mm.
double breakdown_voltage(double strength, double thickness) { return thickness < 0 ? 0.0 : thickness * strength; }

// Force between a charge and a grounded conducting plane by the image method: -k q^2 / (2d)^2 = -k
// q^2 / (4 d^2), charge in C and distance in m. A distance at or below 0 answers 0.0.
// Returns: the force in N, negative (attractive).
double image_charge_force(double q, double distance) {
  return distance <= 0 ? 0.0 : (q * (q * -kCoulomb)) / (distance * (distance * 4.0));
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
