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

double coulomb_force(double q1, double q2, double r) { return r <= 0 ? 0.0 : ((q1 * kCoulomb) * q2) / (r * r); }

double electric_field_point(double q, double r) { return r <= 0 ? 0.0 : (q * kCoulomb) / (r * r); }

double electric_potential(double q, double r) { return r <= 0 ? 0.0 : (q * kCoulomb) / r; }

double capacitance_parallel_plate(double area, double separation, double eps_r) {
  return area <= 0 || separation <= 0 ? 0.0 : (area * (eps_r * kEps0)) / separation;
}

double energy_stored_capacitor(double capacitance, double voltage) {
  return capacitance < 0 ? 0.0 : voltage * ((capacitance * 0.5) * voltage);
}

double electric_flux(double e, double area, double theta) { return (area * e) * std::cos(theta); }

double surface_charge_density(double q, double area) { return area <= 0 ? 0.0 : q / area; }

double dielectric_polarization(double eps_r, double e) { return ((eps_r - 1.0) * kEps0) * e; }

double breakdown_voltage(double strength, double thickness) { return thickness < 0 ? 0.0 : thickness * strength; }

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
