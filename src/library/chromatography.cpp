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

// Retention (capacity) factor k = (t_R - t_0) / t_0. A dead time at or below 0 answers 0.0.
// Returns: k (dimensionless).
double retention_factor(double retention, double dead) { return quotient_if_positive(retention - dead, dead, 0.0); }

// Selectivity alpha = k_later / k_earlier of two peaks (the later-eluting first). An earlier value
// at or below 0 answers 0.0.
// Returns: alpha (at least 1 when given in elution order).
double selectivity_factor(double later, double earlier) { return quotient_if_positive(later, earlier, 0.0); }

// Theoretical plates from the tangent (base) peak width: N = 16 (t_R / w)^2. A width at or below 0
// answers 0.0.
// Returns: N.
double plate_count(double retention, double width) {
  if (width <= 0) return 0.0;
  const double q = retention / width;
  return q * (q * 16);
}

// Height equivalent to a theoretical plate: column length over plate count. A count at or below 0
// answers 0.0.
// Returns: HETP, in the length's unit.
double plate_height(double length, double plates) { return quotient_if_positive(length, plates, 0.0); }

// Chromatographic resolution Rs = 2 (t_later - t_earlier) / (w1 + w2) from base widths. A width sum
// at or below 0 answers 0.0.
// Returns: Rs (1.5 or more is baseline separation).
//
// Later retention time first; twice the gap as a sum of two equal gaps.
double resolution(double later, double earlier, double w1, double w2) {
  const double gap = later - earlier;
  return quotient_if_positive(gap + gap, w1 + w2, 0.0);
}

// Van Deemter plate height H = A + B / u + C u at linear velocity u. A velocity at or below 0
// answers A.
// Returns: H, in the terms' length unit.
//
// H = A + B/u + C u; for u at or below zero only A.
double van_deemter_h(double a, double b, double c, double u) {
  return u <= 0 ? a : rt::fma(c, u, a + b / u);
}

// Peak capacity 1 + (sqrt(N) / 4) ln(t_last / t_first) (isocratic). A first time at or below 0 or
// not below the last answers 1.0.
// Returns: the number of peaks that fit.
double peak_capacity(double plates, double last, double first) {
  if (first <= 0 || first >= last) return 1.0;
  return rt::fma(std::sqrt(plates) * 0.25, std::log(last / first), 1);
}

// Separation number (Trennzahl): (t_later - t_earlier) / ((w1 + w2) / 2) - 1, earlier retention
// time first, both peak widths in the time unit. A width sum at or below 0 answers 0.0.
// Returns: the number of peaks that fit between the two.
//
// Earlier retention time first; divides by half the width sum.
double separation_number(double earlier, double later, double w1, double w2) {
  if (w1 + w2 <= 0) return 0.0;
  return (later - earlier) / ((w2 + w1) * 0.5) - 1;
}

// Kovats retention index 100 (n + ln(t / t_n) / ln(t_{n+1} / t_n)) of an analyte between the
// n-alkane (before) and the n+1 alkane (after), all retention times in one unit. An analyte or
// before time at or below 0, or before not below after, answers 0.0.
// Returns: the retention index I.
double retention_index_kovats(double analyte, double before, double after, double carbons) {
  if (analyte <= 0 || before <= 0 || before >= after) return 0.0;
  return (carbons + std::log(analyte / before) / std::log(after / before)) * 100;
}

// Linear velocity of the mobile phase: column length over dead time. A dead time at or below 0
// answers 0.0.
// Returns: the velocity, in length per time unit.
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
