// cytology: cell-biology ratios. A share of a count at or below 0 is refused,
// a negative size, rate or time too, and a zero divisor elsewhere gives an
// unbounded value (non_finite_result). Ratios are not clamped.
#include "core/bind.h"
#include "core/argument_checks.h"

namespace vorn::lib::cytology {

using argument_checks::over_positive;
using argument_checks::require_non_negative;

// Volume of a spherical cell 4/3 pi r^3.
// Returns: the volume, in the cube of the radius unit (um^3 for um).
//
// 4.1887902047863905 is 4 pi / 3; the radius multiplies it innermost first.
double cell_volume_sphere(double radius) { return radius * (radius * (radius * 4.1887902047863905)); }

// Nuclear-cytoplasmic ratio: nuclear size / (cell size - nuclear size), areas or volumes in one
// unit. A nucleus larger than the cell is refused; no cytoplasm answers non_finite_result.
// Returns: the N:C ratio (not clamped).
double nuclear_cytoplasmic_ratio(double nuclear, double cell) {
  const double cytoplasm = cell - nuclear;
  require_non_negative("cytoplasm (cell - nuclear)", cytoplasm);
  return nuclear / cytoplasm;
}

// Permeability coefficient from Fick's law: flux / (area * concentration difference). A negative
// product is refused and a zero one answers non_finite_result.
// Returns: the permeability, in length per time for consistent units (e.g. cm/s).
double membrane_permeability(double flux, double area, double delta_c) {
  const double d = delta_c * area;
  require_non_negative("area * delta_c", d);
  return flux / d;
}

// Mitotic index: cells in mitosis over cells counted. A count at or below 0 is refused.
// Returns: the fraction (not a percentage, not clamped).
double mitotic_index(double mitotic, double counted) { return over_positive("cells counted", mitotic, counted); }

// Viability: viable cells over cells counted. A count at or below 0 is refused.
// Returns: the viable fraction (not a percentage).
double cell_viability(double viable, double counted) { return over_positive("cells counted", viable, counted); }

// Doubling time ln 2 / growth rate for exponential growth. A negative rate is refused; a rate of 0
// never doubles (non_finite_result).
// Returns: the doubling time, in the inverse of the rate's time unit.
double cell_doubling_time(double growth_rate) {
  require_non_negative("growth_rate", growth_rate);
  return 0.6931471805599453 / growth_rate;
}

// Apoptosis rate (apoptotic / counted) / t. A count at or below 0 or a negative time is refused; a
// time of 0 answers non_finite_result.
// Returns: the apoptotic fraction per unit time.
double apoptosis_rate(double apoptotic, double counted, double t) {
  const double fraction = over_positive("cells counted", apoptotic, counted);
  require_non_negative("t", t);
  return fraction / t;
}

// Relative osmotic fragility (reference - concentration) / reference, from the saline concentration
// of lysis and a reference concentration. A reference at or below 0 is refused.
// Returns: the fragility fraction (negative above the reference).
double osmotic_fragility(double concentration, double reference) {
  return over_positive("reference concentration", reference - concentration, reference);
}

// Phagocytic index: particles ingested per phagocyte. A phagocyte count at or below 0 is refused.
// Returns: the mean particles per phagocyte.
double phagocytic_index(double particles, double phagocytes) {
  return over_positive("phagocytes", particles, phagocytes);
}

// Adhesion strength: detachment force over contact area. A negative area is refused and a zero one
// answers non_finite_result.
// Returns: the force per unit area (e.g. N/m^2 = Pa).
double cell_adhesion_strength(double force, double area) {
  require_non_negative("area", area);
  return force / area;
}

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
