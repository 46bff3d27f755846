// cytology: cell-biology ratios. Every divisor is guarded: a guarded case
// answers +0.0. Ratios are not clamped.
#include "core/bind.h"

namespace vorn::lib::cytology {

// Volume of a spherical cell 4/3 pi r^3.
// Returns: the volume, in the cube of the radius unit (um^3 for um).
//
// 4.1887902047863905 is 4 pi / 3; the radius multiplies it innermost first.
double cell_volume_sphere(double radius) { return radius * (radius * (radius * 4.1887902047863905)); }

// Nuclear-cytoplasmic ratio: nuclear size / (cell size - nuclear size), areas or volumes in one
// unit. A cytoplasm at or below 0 answers 0.0.
// Returns: the N:C ratio (not clamped).
double nuclear_cytoplasmic_ratio(double nuclear, double cell) {
  const double cytoplasm = cell - nuclear;
  return cytoplasm <= 0.0 ? 0.0 : nuclear / cytoplasm;
}

// Permeability coefficient from Fick's law: flux / (area * concentration difference). A product at
// or below 0 answers 0.0.
// Returns: the permeability, in length per time for consistent units (e.g. cm/s).
double membrane_permeability(double flux, double area, double delta_c) {
  const double d = delta_c * area;
  return d <= 0.0 ? 0.0 : flux / d;
}

// Mitotic index: cells in mitosis over cells counted. A count at or below 0 answers 0.0.
// Returns: the fraction (not a percentage, not clamped).
double mitotic_index(double mitotic, double counted) { return counted <= 0.0 ? 0.0 : mitotic / counted; }

// Viability: viable cells over cells counted. A count at or below 0 answers 0.0.
// Returns: the viable fraction (not a percentage).
double cell_viability(double viable, double counted) { return counted <= 0.0 ? 0.0 : viable / counted; }

// Doubling time ln 2 / growth rate for exponential growth. A rate at or below 0 answers 0.0.
// Returns: the doubling time, in the inverse of the rate's time unit.
double cell_doubling_time(double growth_rate) { return growth_rate <= 0.0 ? 0.0 : 0.6931471805599453 / growth_rate; }

// Apoptosis rate (apoptotic / counted) / t. A count or time at or below 0 answers 0.0.
// Returns: the apoptotic fraction per unit time.
double apoptosis_rate(double apoptotic, double counted, double t) {
  const double rate = (apoptotic / counted) / t;
  return t <= 0.0 || counted <= 0.0 ? 0.0 : rate;
}

// Relative osmotic fragility (reference - concentration) / reference, from the saline concentration
// of lysis and a reference concentration. A reference at or below 0 answers 0.0.
// Returns: the fragility fraction (negative above the reference).
double osmotic_fragility(double concentration, double reference) {
  return reference <= 0.0 ? 0.0 : (reference - concentration) / reference;
}

// Phagocytic index: particles ingested per phagocyte. A phagocyte count at or below 0 answers 0.0.
// Returns: the mean particles per phagocyte.
double phagocytic_index(double particles, double phagocytes) {
  return phagocytes <= 0.0 ? 0.0 : particles / phagocytes;
}

// Adhesion strength: detachment force over contact area. An area at or below 0 answers 0.0.
// Returns: the force per unit area (e.g. N/m^2 = Pa).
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
