// Module geometry: distances, cross products, polygons, hull, line
// intersection and bounding box on Point records (see geometry.h).
#include "library/geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::geometry {

namespace {

using Points = std::vector<Point>;

// sqrt(dx * dx + dy * dy), the first product fused.
double length(double dx, double dy) { return std::sqrt(rt::fma(dx, dx, dy * dy)); }

// a * b - c * d with c * d rounded and a * b fused.
double fused_difference(double a, double b, double c, double d) { return rt::fma(a, b, -(c * d)); }

}  // namespace

// Euclidean distance between two points.
// Returns: sqrt((a.x - b.x)^2 + (a.y - b.y)^2).
double distance_2d(const Point& a, const Point& b) { return length(a.x - b.x, a.y - b.y); }

// The z component of (a - o) x (b - o): positive when o, a, b turn counter-clockwise, negative when
// clockwise, 0 when collinear.
// Returns: (a.x - o.x)(b.y - o.y) - (a.y - o.y)(b.x - o.x).
double cross_product_2d(const Point& o, const Point& a, const Point& b) {
  return fused_difference(a.x - o.x, b.y - o.y, a.y - o.y, b.x - o.x);
}

// Even-odd (ray-casting) test of a point against a polygon given as its vertex list (not closed,
// either orientation); there is no separate boundary rule, so points on an edge may land either
// way. Fewer than 3 vertices answer false.
// Returns: true when the point is inside.
bool point_in_polygon(const Point& point, const Points& polygon) {
  const std::size_t n = polygon.size();
  if (n < 3) return false;
  bool inside = false;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const Point& pi = polygon[i];
    const Point& pj = polygon[j];
    if ((pi.y > point.y) == (pj.y > point.y)) continue;
    const double xc = pi.x + ((point.y - pi.y) * (pj.x - pi.x)) / (pj.y - pi.y);
    if (point.x < xc) inside = !inside;
  }
  return inside;
}

// Area of a simple polygon by the shoelace formula, whatever its orientation. Fewer than 3 vertices
// answer 0.0.
// Returns: the area (at least 0).
double polygon_area(const Points& polygon) {
  const std::size_t n = polygon.size();
  if (n < 3) return 0.0;
  double s = 0;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++)
    s = rt::fma(polygon[j].x + polygon[i].x, polygon[j].y - polygon[i].y, s);
  return std::fabs(s) * 0.5;
}

// Perimeter of a polygon, including the closing edge from the last vertex back to the first. Fewer
// than 2 vertices answer 0.0.
// Returns: the perimeter.
double polygon_perimeter(const Points& polygon) {
  const std::size_t n = polygon.size();
  if (n < 2) return 0.0;
  double total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = polygon[i];
    const Point& b = polygon[i + 1 == n ? 0 : i + 1];
    total += length(b.x - a.x, b.y - a.y);
  }
  return total;
}

// Convex hull by Andrew's monotone chain, collinear points on the hull dropped. Fewer than 3 points
// are answered unchanged.
// Returns: the hull's vertices counter-clockwise, starting at the smallest (x, y).
//
// The points are ordered by a stable sort on (x, y), which orders them
// exactly as an insertion sort would, in O(n log n).
Points convex_hull(const Points& points) {
  const std::size_t n = points.size();
  if (n < 3) return points;
  Points sorted = points;
  guard::charge(n, std::bit_width(n) * guard::kFewOps);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  auto chain = [](auto first, auto last) {
    Points c;
    for (auto it = first; it != last; ++it) {
      while (c.size() >= 2 && cross_product_2d(c[c.size() - 2], c.back(), *it) <= 0) c.pop_back();
      c.push_back(*it);
    }
    c.pop_back();
    return c;
  };
  Points hull = chain(sorted.begin(), sorted.end());
  const Points upper = chain(sorted.rbegin(), sorted.rend());
  hull.insert(hull.end(), upper.begin(), upper.end());
  return hull;
}

// Intersection point of the infinite lines through p1-p2 and through p3-p4 (not limited to the
// segments). Lines whose direction determinant d is 0 or below 1e-12 min(1, |p1 - p2| |p3 - p4|)
// in magnitude (parallel or coincident: at lengths below 1 the sine of their angle is below
// 1e-12) are refused (the generic failure).
// Returns: the intersection as a Point record.
Point line_intersection(const Point& p1, const Point& p2, const Point& p3, const Point& p4) {
  const double d = fused_difference(p1.x - p2.x, p3.y - p4.y, p1.y - p2.y, p3.x - p4.x);
  // The bound scales with the lines' lengths below 1, so short lines meet as
  // long ones do; above it the determinant's own 1e-12 holds.
  const double bound =
      1e-12 * std::fmin(1.0, length(p1.x - p2.x, p1.y - p2.y) * length(p3.x - p4.x, p3.y - p4.y));
  if (std::fabs(d) < bound || d == 0) {
    const auto at = [](const char* name, const Point& p) {
      return std::string(name) + " = (x " + num::format_float64(p.x) + ", y " + num::format_float64(p.y) + ")";
    };
    fail("the lines p1-p2 and p3-p4 are parallel or coincident (direction determinant " + num::format_float64(d) +
         ", below 1e-12 min(1, |p1 - p2| |p3 - p4|) = " + num::format_float64(bound) + " in magnitude): " +
         at("p1", p1) + ", " + at("p2", p2) + ", " + at("p3", p3) + ", " + at("p4", p4));
  }
  const double t = fused_difference(p1.x - p3.x, p3.y - p4.y, p3.x - p4.x, p1.y - p3.y) / d;
  return Point{rt::fma(t, p2.x - p1.x, p1.x), rt::fma(t, p2.y - p1.y, p1.y)};
}

// Centroid of a polygon by the signed-area formula (either orientation). An empty list answers (0,
// 0), one point itself, two points their midpoint, and a polygon of zero area (all vertices on one
// line) the mean of its vertices. A polygon of area below 1e-15 is taken again relative to its
// first vertex, scaled by a power of two near its extent, so a tiny polygon keeps its centroid.
// Returns: the centroid as a Point record.
Point centroid(const Points& polygon) {
  const std::size_t n = polygon.size();
  if (n == 0) return Point{0, 0};
  if (n == 1) return polygon[0];
  if (n == 2) return Point{(polygon[0].x + polygon[1].x) * 0.5, (polygon[0].y + polygon[1].y) * 0.5};
  // The signed-area sums of the vertices moved by -o and scaled by 2^-k.
  const auto sums = [&polygon, n](const Point& o, int k, double& sx, double& sy) {
    double a2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Point& pi = polygon[i];
      const Point& pj = polygon[i + 1 == n ? 0 : i + 1];
      const double xi = std::ldexp(pi.x - o.x, -k), yi = std::ldexp(pi.y - o.y, -k);
      const double xj = std::ldexp(pj.x - o.x, -k), yj = std::ldexp(pj.y - o.y, -k);
      const double c = fused_difference(xi, yj, xj, yi);
      sx = rt::fma(xi + xj, c, sx);
      sy = rt::fma(yi + yj, c, sy);
      a2 += c;
    }
    return a2 * 0.5;
  };
  double sx = 0, sy = 0;
  const double area = sums(Point{0, 0}, 0, sx, sy);
  if (std::fabs(area) >= 1e-15 || !std::isfinite(area)) return Point{sx / (6 * area), sy / (6 * area)};
  Point o = polygon[0];
  const auto extent_from = [&polygon](const Point& at) {
    double e = 0;
    for (const Point& p : polygon) e = std::fmax(e, std::fmax(std::fabs(p.x - at.x), std::fabs(p.y - at.y)));
    return e;
  };
  double extent = extent_from(o);
  if (!std::isfinite(extent)) {  // vertices too far apart to move; scale about the origin
    o = Point{0, 0};
    extent = extent_from(o);
  }
  int k = 0;
  std::frexp(extent, &k);
  sx = sy = 0;
  const double scaled_area = sums(o, k, sx, sy);
  if (scaled_area == 0) {
    double mx = 0, my = 0;
    for (const Point& p : polygon) {
      mx += p.x;
      my += p.y;
    }
    return Point{mx / static_cast<double>(n), my / static_cast<double>(n)};
  }
  return Point{o.x + std::ldexp(sx / (6 * scaled_area), k), o.y + std::ldexp(sy / (6 * scaled_area), k)};
}

// Axis-aligned bounding box of a set of points. An empty list answers [].
// Returns: [min_x, min_y, max_x, max_y].
std::vector<double> bounding_box(const Points& points) {
  if (points.empty()) return {};
  double min_x = points[0].x, min_y = points[0].y, max_x = points[0].x, max_y = points[0].y;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Point& p = points[i];
    if (p.x < min_x) min_x = p.x;
    if (p.y < min_y) min_y = p.y;
    if (p.x > max_x) max_x = p.x;
    if (p.y > max_y) max_y = p.y;
  }
  return {min_x, min_y, max_x, max_y};
}

const Module& module() {
  static const Module m{"geometry", {
      fn("distance_2d", &distance_2d),
      fn("cross_product_2d", &cross_product_2d),
      fn("point_in_polygon", &point_in_polygon),
      fn("polygon_area", &polygon_area),
      fn("polygon_perimeter", &polygon_perimeter),
      fn("convex_hull", &convex_hull),
      fn("line_intersection", &line_intersection),
      fn("centroid", &centroid),
      fn("bounding_box", &bounding_box),
  }};
  return m;
}

}  // namespace vorn::lib::geometry
