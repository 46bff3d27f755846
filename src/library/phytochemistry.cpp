// phytochemistry: assay formulas of plant chemistry. The pigment formulas
// fuse exactly where written (their last bits depend on it); max(0, x) is
// the runtime's, so a NaN passes through and is refused as non-finite. A
// guard that fires answers the ordinary result +0.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::phytochemistry {

namespace {

// (reading - intercept) / slope * factor, 0 for a slope <= 0.
double calibrated(double reading, double slope, double intercept, double factor) {
  return slope <= 0 ? 0.0 : ((reading - intercept) / slope) * factor;
}

double percent_of(double part, double whole) { return whole <= 0 ? 0.0 : (part / whole) * 100.0; }

}  // namespace

double phenolic_content_folin(double a1, double a2, double a3, double a4) { return calibrated(a1, a2, a3, a4); }

double flavonoid_content(double a1, double a2, double a3, double a4) { return calibrated(a1, a2, a3, a4); }

double anthocyanin_concentration(double a1, double a2, double a3, double a4, double a5, double a6) {
  if (a5 <= 0 || a3 <= 0) return 0.0;
  return ((((a1 - a2) * a4) / (a3 * a5)) * a6) * 1000.0;
}

double tannin_content(double total, double non_tannin) { return rt::max(0.0, total - non_tannin); }

double essential_oil_yield(double oil, double sample) { return percent_of(oil, sample); }

double alkaloid_gravimetric(double residue, double sample) { return percent_of(residue, sample); }

double chlorophyll_a(double a1, double a2) { return rt::fma(a1, 12.21, a2 * (-2.81)); }

double chlorophyll_b(double a1, double a2) { return rt::fma(a2, 20.13, a1 * (-5.03)); }

double carotenoid_content(double a1, double chl_a, double chl_b) {
  double t = chl_a * (-3.27);
  t = rt::fma(a1, 1000.0, t);
  t = rt::fma(chl_b, -104.0, t);
  return rt::max(0.0, t / 229.0);
}

double dpph_radical_scavenging(double control, double sample) {
  return control <= 0 ? 0.0 : ((control - sample) / control) * 100.0;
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
