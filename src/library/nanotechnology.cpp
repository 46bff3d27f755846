// nanotechnology: nanoparticle geometry and transport. No formula is guarded:
// every product and quotient is evaluated as parenthesised, so a zero divisor
// surfaces as non_finite_result. Physical constants come in as arguments; the
// literals are 4*pi, 4*pi/3, pi*sqrt(2), 6*pi and pi/(3*sqrt(2)) in double.
#include "core/bind.h"

namespace vorn::lib::nanotechnology {

double surface_to_volume_sphere(double r) { return 3.0 / r; }

double nanoparticle_surface_area(double r) { return (12.566370614359172 * r) * r; }

double nanoparticle_volume(double r) { return ((4.1887902047863905 * r) * r) * r; }

double specific_surface_area(double a1, double a2) { return a1 / a2; }

double quantum_confinement_energy(double h, double mass, double length) {
  return (h * h) / (((8.0 * mass) * length) * length);
}

double mean_free_path(double kb, double t, double diameter, double pressure) {
  return (kb * t) / (((4.442882938158366 * diameter) * diameter) * pressure);
}

double knudsen_number(double path, double length) { return path / length; }

double van_der_waals_force(double hamaker, double radius, double separation) {
  return (hamaker * radius) / ((6.0 * separation) * separation);
}

double diffusion_coefficient_stokes_einstein(double kb, double t, double viscosity, double radius) {
  return (kb * t) / ((18.84955592153876 * viscosity) * radius);
}

double zeta_potential_mobility(double a1, double a2, double a3) { return (a1 * a2) / a3; }

double aspect_ratio(double length, double width) { return length / width; }

double packing_fraction_fcc() { return 0.740480489693061; }

const Module& module() {
  static const Module m{"nanotechnology",
                        {
                            fn("surface_to_volume_sphere", &surface_to_volume_sphere),
                            fn("nanoparticle_surface_area", &nanoparticle_surface_area),
                            fn("nanoparticle_volume", &nanoparticle_volume),
                            fn("specific_surface_area", &specific_surface_area),
                            fn("quantum_confinement_energy", &quantum_confinement_energy),
                            fn("mean_free_path", &mean_free_path),
                            fn("knudsen_number", &knudsen_number),
                            fn("van_der_waals_force", &van_der_waals_force),
                            fn("diffusion_coefficient_stokes_einstein", &diffusion_coefficient_stokes_einstein),
                            fn("zeta_potential_mobility", &zeta_potential_mobility),
                            fn("aspect_ratio", &aspect_ratio),
                            fn("packing_fraction_fcc", &packing_fraction_fcc),
                        }};
  return m;
}

}  // namespace vorn::lib::nanotechnology
