// proteomics: protein and mass-spectrometry estimates. ln and pow are the
// runtime's; fma only where the formula fuses. A divisor that is not
// strictly greater than 0 is refused.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::proteomics {

using argument_checks::over_positive;

// Protein molecular weight from a residue count and a mean residue mass (their product is the
// summed residue mass), plus 18 Da for the water of the termini.
// Returns: the mass in daltons.
double molecular_weight_da(double a1, double a2) { return rt::fma(a1, a2, 18.0); }

// Rough isoelectric point 7 + 1.5 ln(basic / (acidic + 1)) from the counts of basic and acidic
// residues. Unguarded: a ratio at or below 0 is refused with non_finite_result.
// Returns: the estimated pI (pH units).
//
// No guard: a zero or negative ratio gives -inf or NaN, refused as non-finite; an infinite ratio
// gives ln = +inf, refused the same way.
double isoelectric_point_approx(double basic, double acidic) {
  const double r = basic / (acidic + 1.0);
  return rt::fma(rt::ln(r), 1.5, 7.0);
}

// Molar extinction coefficient at 280 nm by the Pace method, 5500 Trp + 1490 Tyr + 125 cystines.
// Returns: the coefficient in M^-1 cm^-1.
double extinction_coefficient(double trp, double tyr, double cystine) {
  double t = tyr * 1490.0;
  t = rt::fma(trp, 5500.0, t);
  return rt::fma(cystine, 125.0, t);
}

// Protein concentration by the Beer-Lambert law, A280 / (a2 * a3), the extinction coefficient times
// the path length. A product that is not above 0 is refused.
// Returns: the concentration, molar for M^-1 cm^-1 and cm.
//
// The guard tests the product only: two negative factors divide normally.
double protein_concentration_a280(double absorbance, double a2, double a3) {
  const double d = a3 * a2;
  if (d <= 0) {
    fail("a2 * a3 = " + num::format_float64(d) + " must be positive (a2 = " + num::format_float64(a2) +
         ", a3 = " + num::format_float64(a3) + ")");
  }
  return absorbance / d;
}

// Sequence coverage, the covered residues over the total. A total that is not above 0 is refused.
// Returns: the coverage as a fraction.
double sequence_coverage(double covered, double total) { return over_positive("total", covered, total); }

// m/z of a peptide ion, (M + z * 1.00728) / z from the neutral monoisotopic mass and the charge
// state. A charge that is not above 0 is refused.
// Returns: the m/z.
double peptide_mass_monoisotopic(double mass, double charge) {
  return over_positive("charge", rt::fma(charge, 1.00728, mass), charge);
}

// Ratio of two peak areas, a1 / a2 (light over heavy, say). An a2 that is not above 0 is refused.
// Returns: the ratio.
double peak_area_ratio(double a1, double a2) { return over_positive("peak area a2", a1, a2); }

// Protein abundance index (PAI), observed over observable peptides. An observable count that is not
// above 0 is refused.
// Returns: the PAI.
double protein_abundance_index(double observed, double observable) {
  return over_positive("observable peptides", observed, observable);
}

// Exponentially modified PAI, 10^PAI - 1.
// Returns: the emPAI (proportional to protein content).
double empa_score(double pai) { return rt::pow_squaring_unbounded(10.0, pai) - 1.0; }

// False discovery rate by the target-decoy method, 2 decoy / (decoy + target) for a concatenated
// search. A sum that is not above 0 is refused.
// Returns: the FDR as a fraction.
double fdr_target_decoy(double decoy, double target) {
  const double s = decoy + target;
  return over_positive("decoy + target", decoy + decoy, s);
}

const Module& module() {
  static const Module m{"proteomics",
                        {
                            fn("molecular_weight_da", &molecular_weight_da),
                            fn("isoelectric_point_approx", &isoelectric_point_approx),
                            fn("extinction_coefficient", &extinction_coefficient),
                            fn("protein_concentration_a280", &protein_concentration_a280),
                            fn("sequence_coverage", &sequence_coverage),
                            fn("peptide_mass_monoisotopic", &peptide_mass_monoisotopic),
                            fn("peak_area_ratio", &peak_area_ratio),
                            fn("protein_abundance_index", &protein_abundance_index),
                            fn("empa_score", &empa_score),
                            fn("fdr_target_decoy", &fdr_target_decoy),
                        }};
  return m;
}

}  // namespace vorn::lib::proteomics
