// crystallography: X-ray crystallography and crystal geometry. Angles in
// radians; asin and cos are the C library's. Every divisor, however small,
// is divided by; an all-zero index triple names no plane and is refused.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::crystallography {

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// h^2 + k^2 + l^2 as fma(l, l, fma(h, h, k k)).
double index_norm2(double h, double k, double l) { return rt::fma(l, l, rt::fma(h, h, k * k)); }

// "(<names>) = (h, k, l)": the indices as the refusal of an all-zero triple gives them.
std::string index_text(const char* names, double h, double k, double l) {
  return std::string("(") + names + ") = (" + num::format_float64(h) + ", " + num::format_float64(k) + ", " +
         num::format_float64(l) + ")";
}

// A triple whose squares all underflow but that is not all zero names the plane of the triple
// divided by its largest magnitude; each other triple is kept as it is.
void rescale_underflowed(double& h, double& k, double& l) {
  if (index_norm2(h, k, l) != 0) return;
  const double m = rt::max(rt::max(std::fabs(h), std::fabs(k)), std::fabs(l));
  if (m == 0) return;
  h /= m;
  k /= m;
  l /= m;
}

}  // namespace

// Bragg angle asin(n lambda / (2 d)) for diffraction order n, wavelength lambda and plane spacing d
// (same length unit). |n lambda / 2d| above 1 (a zero spacing among them) is refused, since that
// order has no reflection and angle 0 would read as one; so is a wavelength not above 0. A negative
// order gives the mirrored angle.
// Returns: the angle theta in radians.
double bragg_angle(double n, double lambda, double spacing) {
  argument_checks::require_positive("lambda", lambda);
  const double s = (n * lambda) / (spacing + spacing);
  if (std::fabs(s) > 1.0)
    fail("no reflection of order n = " + num::format_float64(n) + " at lambda = " + num::format_float64(lambda) +
         " for spacing = " + num::format_float64(spacing) + ": |n lambda / (2 spacing)| is above 1");
  return std::asin(s);
}

// Interplanar spacing of a cubic lattice a / sqrt(h^2 + k^2 + l^2) for Miller indices (h, k, l).
// All-zero indices are refused.
// Returns: the spacing d, in the unit of a.
double d_spacing_cubic(double a, double h, double k, double l) {
  const double q = index_norm2(h, k, l);
  if (q == 0) fail(index_text("h, k, l", h, k, l) + " names no plane");
  return a / std::sqrt(q);
}

// Cubic lattice parameter d * sqrt(h^2 + k^2 + l^2) from a measured spacing and its Miller indices.
// Returns: the lattice parameter a, in the spacing's unit.
double lattice_parameter_from_d(double spacing, double h, double k, double l) {
  return std::sqrt(index_norm2(h, k, l)) * spacing;
}

// Volume of a cubic cell a^3.
// Returns: the cell volume, in the cube of a's unit.
double unit_cell_volume_cubic(double a) { return a * (a * a); }
// Volume of a tetragonal cell a^2 c.
// Returns: the cell volume, in the cube of the length unit.
double unit_cell_volume_tetragonal(double a, double c) { return (a * a) * c; }
// Volume of an orthorhombic cell a b c.
// Returns: the cell volume, in the cube of the length unit.
double unit_cell_volume_orthorhombic(double a, double b, double c) { return (a * b) * c; }

// X-ray density Z M / (V N_A): formula units per cell, molar mass (g/mol), cell volume (cm^3) and
// Avogadro's number as given. A zero V N_A answers non_finite_result.
// Returns: the density, g/cm^3 for those units.
double density_from_crystal(double z, double molar_mass, double volume, double avogadro) {
  const double d = volume * avogadro;
  return (z * molar_mass) / d;
}

// Atomic packing factor of a body-centred cubic lattice, pi sqrt(3) / 8.
// Returns: 0.6801747615878316.
double atomic_packing_factor_bcc() { return 0.6801747615878316; }
// Atomic packing factor of a face-centred cubic (and hcp) lattice, pi sqrt(2) / 6.
// Returns: 0.740480489693061.
double atomic_packing_factor_fcc() { return 0.740480489693061; }

// Angle between two lattice planes (h1 k1 l1) and (h2 k2 l2) of a cubic crystal: the arc cosine of
// their normalised index dot product, clamped to [-1, 1]. An all-zero index triple is refused; one
// too small to square is taken at its direction.
// Returns: the angle in radians, 0 to pi.
//
// The arc cosine is formed as pi/2 - asin.
double interplanar_angle_cubic(double h1, double k1, double l1, double h2, double k2, double l2) {
  rescale_underflowed(h1, k1, l1);
  rescale_underflowed(h2, k2, l2);
  if (index_norm2(h1, k1, l1) == 0) fail(index_text("h1, k1, l1", h1, k1, l1) + " names no plane");
  if (index_norm2(h2, k2, l2) == 0) fail(index_text("h2, k2, l2", h2, k2, l2) + " names no plane");
  const double p = std::sqrt(index_norm2(h1, k1, l1) * index_norm2(h2, k2, l2));
  const double dot = rt::fma(l1, l2, rt::fma(h1, h2, k1 * k2));
  const double c = rt::max(rt::min(dot / p, 1.0), -1.0);
  return kHalfPi - std::asin(c);
}

// Scherrer crystallite size K lambda / (beta cos theta): shape factor K, wavelength, peak width
// beta in radians and Bragg angle theta in radians. A wavelength not above 0 is refused; a zero
// beta cos theta answers non_finite_result.
// Returns: the crystallite size, in the wavelength's unit.
double scherrer_crystallite_size(double shape, double lambda, double beta, double theta) {
  argument_checks::require_positive("lambda", lambda);
  const double d = beta * std::cos(theta);
  return (shape * lambda) / d;
}

// Magnitude of a complex structure factor sqrt(real^2 + imag^2).
// Returns: |F|.
double structure_factor_magnitude(double real, double imag) { return std::sqrt(rt::fma(real, real, imag * imag)); }

const Module& module() {
  static const Module m{"crystallography", {
      fn("bragg_angle", &bragg_angle),
      fn("d_spacing_cubic", &d_spacing_cubic),
      fn("lattice_parameter_from_d", &lattice_parameter_from_d),
      fn("unit_cell_volume_cubic", &unit_cell_volume_cubic),
      fn("unit_cell_volume_tetragonal", &unit_cell_volume_tetragonal),
      fn("unit_cell_volume_orthorhombic", &unit_cell_volume_orthorhombic),
      fn("density_from_crystal", &density_from_crystal),
      fn("atomic_packing_factor_bcc", &atomic_packing_factor_bcc),
      fn("atomic_packing_factor_fcc", &atomic_packing_factor_fcc),
      fn("interplanar_angle_cubic", &interplanar_angle_cubic),
      fn("scherrer_crystallite_size", &scherrer_crystallite_size),
      fn("structure_factor_magnitude", &structure_factor_magnitude),
  }};
  return m;
}

}  // namespace vorn::lib::crystallography
