// Module "interval": closed real intervals with an explicit empty value.
//
// Every empty interval built here is {0, 0, true}. Records that come in are
// used as they are: bounds out of order are not normalised. No outward
// rounding: results are the plain Float64 formulas.
#include "core/bind.h"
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

Interval empty_interval() { return kEmpty; }

Interval interval(double lo, double hi) { return hi < lo ? kEmpty : Interval{lo, hi, false}; }

Interval interval_add(const Interval& a, const Interval& b) {
  if (a.is_empty || b.is_empty) return kEmpty;
  return {a.lo + b.lo, a.hi + b.hi, false};
}

Interval interval_sub(const Interval& a, const Interval& b) {
  if (a.is_empty || b.is_empty) return kEmpty;
  return {a.lo - b.hi, a.hi - b.lo, false};
}

Interval interval_mul(const Interval& a, const Interval& b) {
  if (a.is_empty || b.is_empty) return kEmpty;
  return hull_of({a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi});
}

Interval interval_div(const Interval& a, const Interval& b) {
  if (a.is_empty || b.is_empty) return kEmpty;
  if (!(0 < b.lo || b.hi < 0)) fail("interval_div: divisor interval contains zero");
  double inv_lo = 1.0 / b.lo, inv_hi = 1.0 / b.hi;
  return hull_of({a.lo * inv_hi, a.lo * inv_lo, a.hi * inv_hi, a.hi * inv_lo});
}

bool interval_contains(const Interval& iv, double x) { return !iv.is_empty && iv.lo <= x && x <= iv.hi; }

bool interval_overlaps(const Interval& a, const Interval& b) {
  return !a.is_empty && !b.is_empty && a.lo <= b.hi && b.lo <= a.hi;
}

Interval interval_intersection(const Interval& a, const Interval& b) {
  if (a.is_empty || b.is_empty) return kEmpty;
  double lo = rt::max(a.lo, b.lo), hi = rt::min(a.hi, b.hi);
  return hi < lo ? kEmpty : Interval{lo, hi, false};
}

Interval interval_union_hull(const Interval& a, const Interval& b) {
  if (a.is_empty && b.is_empty) return kEmpty;
  if (a.is_empty) return {b.lo, b.hi, false};
  if (b.is_empty) return {a.lo, a.hi, false};
  return {rt::min(a.lo, b.lo), rt::max(a.hi, b.hi), false};
}

double interval_width(const Interval& iv) { return iv.is_empty ? 0.0 : iv.hi - iv.lo; }
double interval_midpoint(const Interval& iv) { return iv.is_empty ? 0.0 : (iv.lo + iv.hi) * 0.5; }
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
