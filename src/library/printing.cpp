// printing: screening, pixel and file sizes, bleed, spine, ink coverage,
// paper weight, cost, imposition, CIE76 colour difference and dot gain.
// Arithmetic goes in the order written; a zero divisor (either sign)
// answers +0.0.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::printing {

using formula::quotient_or;

double dpi_to_lpi(double dpi, double ratio) { return quotient_or(dpi, ratio, 0.0); }

double pixel_count(double width, double height, double ppi) { return (width * ppi) * (height * ppi); }

double file_size_uncompressed(double w, double h, double bits, double channels) {
  return ((w * h) * (bits * 0.125)) * channels;
}

double bleed_area(double width, double height, double bleed) {
  const double e = bleed + bleed;
  return (width + e) * (height + e);
}

double spine_width(double pages, double thickness) { return (pages * thickness) * 0.5; }

double ink_coverage(double c, double m, double y, double k) { return ((c + m) + y) + k; }

double paper_weight_gsm_to_lb(double gsm) { return (gsm * 0.67) / 10.0; }

int64_t sheets_per_ream() { return 500; }

double cost_per_page(double cost, double pages) { return quotient_or(cost, pages, 0.0); }

double imposition_pages(double a1, double a2) { return quotient_or(a1, a2, 0.0); }

double color_delta_e(double l1, double a1, double b1, double l2, double a2, double b2) {
  const double dl = l1 - l2;
  const double da = a1 - a2;
  const double db = b1 - b2;
  double s = da * da;
  s = rt::fma(dl, dl, s);
  s = rt::fma(db, db, s);
  return std::sqrt(s);
}

double dot_gain_apparent(double measured, double nominal) { return measured - nominal; }

const Module& module() {
  static const Module m{"printing",
                        {
                            fn("dpi_to_lpi", &dpi_to_lpi),
                            fn("pixel_count", &pixel_count),
                            fn("file_size_uncompressed", &file_size_uncompressed),
                            fn("bleed_area", &bleed_area),
                            fn("spine_width", &spine_width),
                            fn("ink_coverage", &ink_coverage),
                            fn("paper_weight_gsm_to_lb", &paper_weight_gsm_to_lb),
                            fn("sheets_per_ream", &sheets_per_ream),
                            fn("cost_per_page", &cost_per_page),
                            fn("imposition_pages", &imposition_pages),
                            fn("color_delta_e", &color_delta_e),
                            fn("dot_gain_apparent", &dot_gain_apparent),
                        }};
  return m;
}

}  // namespace vorn::lib::printing
