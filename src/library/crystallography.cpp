// crystallography: X-ray crystallography and crystal geometry. Angles in
// radians; asin and cos are the C library's. Guards answer +0.0 below the
// threshold 1e-30.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::crystallography {

namespace {

constexpr double kTiny = 1e-30;
constexpr double kHalfPi = 1.5707963267948966;

// h^2 + k^2 + l^2 as fma(l, l, fma(h, h, k k)).
double index_norm2(double h, double k, double l) { return rt::fma(l, l, rt::fma(h, h, k * k)); }

}  // namespace

double bragg_angle(double n, double lambda, double spacing) {
  if (std::fabs(spacing) < kTiny) return 0.0;
  const double s = (n * lambda) / (spacing + spacing);
  if (std::fabs(s) > 1.0) return 0.0;
  return std::asin(s);
}

double d_spacing_cubic(double a, double h, double k, double l) {
  const double q = index_norm2(h, k, l);
  if (q < kTiny) return 0.0;
  return a / std::sqrt(q);
}

double lattice_parameter_from_d(double spacing, double h, double k, double l) {
  return std::sqrt(index_norm2(h, k, l)) * spacing;
}

double unit_cell_volume_cubic(double a) { return a * (a * a); }
double unit_cell_volume_tetragonal(double a, double c) { return (a * a) * c; }
double unit_cell_volume_orthorhombic(double a, double b, double c) { return (a * b) * c; }

double density_from_crystal(double z, double molar_mass, double volume, double avogadro) {
  const double d = volume * avogadro;
  if (std::fabs(d) < kTiny) return 0.0;
  return (z * molar_mass) / d;
}

// Stored as they stand: pi sqrt(3) / 8 and pi sqrt(2) / 6.
double atomic_packing_factor_bcc() { return 0.6801747615878316; }
double atomic_packing_factor_fcc() { return 0.740480489693061; }

// The arc cosine of the clamped cosine, as pi/2 - asin.
double interplanar_angle_cubic(double h1, double k1, double l1, double h2, double k2, double l2) {
  const double p = std::sqrt(index_norm2(h1, k1, l1) * index_norm2(h2, k2, l2));
  if (p < kTiny) return 0.0;
  const double dot = rt::fma(l1, l2, rt::fma(h1, h2, k1 * k2));
  const double c = rt::max(rt::min(dot / p, 1.0), -1.0);
  return kHalfPi - std::asin(c);
}

double scherrer_crystallite_size(double shape, double lambda, double beta, double theta) {
  const double d = beta * std::cos(theta);
  if (std::fabs(d) < kTiny) return 0.0;
  return (shape * lambda) / d;
}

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
