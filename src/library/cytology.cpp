// cytology: cell-biology ratios. Every divisor is guarded: a guarded case
// answers +0.0. Ratios are not clamped.
#include "core/bind.h"

namespace vorn::lib::cytology {

// 4.1887902047863905 is 4 pi / 3; the radius multiplies it innermost first.
double cell_volume_sphere(double radius) { return radius * (radius * (radius * 4.1887902047863905)); }

double nuclear_cytoplasmic_ratio(double nuclear, double cell) {
  const double cytoplasm = cell - nuclear;
  return cytoplasm <= 0.0 ? 0.0 : nuclear / cytoplasm;
}

double membrane_permeability(double flux, double area, double delta_c) {
  const double d = delta_c * area;
  return d <= 0.0 ? 0.0 : flux / d;
}

double mitotic_index(double mitotic, double counted) { return counted <= 0.0 ? 0.0 : mitotic / counted; }

double cell_viability(double viable, double counted) { return counted <= 0.0 ? 0.0 : viable / counted; }

double cell_doubling_time(double growth_rate) { return growth_rate <= 0.0 ? 0.0 : 0.6931471805599453 / growth_rate; }

double apoptosis_rate(double apoptotic, double counted, double t) {
  const double rate = (apoptotic / counted) / t;
  return t <= 0.0 || counted <= 0.0 ? 0.0 : rate;
}

double osmotic_fragility(double concentration, double reference) {
  return reference <= 0.0 ? 0.0 : (reference - concentration) / reference;
}

double phagocytic_index(double particles, double phagocytes) {
  return phagocytes <= 0.0 ? 0.0 : particles / phagocytes;
}

double cell_adhesion_strength(double force, double area) { return area <= 0.0 ? 0.0 : force / area; }

const Module& module() {
  static const Module m{"cytology", {
      fn("cell_volume_sphere", &cell_volume_sphere),
      fn("nuclear_cytoplasmic_ratio", &nuclear_cytoplasmic_ratio),
      fn("membrane_permeability", &membrane_permeability),
      fn("mitotic_index", &mitotic_index),
      fn("cell_viability", &cell_viability),
      fn("cell_doubling_time", &cell_doubling_time),
      fn("apoptosis_rate", &apoptosis_rate),
      fn("osmotic_fragility", &osmotic_fragility),
      fn("phagocytic_index", &phagocytic_index),
      fn("cell_adhesion_strength", &cell_adhesion_strength),
  }};
  return m;
}

}  // namespace vorn::lib::cytology
