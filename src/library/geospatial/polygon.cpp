// Module geospatial.polygon: one ring as flat coordinate lists. Vertex i is
// (xs[i], ys[i]), edge i runs to vertex (i + 1) mod n; rings are never closed,
// reordered or deduplicated. Every entry point runs the input check first,
// and nothing reads past the n elements it vouched for.
#include "library/geospatial/polygon.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "library/geometry.h"
#include "library/geospatial/contract.h"
#include "library/geospatial/frame.h"
#include "core/rtmath.h"

namespace vorn::lib::geospatial::polygon {

using namespace contract;
using Coords = std::vector<double>;

struct RingReport {
  int64_t status = 0;
  int64_t n = 0;
  int64_t frame = 0;
  bool closed = false;
  bool has_three_vertices = false;
  double area = 0;
  double signed_area = 0;
  int64_t orientation = 0;
  bool area_consistent = false;
  bool has_two_vertices = false;
  double perimeter = 0;
  bool intersection_checked = false;
  bool self_intersecting = false;
  int64_t first_edge = -1;
  int64_t second_edge = -1;
  int64_t duplicate_vertices = 0;
  bool convex = false;
  bool ok = false;
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};
VORN_RECORD(RingReport, status, n, frame, closed, has_three_vertices, area, signed_area, orientation,
            area_consistent, has_two_vertices, perimeter, intersection_checked, self_intersecting, first_edge,
            second_edge, duplicate_vertices, convex, ok, min_x, min_y, max_x, max_y)

struct PipResult {
  int64_t status = 0;
  int64_t location = 0;
  bool on_boundary = false;
  bool inside_even_odd = false;
  bool inside_nonzero = false;
  int64_t crossings = 0;
  int64_t winding = 0;
  int64_t boundary_edge = -1;
};
VORN_RECORD(PipResult, status, location, on_boundary, inside_even_odd, inside_nonzero, crossings, winding,
            boundary_edge)

struct RingArea {
  int64_t status = 0;
  bool computed = false;
  double area = 0;
  double signed_area = 0;
  int64_t orientation = 0;
  bool projected = false;
  double centre_lat = 0, centre_lon = 0;
  double lon_span = 0, lat_span = 0;
};
VORN_RECORD(RingArea, status, computed, area, signed_area, orientation, projected, centre_lat, centre_lon, lon_span,
            lat_span)

struct ClipResult {
  int64_t status = 0;
  int64_t vertex_count = 0;
  bool empty = false;
  bool is_polygon = false;
  double area = 0;
  bool subject_convex = false;
  bool clip_accepted = false;
  std::vector<double> xs;
  std::vector<double> ys;
};
VORN_RECORD(ClipResult, status, vertex_count, empty, is_polygon, area, subject_convex, clip_accepted, xs, ys)

namespace {

constexpr int64_t kRingCeiling = 65536;
constexpr int64_t kIntersectionLimit = 2048;
constexpr int64_t kLocationOutside = 0, kLocationInside = 1, kLocationBoundary = 2;

double zero_if_not_finite(double v) { return num::finite(v) ? v : 0.0; }

// A read-only view of the first n vertices of a ring.
struct Ring {
  const Coords& xs;
  const Coords& ys;
  std::size_t n;
  std::size_t next(std::size_t i) const { return i + 1 == n ? 0 : i + 1; }
};

// (q - p) x (r - p): positive when p -> q -> r turns counter-clockwise. The
// first product is fused, the second rounded.
double orient(double px, double py, double qx, double qy, double rx, double ry) {
  return rt::fma(qx - px, ry - py, -((qy - py) * (rx - px)));
}

double orient(const Ring& g, std::size_t p, std::size_t q, std::size_t r) {
  return orient(g.xs[p], g.ys[p], g.xs[q], g.ys[q], g.xs[r], g.ys[r]);
}

// Vertex r on the closed segment pq, no tolerance.
bool on_segment(const Ring& g, std::size_t p, std::size_t q, std::size_t r) {
  if (orient(g, p, q, r) != 0) return false;
  const double rx = g.xs[r], ry = g.ys[r];
  return std::fmin(g.xs[p], g.xs[q]) <= rx && rx <= std::fmax(g.xs[p], g.xs[q]) && std::fmin(g.ys[p], g.ys[q]) <= ry &&
         ry <= std::fmax(g.ys[p], g.ys[q]);
}

bool opposite(double a, double b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

std::vector<geometry::Point> as_points(const Coords& xs, const Coords& ys, std::size_t n) {
  std::vector<geometry::Point> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = geometry::Point{xs[i], ys[i]};
  return p;
}

// -2 x the signed area: negative for a counter-clockwise ring.
double ring_shoelace_sum(const Coords& xs, const Coords& ys, std::size_t n) {
  if (n < 3) return 0.0;
  double s = 0;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) s = rt::fma(xs[j] + xs[i], ys[j] - ys[i], s);
  return s;
}

int64_t orientation_of(double s) { return s < 0 ? 1 : s > 0 ? -1 : 0; }

bool ring_is_convex(const Ring& g) {
  if (g.n < 3) return false;
  bool pos = false, neg = false;
  for (std::size_t i = 0; i < g.n; ++i) {
    const std::size_t b = g.next(i), c = g.next(b);
    const double t = orient(g, i, b, c);
    if (t > 0) pos = true;
    if (t < 0) neg = true;
  }
  return !(pos && neg);
}

struct Intersection {
  bool within_limit = false;
  bool found = false;
  int64_t first = -1, second = -1;
};

// The first pair of edges (d, j), d ascending then j ascending, that touch
// or cross; searched only for 4 <= n <= 2048.
Intersection ring_self_intersection(const Ring& g) {
  Intersection r;
  r.within_limit = g.n <= static_cast<std::size_t>(kIntersectionLimit);
  if (!r.within_limit || g.n < 4) return r;
  const std::size_t n = g.n;
  for (std::size_t d = 0; d + 1 < n; ++d) {
    const std::size_t p1 = d, p2 = d + 1;
    for (std::size_t j = d + 1; j < n; ++j) {
      const std::size_t p3 = j, p4 = g.next(j);
      bool meet;
      if (j == d + 1) {
        meet = on_segment(g, p1, p2, p4) || on_segment(g, p2, p4, p1);
      } else if (d == 0 && j == n - 1) {
        meet = on_segment(g, p1, p2, p3) || on_segment(g, p3, p1, p2);
      } else {
        const bool crossing = opposite(orient(g, p1, p2, p3), orient(g, p1, p2, p4)) &&
                              opposite(orient(g, p3, p4, p1), orient(g, p3, p4, p2));
        meet = crossing || on_segment(g, p3, p4, p1) || on_segment(g, p3, p4, p2) || on_segment(g, p1, p2, p3) ||
               on_segment(g, p1, p2, p4);
      }
      if (meet) {
        r.found = true;
        r.first = static_cast<int64_t>(d);
        r.second = static_cast<int64_t>(j);
        return r;
      }
    }
  }
  return r;
}

// Boundary first (first edge holding the point), then the even-odd crossings
// of a ray towards +x, half-open in y; the winding number rides along.
PipResult classify_point_in_ring(const Ring& g, double px, double py) {
  PipResult r;
  r.status = g.n < 3 ? kGeoRingNoInterior : kGeoOk;
  if (g.n == 0) return r;
  for (std::size_t i = 0; i < g.n; ++i) {
    const std::size_t k = g.next(i);
    const double x1 = g.xs[i], y1 = g.ys[i], x2 = g.xs[k], y2 = g.ys[k];
    const double t = orient(x1, y1, x2, y2, px, py);
    if (t == 0 && std::fmin(x1, x2) <= px && px <= std::fmax(x1, x2) && std::fmin(y1, y2) <= py &&
        py <= std::fmax(y1, y2)) {
      r.location = kLocationBoundary;
      r.on_boundary = true;
      r.boundary_edge = static_cast<int64_t>(i);
      return r;
    }
  }
  if (g.n >= 3) {
    for (std::size_t i = 0; i < g.n; ++i) {
      const std::size_t k = g.next(i);
      const double x1 = g.xs[i], y1 = g.ys[i], x2 = g.xs[k], y2 = g.ys[k];
      const double t = orient(x1, y1, x2, y2, px, py);
      if (y1 <= py && py < y2) {
        if (t > 0) {
          ++r.crossings;
          ++r.winding;
        }
      } else if (y2 <= py && py < y1) {
        if (t < 0) {
          ++r.crossings;
          --r.winding;
        }
      }
    }
  }
  r.inside_even_odd = r.crossings % 2 == 1;
  r.inside_nonzero = r.winding != 0;
  r.location = r.inside_even_odd ? kLocationInside : kLocationOutside;
  return r;
}

// The ring census's verdict: pole first, then the antimeridian.
int64_t frame_gate(const Coords& xs, const Coords& ys, int64_t n, int64_t frame) {
  const frame::RingFrameCensus c = frame::frame_ring_census_flat(xs, ys, n, frame);
  if (c.status != kGeoOk) return c.status;
  if (!geo_is_degree_frame(frame)) return kGeoOk;
  if (c.encircles_pole) return kGeoEncirclesPole;
  if (c.antimeridian_jumps >= 1) return kGeoCrossesAntimeridian;
  return kGeoOk;
}

int64_t pair_budget(int64_t a, int64_t b) {
  return geo_cells_fit(a, b, kGeoWorkBudget) ? kGeoOk : kGeoWorkBudgetExceeded;
}

}  // namespace

// Tells whether a ring (first n vertices of xs, ys; never closed implicitly or reordered) can be
// treated as planar: the points' check of `geospatial.contract.geo_points_defect`, and in a degree
// frame neither encircling a pole (713) nor crossing the antimeridian (712), as
// `geospatial.frame.frame_ring_census_flat` judges them.
// Returns: the status Int, 700 (ok) when the ring is planar-safe; codes: see the family's status
// table.
int64_t ring_planar_defect_flat(const Coords& xs, const Coords& ys, int64_t n, int64_t frame) {
  return frame_gate(xs, ys, n, frame);
}

// Full report on a ring of the first n vertices (at most 65,536; vertex i joined to vertex (i + 1)
// mod n, coordinates used as planar): closure, bounding box, perimeter, area by the shoelace
// formula with its sign and orientation, convexity, repeated consecutive vertices and the first
// pair of edges that touch or cross (searched only for 4..2,048 vertices). Areas and lengths are in
// the frame's coordinate units (degrees in a degree frame). Refused: the points' check, then a
// pole-encircling (713) or antimeridian-crossing (712) ring; n = 0 answers status 700 with ok
// false.
// Returns: a RingReport record: status (700 ok; codes: see the family's status table), n, frame,
// closed, has_three_vertices, area, signed_area (positive counter-clockwise), orientation (1
// counter-clockwise, -1 clockwise, 0 degenerate), area_consistent, has_two_vertices, perimeter,
// intersection_checked, self_intersecting, first_edge and second_edge (0-based, -1 when none),
// duplicate_vertices, convex, ok, min_x, min_y, max_x, max_y.
RingReport ring_report_flat(const Coords& xs, const Coords& ys, int64_t n, int64_t frame) {
  RingReport r;
  r.n = n;
  r.frame = frame;
  r.status = geo_points_defect(xs, ys, n, frame, kRingCeiling);
  if (r.status == kGeoOk) r.status = frame_gate(xs, ys, n, frame);
  if (r.status != kGeoOk || n == 0) return r;
  const Ring g{xs, ys, static_cast<std::size_t>(n)};
  r.closed = g.n >= 2 && xs[g.n - 1] == xs[0] && ys[g.n - 1] == ys[0];
  r.min_x = r.max_x = xs[0];
  r.min_y = r.max_y = ys[0];
  for (std::size_t i = 0; i < g.n; ++i) {
    r.min_x = std::fmin(r.min_x, xs[i]);
    r.max_x = std::fmax(r.max_x, xs[i]);
    r.min_y = std::fmin(r.min_y, ys[i]);
    r.max_y = std::fmax(r.max_y, ys[i]);
    const std::size_t k = g.next(i);
    if (xs[i] == xs[k] && ys[i] == ys[k]) ++r.duplicate_vertices;
  }
  r.has_two_vertices = g.n >= 2;
  r.has_three_vertices = g.n >= 3;
  const std::vector<geometry::Point> points = as_points(xs, ys, g.n);
  r.perimeter = geometry::polygon_perimeter(points);
  if (g.n >= 3) {
    r.area = geometry::polygon_area(points);
    const double s = ring_shoelace_sum(xs, ys, g.n);
    r.orientation = orientation_of(s);
    r.area_consistent = std::fabs(s) * 0.5 == r.area;
    r.convex = ring_is_convex(g);
  }
  const Intersection hit = ring_self_intersection(g);
  r.intersection_checked = hit.within_limit;
  r.self_intersecting = hit.found;
  r.first_edge = hit.first;
  r.second_edge = hit.second;
  r.signed_area = zero_if_not_finite(r.area * static_cast<double>(r.orientation));
  r.area = zero_if_not_finite(r.area);
  r.perimeter = zero_if_not_finite(r.perimeter);
  r.ok = true;
  return r;
}

// Locates one point against a ring (first n vertices, at most 65,536, planar coordinates): on the
// boundary when it lies on an edge exactly (no tolerance), otherwise inside by the even-odd rule of
// a ray toward +x; the winding number is reported too. Refused: the ring's check, a non-finite
// (704) or out-of-range (709) point, a pole-encircling or antimeridian-crossing ring (713, 712);
// fewer than 3 vertices answer 714 with the location still computed.
// Returns: a PipResult record: status (700 ok; codes: see the family's status table), location (0
// outside, 1 inside, 2 on the boundary), on_boundary, inside_even_odd, inside_nonzero, crossings,
// winding, boundary_edge (0-based edge index, -1 when not on the boundary).
PipResult point_in_ring_flat(double px, double py, const Coords& xs, const Coords& ys, int64_t n, int64_t frame) {
  PipResult r;
  r.status = geo_points_defect(xs, ys, n, frame, kRingCeiling);
  if (r.status != kGeoOk) return r;
  if (!num::finite(px) || !num::finite(py)) {
    r.status = kGeoNonFiniteCoordinate;
    return r;
  }
  r.status = geo_pair_range_defect(px, py, frame);
  if (r.status != kGeoOk) return r;
  r.status = frame_gate(xs, ys, n, frame);
  if (r.status != kGeoOk) return r;
  return classify_point_in_ring(Ring{xs, ys, static_cast<std::size_t>(n)}, px, py);
}

// Locates each of the first m query points against a ring (first n vertices) as
// `geospatial.polygon.point_in_ring_flat` does. Refused: the query points' check (at most
// 1,048,576), the ring's check (at most 65,536), n * m over 2^26 (719), a pole-encircling or
// antimeridian-crossing ring, fewer than 3 vertices (714).
// Returns: a RingClassification record: status (700 ok; codes: see the family's status table),
// point_count, inside_count, boundary_count, outside_count, work (n * m) and locations (0 outside,
// 1 inside, 2 boundary; one per query point in input order).
RingClassification points_in_ring_flat(const Coords& query_xs, const Coords& query_ys, int64_t m, const Coords& xs,
                                       const Coords& ys, int64_t n, int64_t frame) {
  RingClassification r;
  r.status = geo_points_defect(query_xs, query_ys, m, frame, kGeoPointCeiling);
  if (r.status == kGeoOk) r.status = geo_points_defect(xs, ys, n, frame, kRingCeiling);
  if (r.status == kGeoOk) r.status = pair_budget(n, m);
  if (r.status == kGeoOk) r.status = frame_gate(xs, ys, n, frame);
  if (r.status == kGeoOk && n < 3) r.status = kGeoRingNoInterior;
  if (r.status != kGeoOk || m == 0) return r;
  const Ring g{xs, ys, static_cast<std::size_t>(n)};
  const auto count = static_cast<std::size_t>(m);
  r.locations.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const int64_t loc = classify_point_in_ring(g, query_xs[k], query_ys[k]).location;
    r.locations.push_back(loc);
    if (loc == kLocationInside)
      ++r.inside_count;
    else if (loc == kLocationBoundary)
      ++r.boundary_count;
    else
      ++r.outside_count;
  }
  r.point_count = m;
  r.work = n * m;
  return r;
}

// Area of a ring of the first n vertices (at most 65,536): in the plane by the shoelace formula
// (square metres for metre coordinates); in a degree frame after projecting equirectangularly on
// the 6371 km sphere about the centre of the ring's bounding box, in square metres (good for small
// rings). Refused: the points' check, a pole-encircling (713) or antimeridian-crossing (712) ring;
// fewer than 3 vertices answer status 700 with computed false.
// Returns: a RingArea record: status (700 ok; codes: see the family's status table), computed,
// area, signed_area (positive counter-clockwise), orientation (1 counter-clockwise, -1 clockwise, 0
// degenerate), projected, centre_lat and centre_lon (the projection origin), lon_span and lat_span
// (degrees).
RingArea ring_area_flat(const Coords& xs, const Coords& ys, int64_t n, int64_t frame) {
  RingArea r;
  r.status = geo_points_defect(xs, ys, n, frame, kRingCeiling);
  if (r.status == kGeoOk) r.status = frame_gate(xs, ys, n, frame);
  if (r.status != kGeoOk || n < 3) return r;
  const auto count = static_cast<std::size_t>(n);
  double area, s;
  if (!geo_is_degree_frame(frame)) {
    area = geometry::polygon_area(as_points(xs, ys, count));
    s = ring_shoelace_sum(xs, ys, count);
  } else {
    const frame::RingFrameCensus c = frame::frame_ring_census_flat(xs, ys, n, frame);
    const bool lon_is_x = frame == kFrameLonLat;
    const double lat_min = lon_is_x ? c.min_y : c.min_x, lat_max = lon_is_x ? c.max_y : c.max_x;
    const double lon_min = lon_is_x ? c.min_x : c.min_y, lon_max = lon_is_x ? c.max_x : c.max_y;
    const double lat0 = (lat_min + lat_max) * 0.5, lon0 = (lon_min + lon_max) * 0.5;
    const frame::ProjectedPoints p = frame::frame_project_flat(xs, ys, n, frame, lat0, lon0);
    area = geometry::polygon_area(as_points(p.eastings, p.northings, p.eastings.size()));
    s = ring_shoelace_sum(p.eastings, p.northings, p.eastings.size());
    r.projected = true;
    r.centre_lat = zero_if_not_finite(lat0);
    r.centre_lon = zero_if_not_finite(lon0);
    r.lon_span = zero_if_not_finite(lon_max - lon_min);
    r.lat_span = zero_if_not_finite(lat_max - lat_min);
  }
  r.orientation = orientation_of(s);
  r.area = zero_if_not_finite(area);
  r.signed_area = zero_if_not_finite(area * static_cast<double>(r.orientation));
  r.computed = true;
  return r;
}

// Intersection of a subject ring with a convex clip ring by Sutherland-Hodgman clipping (either
// orientation; a vertex on a clip line counts as inside), in the frame's planar coordinates. The
// subject need not be convex, but a concave subject may yield degenerate connecting edges. Refused:
// either ring's check, subject_n * clip_n over 2^26 (719), fewer than 3 vertices (714), a pole or
// antimeridian problem (713, 712), a clip ring that is not convex or touches itself (716; over
// 2,048 vertices 719).
// Returns: a ClipResult record: status (700 ok; codes: see the family's status table),
// vertex_count, empty, is_polygon (3 or more vertices), area (shoelace, in squared coordinate
// units), subject_convex, clip_accepted, and the result's xs and ys.
ClipResult ring_intersect_convex_flat(const Coords& subject_xs, const Coords& subject_ys, int64_t subject_n,
                                      const Coords& clip_xs, const Coords& clip_ys, int64_t clip_n, int64_t frame) {
  ClipResult r;
  r.status = geo_points_defect(subject_xs, subject_ys, subject_n, frame, kRingCeiling);
  if (r.status == kGeoOk) r.status = geo_points_defect(clip_xs, clip_ys, clip_n, frame, kRingCeiling);
  if (r.status == kGeoOk) r.status = pair_budget(subject_n, clip_n);
  if (r.status == kGeoOk && (subject_n < 3 || clip_n < 3)) r.status = kGeoRingNoInterior;
  if (r.status == kGeoOk) r.status = frame_gate(subject_xs, subject_ys, subject_n, frame);
  if (r.status == kGeoOk) r.status = frame_gate(clip_xs, clip_ys, clip_n, frame);
  if (r.status != kGeoOk) return r;
  const Ring subject{subject_xs, subject_ys, static_cast<std::size_t>(subject_n)};
  const Ring clip{clip_xs, clip_ys, static_cast<std::size_t>(clip_n)};
  r.subject_convex = ring_is_convex(subject);
  if (!ring_is_convex(clip)) {
    r.status = kGeoClipNotConvex;
    return r;
  }
  const Intersection hit = ring_self_intersection(clip);
  if (!hit.within_limit || hit.found) {
    r.status = hit.within_limit ? kGeoClipNotConvex : kGeoWorkBudgetExceeded;
    return r;
  }
  const double sign = ring_shoelace_sum(clip_xs, clip_ys, clip.n) < 0 ? 1.0 : -1.0;
  Coords wx(subject_xs.begin(), subject_xs.begin() + subject_n);
  Coords wy(subject_ys.begin(), subject_ys.begin() + subject_n);
  // Each pass emits at most two vertices per working vertex and pays for the
  // working ring (two tests and a copy or intersection a vertex) as it begins.
  for (std::size_t k = 0; k < clip.n; ++k) {
    const std::size_t kb = clip.next(k);
    const double ax = clip_xs[k], ay = clip_ys[k], bx = clip_xs[kb], by = clip_ys[kb];
    if (ax == bx && ay == by) continue;
    if (wx.empty()) break;
    const std::size_t f = wx.size();
    guard::check_allocation(2 * f, sizeof(double));
    guard::charge(f, guard::kFewOps);
    Coords nx, ny;
    nx.reserve(f);
    ny.reserve(f);
    for (std::size_t j = 0; j < f; ++j) {
      const std::size_t q = j + 1 == f ? 0 : j + 1;
      const double pxv = wx[j], pyv = wy[j], qxv = wx[q], qyv = wy[q];
      const double sp = rt::fma(bx - ax, pyv - ay, -((pxv - ax) * (by - ay))) * sign;
      if (sp >= 0) {
        nx.push_back(pxv);
        ny.push_back(pyv);
      }
      const double sq = rt::fma(-(by - ay), qxv - ax, (bx - ax) * (qyv - ay)) * sign;
      if (opposite(sp, sq)) {
        const double d = rt::fma(pxv - qxv, ay - by, -((pyv - qyv) * (ax - bx)));
        if (std::fabs(d) < 1e-12) continue;
        const double t = rt::fma(pxv - ax, ay - by, -((pyv - ay) * (ax - bx))) / d;
        nx.push_back(rt::fma(t, qxv - pxv, pxv));
        ny.push_back(rt::fma(t, qyv - pyv, pyv));
      }
    }
    wx = std::move(nx);
    wy = std::move(ny);
  }
  const std::size_t f = wx.size();
  r.clip_accepted = true;
  r.vertex_count = static_cast<int64_t>(f);
  r.empty = f == 0;
  r.is_polygon = f >= 3;
  if (f >= 3) r.area = zero_if_not_finite(geometry::polygon_area(as_points(wx, wy, f)));
  r.xs = std::move(wx);
  r.ys = std::move(wy);
  return r;
}

const Module& module() {
  static const Module m{"geospatial.polygon", {
      fn("ring_planar_defect_flat", &ring_planar_defect_flat),
      fn("ring_report_flat", &ring_report_flat),
      fn("point_in_ring_flat", &point_in_ring_flat),
      fn("points_in_ring_flat", &points_in_ring_flat),
      fn("ring_area_flat", &ring_area_flat),
      fn("ring_intersect_convex_flat", &ring_intersect_convex_flat),
  }};
  return m;
}

}  // namespace vorn::lib::geospatial::polygon
