// Module "interval": closed real intervals with an explicit empty value.
//
// Every empty interval built here is {0, 0, true}. Records that come in are
// used as they are: bounds out of order are not normalised. No outward
// rounding: results are the plain Float64 formulas.
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::interval {

struct Interval {
  double lo = 0;
  double hi = 0;
  bool is_empty = false;
};
VORN_RECORD(Interval, lo, hi, is_empty)

namespace {

constexpr Interval kEmpty{0.0, 0.0, true};

// Running minimum and maximum from the first value, each replaced only by a
// strictly smaller or larger one (a NaN never replaces).
Interval hull_of(const double (&v)[4]) {
  double lo = v[0], hi = v[0];
  for (int k = 1; k < 4; ++k) {
    if (v[k] < lo) lo = v[k];
    if (v[k] > hi) hi = v[k];
  }
  return {lo, hi, false};
}

}  // namespace

// The empty interval, the value the interval functions answer when there is no result (an inverted
// construction, an operation on an empty operand, a disjoint intersection).
// Returns: the record {lo: 0.0, hi: 0.0, is_empty: true}.
Interval empty_interval() { return kEmpty; }

// Builds the closed interval [lo, hi]. An hi below lo answers the empty interval rather than
// swapping the bounds.
// Returns: an Interval record: lo and hi, the bounds; is_empty, false (true only for the empty
// interval {0, 0}).
Interval interval(double lo, double hi) { return hi < lo ? kEmpty : Interval{lo, hi, false}; }

// Interval sum [a.lo + b.lo, a.hi + b.hi], plain Float64 arithmetic without outward rounding.
// Either operand empty answers the empty interval.
// Returns: the sum as an Interval record (lo, hi, is_empty).
Interval interval_add(const Interval& a, const Interval& b) {
  if (a.is_empty || b.is_empty) return kEmpty;
  return {a.lo + b.lo, a.hi + b.hi, false};
}

// Interval difference [a.lo - b.hi, a.hi - b.lo], without outward rounding. Either operand empty
// answers the empty interval.
// Returns: the difference as an Interval record (lo, hi, is_empty).
Interval interval_sub(const Interval& a, const Interval& b) {
  if (a.is_empty || b.is_empty) return kEmpty;
  return {a.lo - b.hi, a.hi - b.lo, false};
}

// Interval product: the smallest and largest of the four bound products a.lo b.lo, a.lo b.hi, a.hi
// b.lo, a.hi b.hi, without outward rounding. Either operand empty answers the empty interval.
// Returns: the product as an Interval record (lo, hi, is_empty).
Interval interval_mul(const Interval& a, const Interval& b) {
  if (a.is_empty || b.is_empty) return kEmpty;
  return hull_of({a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi});
}

// Interval quotient a / b as a times [1 / b.hi, 1 / b.lo], without outward rounding. A divisor
// interval that contains zero (b.lo <= 0 <= b.hi) is refused; either operand empty answers the
// empty interval.
// Returns: the quotient as an Interval record (lo, hi, is_empty).
Interval interval_div(const Interval& a, const Interval& b) {
  if (a.is_empty || b.is_empty) return kEmpty;
  if (!(0 < b.lo || b.hi < 0))
    fail("interval_div: divisor b contains zero, its lo = " + num::format_float64(b.lo) + " and hi = " +
         num::format_float64(b.hi));
  double inv_lo = 1.0 / b.lo, inv_hi = 1.0 / b.hi;
  return hull_of({a.lo * inv_hi, a.lo * inv_lo, a.hi * inv_hi, a.hi * inv_lo});
}

// Whether x lies in the closed interval, lo <= x <= hi (bounds included). An empty interval
// contains nothing.
// Returns: true when x is inside the interval.
bool interval_contains(const Interval& iv, double x) { return !iv.is_empty && iv.lo <= x && x <= iv.hi; }

// Whether two closed intervals share at least one point (touching ends count). An empty operand
// overlaps nothing.
// Returns: true when the intervals intersect.
bool interval_overlaps(const Interval& a, const Interval& b) {
  return !a.is_empty && !b.is_empty && a.lo <= b.hi && b.lo <= a.hi;
}

// Intersection of two closed intervals, [max(a.lo, b.lo), min(a.hi, b.hi)]. Disjoint intervals, or
// an empty operand, answer the empty interval.
// Returns: the common part as an Interval record (lo, hi, is_empty).
Interval interval_intersection(const Interval& a, const Interval& b) {
  if (a.is_empty || b.is_empty) return kEmpty;
  double lo = rt::max(a.lo, b.lo), hi = rt::min(a.hi, b.hi);
  return hi < lo ? kEmpty : Interval{lo, hi, false};
}

// Smallest interval containing both operands, [min(a.lo, b.lo), max(a.hi, b.hi)], including any gap
// between them; an empty operand is ignored, and two empty operands answer the empty interval.
// Returns: the hull as an Interval record (lo, hi, is_empty).
Interval interval_union_hull(const Interval& a, const Interval& b) {
  if (a.is_empty && b.is_empty) return kEmpty;
  if (a.is_empty) return {b.lo, b.hi, false};
  if (b.is_empty) return {a.lo, a.hi, false};
  return {rt::min(a.lo, b.lo), rt::max(a.hi, b.hi), false};
}

// Width of an interval, hi - lo. An empty interval answers 0.0.
// Returns: the width.
double interval_width(const Interval& iv) { return iv.is_empty ? 0.0 : iv.hi - iv.lo; }
// Midpoint of an interval, (lo + hi) / 2. An empty interval answers 0.0.
// Returns: the centre.
double interval_midpoint(const Interval& iv) { return iv.is_empty ? 0.0 : (iv.lo + iv.hi) * 0.5; }
// Radius of an interval, half its width, (hi - lo) / 2. An empty interval answers 0.0.
// Returns: the half-width.
double interval_radius(const Interval& iv) { return iv.is_empty ? 0.0 : (iv.hi - iv.lo) * 0.5; }

const Module& module() {
  static const Module m{"interval",
                        {
                            fn("empty_interval", &empty_interval),
                            fn("interval", &interval),
                            fn("interval_add", &interval_add),
                            fn("interval_sub", &interval_sub),
                            fn("interval_mul", &interval_mul),
                            fn("interval_div", &interval_div),
                            fn("interval_contains", &interval_contains),
                            fn("interval_overlaps", &interval_overlaps),
                            fn("interval_intersection", &interval_intersection),
                            fn("interval_union_hull", &interval_union_hull),
                            fn("interval_width", &interval_width),
                            fn("interval_midpoint", &interval_midpoint),
                            fn("interval_radius", &interval_radius),
                        }};
  return m;
}

}  // namespace vorn::lib::interval
