// nanotechnology: nanoparticle geometry and transport. No formula is guarded:
// every product and quotient is evaluated as parenthesised, so a zero divisor
// surfaces as non_finite_result. Physical constants come in as arguments; the
// literals are 4*pi, 4*pi/3, pi*sqrt(2), 6*pi and pi/(3*sqrt(2)) in double.
#include "core/argument_checks.h"
#include "core/bind.h"

namespace vorn::lib::nanotechnology {

// Surface-to-volume ratio of a sphere of radius r, 3 / r. Unguarded: r = 0 gives a non-finite
// result, which is refused.
// Returns: the ratio, in reciprocal length units.
double surface_to_volume_sphere(double r) { return 3.0 / r; }

// Surface area of a spherical particle, 4 pi r^2.
// Returns: the area, in the square of r's unit.
double nanoparticle_surface_area(double r) { return (12.566370614359172 * r) * r; }

// Volume of a spherical particle, (4 pi / 3) r^3.
// Returns: the volume, in the cube of r's unit.
double nanoparticle_volume(double r) { return ((4.1887902047863905 * r) * r) * r; }

// Specific surface area, a1 / a2 (surface area over mass). Unguarded: a zero a2 gives a non-finite
// result, which is refused.
// Returns: the area per unit mass (m^2/g for m^2 and g).
double specific_surface_area(double a1, double a2) { return a1 / a2; }

// Ground-state energy of a particle in a one-dimensional box, h^2 / (8 m L^2), with Planck's
// constant h passed in (SI units: J s, kg, m). Unguarded: a zero mass or length is refused
// (non-finite result).
// Returns: the confinement energy in joules (for SI inputs).
double quantum_confinement_energy(double h, double mass, double length) {
  return (h * h) / (((8.0 * mass) * length) * length);
}

// Mean free path of gas molecules, k_B T / (sqrt(2) pi d^2 p), with the Boltzmann constant passed
// in (SI: J/K, K, m, Pa). Unguarded: a zero diameter or pressure is refused (non-finite result).
// Returns: the mean free path in metres (for SI inputs).
double mean_free_path(double kb, double t, double diameter, double pressure) {
  return (kb * t) / (((4.442882938158366 * diameter) * diameter) * pressure);
}

// Knudsen number, the mean free path over the characteristic length. Unguarded: a zero length is
// refused (non-finite result).
// Returns: Kn (dimensionless).
double knudsen_number(double path, double length) { return path / length; }

// Van der Waals force between a sphere and a flat surface, A R / (6 D^2), with the Hamaker constant
// A (J), sphere radius R and separation D (m). Unguarded: D = 0 is refused (non-finite result).
// Returns: the force in newtons (for SI inputs).
double van_der_waals_force(double hamaker, double radius, double separation) {
  return (hamaker * radius) / ((6.0 * separation) * separation);
}

// Diffusion coefficient of a sphere by the Stokes-Einstein relation, k_B T / (6 pi eta r), with the
// Boltzmann constant passed in (SI: J/K, K, Pa s, m). Unguarded: a zero viscosity or radius is
// refused (non-finite result).
// Returns: D in m^2/s (for SI inputs).
double diffusion_coefficient_stokes_einstein(double kb, double t, double viscosity, double radius) {
  return (kb * t) / ((18.84955592153876 * viscosity) * radius);
}

// Zeta potential from electrophoretic mobility, a1 * a2 / a3 (such as mobility times viscosity over
// permittivity, Smoluchowski). Unguarded: a zero a3 is refused (non-finite result).
// Returns: the zeta potential (volts for SI inputs).
double zeta_potential_mobility(double a1, double a2, double a3) { return (a1 * a2) / a3; }

// Aspect ratio of an elongated particle, length / width. Unguarded: a zero width is refused
// (non-finite result).
// A negative length or width is refused with the generic failure.
// Returns: the ratio (dimensionless).
double aspect_ratio(double length, double width) {
  argument_checks::require_non_negative("length", length);
  argument_checks::require_non_negative("width", width);
  return length / width;
}

// Packing fraction of a face-centred cubic (or hexagonal close-packed) arrangement of equal
// spheres, pi / (3 sqrt 2).
// Returns: 0.740480489693061.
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
