// paper_science: basis weight, density, bulk, strength indices, freeness,
// lignin, yield, moisture, stiffness and recycled content. No argument is
// tested: every quotient divides, a zero divisor ending as non_finite_result.
#include "core/bind.h"

namespace vorn::lib::paper_science {

double basis_weight(double mass, double area) { return mass / area; }

double caliper_to_density(double basis, double caliper) { return basis / (caliper * 1000.0); }

double bulk(double caliper, double basis) { return (caliper * 1000.0) / basis; }

double tearing_resistance_index(double tear, double basis) { return tear / basis; }

double tensile_index(double tensile, double basis) { return (tensile * 1000.0) / basis; }

double burst_index(double burst, double basis) { return burst / basis; }

double freeness_csf(double a1) { return a1; }

double kappa_number_to_lignin(double kappa) { return kappa * 0.15; }

double pulp_yield(double pulp, double raw) { return (pulp / raw) * 100.0; }

double moisture_content_paper(double wet, double dry) { return ((wet - dry) / wet) * 100.0; }

double stiffness_index(double stiffness, double basis) { return stiffness / (basis * (basis * basis)); }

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
