// Module chromatography: retention, efficiency and resolution calculators.
// Formulas run in the written order with std::fma at the fused steps; ln and
// sqrt are the C library's. A negative time, width, count or velocity is
// refused, and a zero divisor gives an unbounded value (non_finite_result).
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::chromatography {

using argument_checks::require_non_negative;

// Retention (capacity) factor k = (t_R - t_0) / t_0. A negative dead time is refused and a zero
// one answers non_finite_result.
// Returns: k (dimensionless).
double retention_factor(double retention, double dead) {
  require_non_negative("dead time", dead);
  return (retention - dead) / dead;
}

// Selectivity alpha = k_later / k_earlier of two peaks (the later-eluting first). A negative
// earlier value is refused and a zero one answers non_finite_result.
// Returns: alpha (at least 1 when given in elution order).
double selectivity_factor(double later, double earlier) {
  require_non_negative("earlier retention factor", earlier);
  return later / earlier;
}

// Theoretical plates from the tangent (base) peak width: N = 16 (t_R / w)^2. A negative width is
// refused and a zero one answers non_finite_result.
// Returns: N.
double plate_count(double retention, double width) {
  require_non_negative("width", width);
  const double q = retention / width;
  return q * (q * 16);
}

// Height equivalent to a theoretical plate: column length over plate count. A negative count is
// refused and a zero one answers non_finite_result.
// Returns: HETP, in the length's unit.
double plate_height(double length, double plates) {
  require_non_negative("plates", plates);
  return length / plates;
}

// Chromatographic resolution Rs = 2 (t_later - t_earlier) / (w1 + w2) from base widths. A negative
// width sum is refused and a zero one answers non_finite_result.
// Returns: Rs (1.5 or more is baseline separation).
//
// Later retention time first; twice the gap as a sum of two equal gaps.
double resolution(double later, double earlier, double w1, double w2) {
  const double gap = later - earlier;
  require_non_negative("width sum w1 + w2", w1 + w2);
  return (gap + gap) / (w1 + w2);
}

// Van Deemter plate height H = A + B / u + C u at linear velocity u. A negative velocity is refused;
// at u = 0 the B term is unbounded (non_finite_result), or absent when B is 0 (H = A).
// Returns: H, in the terms' length unit.
double van_deemter_h(double a, double b, double c, double u) {
  require_non_negative("velocity u", u);
  if (u == 0 && b == 0) return a;
  return rt::fma(c, u, a + b / u);
}

// Peak capacity 1 + (sqrt(N) / 4) ln(t_last / t_first) (isocratic). Equal times answer 1.0; a
// negative first time or a first time after the last is refused, and a first time of 0 answers
// non_finite_result.
// Returns: the number of peaks that fit.
double peak_capacity(double plates, double last, double first) {
  require_non_negative("first time", first);
  if (first > last)
    fail("first time must not be after the last, got " + num::format_float64(first) + " and " +
         num::format_float64(last));
  return rt::fma(std::sqrt(plates) * 0.25, std::log(last / first), 1);
}

// Separation number (Trennzahl): (t_later - t_earlier) / ((w1 + w2) / 2) - 1, earlier retention
// time first, both peak widths in the time unit. A negative width sum is refused and a zero one
// answers non_finite_result.
// Returns: the number of peaks that fit between the two.
//
// Earlier retention time first; divides by half the width sum.
double separation_number(double earlier, double later, double w1, double w2) {
  require_non_negative("width sum w1 + w2", w1 + w2);
  return (later - earlier) / ((w2 + w1) * 0.5) - 1;
}

// Kovats retention index 100 (n + ln(t / t_n) / ln(t_{n+1} / t_n)) of an analyte between the
// n-alkane (before) and the n+1 alkane (after), all retention times in one unit. A negative time,
// or a before time not below the after time, is refused; a zero analyte or before time answers
// non_finite_result.
// Returns: the retention index I.
double retention_index_kovats(double analyte, double before, double after, double carbons) {
  require_non_negative("analyte time", analyte);
  require_non_negative("before time", before);
  if (before >= after)
    fail("before time must be below the after time, got " + num::format_float64(before) + " and " +
         num::format_float64(after));
  return (carbons + std::log(analyte / before) / std::log(after / before)) * 100;
}

// Linear velocity of the mobile phase: column length over dead time. A negative dead time is
// refused and a zero one answers non_finite_result.
// Returns: the velocity, in length per time unit.
double mobile_phase_velocity(double length, double dead) {
  require_non_negative("dead time", dead);
  return length / dead;
}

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
