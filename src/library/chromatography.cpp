// Module chromatography: retention, efficiency and resolution calculators.
// Formulas run in the written order with std::fma at the fused steps; ln and
// sqrt are the C library's. Divisions by an argument answer a
// fixed value for a divisor at or below zero.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::chromatography {

using formula::quotient_if_positive;

double retention_factor(double retention, double dead) { return quotient_if_positive(retention - dead, dead, 0.0); }

double selectivity_factor(double later, double earlier) { return quotient_if_positive(later, earlier, 0.0); }

double plate_count(double retention, double width) {
  if (width <= 0) return 0.0;
  const double q = retention / width;
  return q * (q * 16);
}

double plate_height(double length, double plates) { return quotient_if_positive(length, plates, 0.0); }

// Later retention time first; twice the gap as a sum of two equal gaps.
double resolution(double later, double earlier, double w1, double w2) {
  const double gap = later - earlier;
  return quotient_if_positive(gap + gap, w1 + w2, 0.0);
}

// H = A + B/u + C u; for u at or below zero only A.
double van_deemter_h(double a, double b, double c, double u) {
  return u <= 0 ? a : rt::fma(c, u, a + b / u);
}

double peak_capacity(double plates, double last, double first) {
  if (first <= 0 || first >= last) return 1.0;
  return rt::fma(std::sqrt(plates) * 0.25, std::log(last / first), 1);
}

// Earlier retention time first; divides by half the width sum.
double separation_number(double earlier, double later, double w1, double w2) {
  if (w1 + w2 <= 0) return 0.0;
  return (later - earlier) / ((w2 + w1) * 0.5) - 1;
}

double retention_index_kovats(double analyte, double before, double after, double carbons) {
  if (analyte <= 0 || before <= 0 || before >= after) return 0.0;
  return (carbons + std::log(analyte / before) / std::log(after / before)) * 100;
}

double mobile_phase_velocity(double length, double dead) { return quotient_if_positive(length, dead, 0.0); }

const Module& module() {
  static const Module m{"chromatography", {
      fn("retention_factor", &retention_factor),
      fn("selectivity_factor", &selectivity_factor),
      fn("plate_count", &plate_count),
      fn("plate_height", &plate_height),
      fn("resolution", &resolution),
      fn("van_deemter_h", &van_deemter_h),
      fn("peak_capacity", &peak_capacity),
      fn("separation_number", &separation_number),
      fn("retention_index_kovats", &retention_index_kovats),
      fn("mobile_phase_velocity", &mobile_phase_velocity),
  }};
  return m;
}

}  // namespace vorn::lib::chromatography
