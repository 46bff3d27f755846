// paper_science: basis weight, density, bulk, strength indices, freeness,
// lignin, yield, moisture, stiffness and recycled content. No argument is
// tested: every quotient divides, a zero divisor ending as non_finite_result.
#include "core/bind.h"

namespace vorn::lib::paper_science {

// Basis weight (grammage) of a sheet, mass / area. Unguarded: a zero area is refused with
// non_finite_result.
// Returns: the basis weight, g/m^2 for grams and square metres.
double basis_weight(double mass, double area) { return mass / area; }

// Apparent density of paper from its basis weight (g/m^2) and caliper (mm): basis / (caliper *
// 1000). Unguarded: a zero caliper is refused with non_finite_result.
// Returns: the density in g/cm^3.
double caliper_to_density(double basis, double caliper) { return basis / (caliper * 1000.0); }

// Bulk of paper, the reciprocal of density: caliper (mm) * 1000 / basis weight (g/m^2). Unguarded:
// a zero basis weight is refused with non_finite_result.
// Returns: the bulk in cm^3/g.
double bulk(double caliper, double basis) { return (caliper * 1000.0) / basis; }

// Tear index: tearing resistance (mN) over basis weight (g/m^2). Unguarded: a zero basis weight is
// refused with non_finite_result.
// Returns: the index in mN m^2/g.
double tearing_resistance_index(double tear, double basis) { return tear / basis; }

// Tensile index: tensile strength (kN/m) * 1000 over basis weight (g/m^2). Unguarded: a zero basis
// weight is refused with non_finite_result.
// Returns: the index in N m/g.
double tensile_index(double tensile, double basis) { return (tensile * 1000.0) / basis; }

// Burst index: burst strength (kPa) over basis weight (g/m^2). Unguarded: a zero basis weight is
// refused with non_finite_result.
// Returns: the index in kPa m^2/g.
double burst_index(double burst, double basis) { return burst / basis; }

// Canadian Standard Freeness, passed through unchanged (the reading is already in mL CSF).
// Returns: a1.
double freeness_csf(double a1) { return a1; }

// Lignin content of pulp from its kappa number, kappa * 0.15.
// Returns: the lignin content in percent of the pulp.
double kappa_number_to_lignin(double kappa) { return kappa * 0.15; }

// Pulp yield, pulp mass / raw material mass * 100. Unguarded: a zero raw mass is refused with
// non_finite_result.
// Returns: the yield in percent.
double pulp_yield(double pulp, double raw) { return (pulp / raw) * 100.0; }

// Moisture content on the wet basis, (wet - dry) / wet * 100. Unguarded: a zero wet mass is refused
// with non_finite_result.
// Returns: the moisture in percent of the wet mass.
double moisture_content_paper(double wet, double dry) { return ((wet - dry) / wet) * 100.0; }

// Stiffness index, stiffness / basis^3 (bending stiffness normalised by the cube of the basis
// weight). Unguarded: a zero basis weight is refused with non_finite_result.
// Returns: the stiffness index.
double stiffness_index(double stiffness, double basis) { return stiffness / (basis * (basis * basis)); }

// Recycled fibre share, recycled / total * 100. Unguarded: a zero total is refused with
// non_finite_result.
// Returns: the recycled content in percent.
double recycled_fiber_content(double recycled, double total) { return (recycled / total) * 100.0; }

const Module& module() {
  static const Module m{"paper_science",
                        {
                            fn("basis_weight", &basis_weight),
                            fn("caliper_to_density", &caliper_to_density),
                            fn("bulk", &bulk),
                            fn("tearing_resistance_index", &tearing_resistance_index),
                            fn("tensile_index", &tensile_index),
                            fn("burst_index", &burst_index),
                            fn("freeness_csf", &freeness_csf),
                            fn("kappa_number_to_lignin", &kappa_number_to_lignin),
                            fn("pulp_yield", &pulp_yield),
                            fn("moisture_content_paper", &moisture_content_paper),
                            fn("stiffness_index", &stiffness_index),
                            fn("recycled_fiber_content", &recycled_fiber_content),
                        }};
  return m;
}

}  // namespace vorn::lib::paper_science
