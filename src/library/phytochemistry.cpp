// phytochemistry: assay formulas of plant chemistry. The pigment formulas
// fuse exactly where written (their last bits depend on it); max(0, x) is
// the runtime's, so a NaN passes through and is refused as non-finite. A
// calibration slope, sample mass, absorptivity or control that is not above 0
// is refused.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::phytochemistry {

using argument_checks::require_positive;

namespace {

// (reading - intercept) / slope * factor, refusing a slope <= 0.
double calibrated(double reading, double slope, double intercept, double factor) {
  require_positive("calibration slope a2", slope);
  return ((reading - intercept) / slope) * factor;
}

double percent_of(double part, double whole) {
  require_positive("sample mass", whole);
  return (part / whole) * 100.0;
}

}  // namespace

// Total phenolic content by the Folin-Ciocalteu assay from a linear calibration: (a1 - a3) / a2 *
// a4, with a1 the reading, a2 the calibration slope, a3 its intercept and a4 the factor converting
// to a content (gallic acid equivalents per dry mass, say). A slope a2 that is not above 0 is
// refused.
// Returns: the phenolic content, in the calibration's units times the factor.
double phenolic_content_folin(double a1, double a2, double a3, double a4) { return calibrated(a1, a2, a3, a4); }

// Total flavonoid content from a linear calibration (the aluminium chloride assay, say): (a1 - a3) /
// a2 * a4, with a1 the reading, a2 the calibration slope, a3 its intercept and a4 the factor. A
// slope a2 that is not above 0 is refused.
// Returns: the flavonoid content, in the calibration's units times the factor.
double flavonoid_content(double a1, double a2, double a3, double a4) { return calibrated(a1, a2, a3, a4); }

// Monomeric anthocyanin by the pH-differential method: ((a1 - a2) * a4) / (a3 * a5) * a6 * 1000,
// with a1 and a2 the absorbance differences at pH 1.0 and 4.5, a4 the molecular weight, a3 the
// molar absorptivity, a5 the path length in cm and a6 the dilution factor. An a3 or a5 that is not
// above 0 is refused.
// Returns: the concentration in mg/L.
double anthocyanin_concentration(double a1, double a2, double a3, double a4, double a5, double a6) {
  require_positive("path length a5", a5);
  require_positive("molar absorptivity a3", a3);
  return ((((a1 - a2) * a4) / (a3 * a5)) * a6) * 1000.0;
}

// Tannin content as total phenolics minus non-tannin phenolics, floored at 0.
// Returns: the tannin content, in the phenolics' unit.
double tannin_content(double total, double non_tannin) { return rt::max(0.0, total - non_tannin); }

// Essential oil yield, oil mass over sample mass, times 100. A sample mass that is not above 0 is
// refused.
// Returns: the yield in percent.
double essential_oil_yield(double oil, double sample) { return percent_of(oil, sample); }

// Alkaloid content by gravimetry, residue mass over sample mass, times 100. A sample mass that is
// not above 0 is refused.
// Returns: the content in percent.
double alkaloid_gravimetric(double residue, double sample) { return percent_of(residue, sample); }

// Chlorophyll a by Lichtenthaler's equations for 80% acetone: 12.21 A663 - 2.81 A646, a1 and a2 the
// two absorbances.
// Returns: the concentration in ug/mL.
double chlorophyll_a(double a1, double a2) { return rt::fma(a1, 12.21, a2 * (-2.81)); }

// Chlorophyll b by Lichtenthaler's equations for 80% acetone: 20.13 A646 - 5.03 A663, a1 and a2 the
// absorbances in the order of `phytochemistry.chlorophyll_a`.
// Returns: the concentration in ug/mL.
double chlorophyll_b(double a1, double a2) { return rt::fma(a2, 20.13, a1 * (-5.03)); }

// Total carotenoids by Lichtenthaler's equation, (1000 A470 - 3.27 chl_a - 104 chl_b) / 229,
// floored at 0, from the absorbance at 470 nm and the chlorophyll a and b concentrations.
// Returns: the concentration in ug/mL.
double carotenoid_content(double a1, double chl_a, double chl_b) {
  double t = chl_a * (-3.27);
  t = rt::fma(a1, 1000.0, t);
  t = rt::fma(chl_b, -104.0, t);
  return rt::max(0.0, t / 229.0);
}

// DPPH radical scavenging activity, (control - sample) / control * 100 from the absorbances. A
// control that is not above 0 is refused.
// Returns: the inhibition in percent.
double dpph_radical_scavenging(double control, double sample) {
  require_positive("control absorbance", control);
  return ((control - sample) / control) * 100.0;
}

const Module& module() {
  static const Module m{"phytochemistry",
                        {
                            fn("phenolic_content_folin", &phenolic_content_folin),
                            fn("flavonoid_content", &flavonoid_content),
                            fn("anthocyanin_concentration", &anthocyanin_concentration),
                            fn("tannin_content", &tannin_content),
                            fn("essential_oil_yield", &essential_oil_yield),
                            fn("alkaloid_gravimetric", &alkaloid_gravimetric),
                            fn("chlorophyll_a", &chlorophyll_a),
                            fn("chlorophyll_b", &chlorophyll_b),
                            fn("carotenoid_content", &carotenoid_content),
                            fn("dpph_radical_scavenging", &dpph_radical_scavenging),
                        }};
  return m;
}

}  // namespace vorn::lib::phytochemistry
