// printing: screening, pixel and file sizes, bleed, spine, ink coverage,
// paper weight, cost, imposition, CIE76 colour difference and dot gain.
// Arithmetic goes in the order written; a zero divisor (either sign) is
// refused.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::printing {

using argument_checks::over_nonzero;

// Screen ruling from a device resolution, dpi / ratio. A ratio of 0 is refused.
// Returns: the ruling in lines per inch.
double dpi_to_lpi(double dpi, double ratio) { return over_nonzero("ratio", dpi, ratio); }

// Pixel count of an image printed at a size in inches and a resolution: (width ppi) (height ppi).
// A negative width or height is refused with the generic failure.
// Returns: the number of pixels.
double pixel_count(double width, double height, double ppi) {
  argument_checks::require_non_negative("width", width);
  argument_checks::require_non_negative("height", height);
  return (width * ppi) * (height * ppi);
}

// Uncompressed image size, w h (bits / 8) channels, for pixel dimensions and bits per channel.
// Returns: the size in bytes.
double file_size_uncompressed(double w, double h, double bits, double channels) {
  return ((w * h) * (bits * 0.125)) * channels;
}

// Sheet area including the bleed on every side, (width + 2 bleed) (height + 2 bleed).
// A negative width or height is refused with the generic failure.
// Returns: the area, in the square of the length unit.
double bleed_area(double width, double height, double bleed) {
  argument_checks::require_non_negative("width", width);
  argument_checks::require_non_negative("height", height);
  const double e = bleed + bleed;
  return (width + e) * (height + e);
}

// Spine width of a book, pages * thickness / 2 (two pages to a sheet of the given thickness).
// Returns: the width, in the thickness's unit.
double spine_width(double pages, double thickness) { return (pages * thickness) * 0.5; }

// Total area coverage, the sum of the four process-ink coverages c + m + y + k in percent.
// Returns: the total coverage in percent (up to 400).
double ink_coverage(double c, double m, double y, double k) { return ((c + m) + y) + k; }

// Basis weight in pounds of text (book) paper from grams per square metre, gsm * 0.67: a ream of
// 500 sheets of 25 x 38 inches weighs about 0.676 lb per gsm, so 100 gsm gives 67 lb.
// Returns: the basis weight in pounds (text basis).
double paper_weight_gsm_to_lb(double gsm) { return gsm * 0.67; }

// Sheets in a ream, a constant.
// Returns: 500.
int64_t sheets_per_ream() { return 500; }

// Cost per page, the total cost over the page count. A page count of 0 is refused.
// Returns: the cost per page, in the cost's currency.
double cost_per_page(double cost, double pages) { return over_nonzero("pages", cost, pages); }

// Imposition as the quotient a1 / a2 (pages over pages per sheet, say). An a2 of 0 is refused.
// Returns: a1 / a2.
double imposition_pages(double a1, double a2) { return over_nonzero("pages per sheet a2", a1, a2); }

// CIE76 colour difference, the Euclidean distance between two colours in CIELAB (L*, a*, b*).
// Returns: Delta E*ab (about 2.3 is a just noticeable difference).
double color_delta_e(double l1, double a1, double b1, double l2, double a2, double b2) {
  const double dl = l1 - l2;
  const double da = a1 - a2;
  const double db = b1 - b2;
  double s = da * da;
  s = rt::fma(dl, dl, s);
  s = rt::fma(db, db, s);
  return std::sqrt(s);
}

// Apparent dot gain, the measured minus the nominal tone value (percent).
// Returns: the dot gain in percentage points.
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
