// Module geospatial.mapmatch: the distance from a point to a segment, and the
// matching of a track onto a network of polylines by dynamic programming over
// the segments near each track point.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "library/geodesy.h"
#include "library/geospatial/contract.h"
#include "library/geospatial/frame.h"
#include "library/geospatial/index.h"
#include "core/rtmath.h"

namespace vorn::lib::geospatial::mapmatch {

using namespace contract;
using frame::frame_metric_distance;

namespace {

using Values = std::vector<double>;
using Ints = std::vector<int64_t>;

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kQuarterCircleM = 10007543.398010286;  // of the 6371 km sphere
constexpr double kHalfCircleM = 20015086.79602057;
constexpr std::size_t kMaxCandidates = 32;
constexpr int64_t kMaxTrackPoints = 65536;
constexpr int64_t kMaxPolylines = 65536;
constexpr int64_t kMaxSegments = 1048576;
constexpr int64_t kGridTarget = 4;

std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }
bool finite(double x) { return std::isfinite(x); }
double finite_or_zero(double x) { return finite(x) ? x : 0.0; }

struct SegmentDistance {
  int64_t status = 0;
  bool ok = false;
  double distance = 0;
  int64_t nearest_part = 0;
  bool has_projection = false;
  double proj_x = 0;
  double proj_y = 0;
  bool has_fraction = false;
  double fraction = 0;
  bool has_length = false;
  double segment_length = 0;
};
VORN_RECORD(SegmentDistance, status, ok, distance, nearest_part, has_projection, proj_x, proj_y, has_fraction,
            fraction, has_length, segment_length)

SegmentDistance segment_failed(int64_t status) {
  SegmentDistance r;
  r.status = status;
  return r;
}

// 705, 707, 708, then 722 for Vincenty: the metric checks of both functions.
int64_t metric_defect(int64_t frame, int64_t metric) {
  if (const int64_t s = geo_metric_defect(frame, metric); s != kGeoOk) return s;
  return metric == kMetricVincenty ? kGeoMetricNotSupported : kGeoOk;
}

SegmentDistance solved(double distance, int64_t part, double proj_x, double proj_y, double fraction,
                       double length) {
  SegmentDistance r;
  r.status = kGeoOk;
  r.ok = r.has_projection = r.has_fraction = r.has_length = true;
  r.distance = distance;
  r.nearest_part = part;
  r.proj_x = proj_x;
  r.proj_y = proj_y;
  r.fraction = fraction;
  r.segment_length = length;
  return r;
}

// The segment computation for checked input.
SegmentDistance segment_distance(double px, double py, double ax, double ay, double bx, double by, int64_t frame,
                                 int64_t metric) {
  const double d_ab = finite_or_zero(frame_metric_distance(ax, ay, bx, by, frame, metric));
  const double d_pa = finite_or_zero(frame_metric_distance(px, py, ax, ay, frame, metric));
  const double d_pb = finite_or_zero(frame_metric_distance(px, py, bx, by, frame, metric));
  if (d_ab == 0) {
    SegmentDistance r = solved(d_pa, 1, ax, ay, 0.0, 0.0);
    r.has_fraction = false;
    return r;
  }
  if (frame == kFramePlane) {
    const double ux = bx - ax, uy = by - ay;
    double t = rt::fma(ux, px - ax, (py - ay) * uy) / rt::fma(ux, ux, uy * uy);
    if (!finite(t)) t = 0.0;
    const int64_t part = t <= 0 ? 1 : (t >= 1 ? 2 : 0);
    const double tc = std::clamp(t, 0.0, 1.0);
    const double qx = rt::fma(tc, ux, ax), qy = rt::fma(tc, uy, ay);
    return solved(frame_metric_distance(px, py, qx, qy, frame, metric), part, qx, qy, tc, d_ab);
  }
  const bool lon_x = frame == kFrameLonLat;
  const double lat_p = lon_x ? py : px, lon_p = lon_x ? px : py;
  const double lat_a = lon_x ? ay : ax, lon_a = lon_x ? ax : ay;
  const double lat_b = lon_x ? by : bx, lon_b = lon_x ? bx : by;
  if (lat_a == -lat_b && std::fabs(lon_a - lon_b) == 180.0) return segment_failed(kGeoScalarOutOfRange);
  const double t_ab = geodesy::initial_bearing(lat_a, lon_a, lat_b, lon_b);
  const double t_ap = geodesy::initial_bearing(lat_a, lon_a, lat_p, lon_p);
  const double t_ba = geodesy::initial_bearing(lat_b, lon_b, lat_a, lon_a);
  const double t_bp = geodesy::initial_bearing(lat_b, lon_b, lat_p, lon_p);
  if (std::cos((t_ap - t_ab) * kDegToRad) < 0 || std::cos((t_bp - t_ba) * kDegToRad) < 0) {
    if (d_pb < d_pa) return solved(d_pb, 2, bx, by, 1.0, d_ab);
    return solved(d_pa, 1, ax, ay, 0.0, d_ab);
  }
  double atd = finite_or_zero(geodesy::along_track_distance(lat_p, lon_p, lat_a, lon_a, lat_b, lon_b) * 1000.0);
  if (d_pa > kQuarterCircleM) atd = kHalfCircleM - atd;
  const double xtd = geodesy::cross_track_distance(lat_p, lon_p, lat_a, lon_a, lat_b, lon_b) * 1000.0;
  const double candidate = finite(xtd) ? std::fabs(xtd) : d_pa;
  const double distance = std::min(d_pb, std::min(d_pa, candidate));
  const std::vector<double> q = geodesy::destination_point(lat_a, lon_a, t_ab, atd / 1000.0);
  const double q_lat = finite_or_zero(q[0]), q_lon = finite_or_zero(q[1]);
  return solved(finite_or_zero(distance), 0, finite_or_zero(lon_x ? q_lon : q_lat),
                finite_or_zero(lon_x ? q_lat : q_lon), finite_or_zero(atd / d_ab), d_ab);
}

// 704 or 709 for one point of the segment checks.
int64_t point_defect(double x, double y, int64_t frame) {
  if (!finite(x) || !finite(y)) return kGeoNonFiniteCoordinate;
  return geo_pair_range_defect(x, y, frame);
}

// Distance from point p to the segment a-b in metres, with the nearest point: in the plane by
// orthogonal projection clamped to the segment; in a degree frame along the great circle through a
// and b (cross-track distance, or the nearer end when p lies behind either end). Metric 0 haversine
// or 2 Euclidean; Vincenty (1) is not supported (722). Refused: frame/metric mismatch (705, 707,
// 708), a non-finite (704) or out-of-range (709) point, antipodal segment ends (710). A zero-length
// segment answers the distance to a with no fraction.
// Returns: a SegmentDistance record: status (700 ok; codes: see the family's status table), ok,
// distance (m), nearest_part (0 the segment's interior, 1 end a, 2 end b), has_projection with
// proj_x and proj_y (the nearest point, in the frame's coordinates), has_fraction with fraction
// (position along a-b, 0 at a, 1 at b), and has_length with segment_length (m).
SegmentDistance point_to_segment_flat(double px, double py, double ax, double ay, double bx, double by,
                                      int64_t frame, int64_t metric) {
  if (const int64_t s = metric_defect(frame, metric); s != kGeoOk) return segment_failed(s);
  for (const auto& [x, y] : {std::pair{px, py}, std::pair{ax, ay}, std::pair{bx, by}})
    if (const int64_t s = point_defect(x, y, frame); s != kGeoOk) return segment_failed(s);
  return segment_distance(px, py, ax, ay, bx, by, frame, metric);
}

// ---- Map matching ------------------------------------------------------------------

struct GeoMatch {
  int64_t status = 0;
  int64_t n_points = 0;
  int64_t n_polylines = 0;
  int64_t n_segments = 0;
  bool candidates_capped = false;
  int64_t failed_point = -1;
  int64_t segments_examined = 0;
  int64_t cells_visited = 0;
  int64_t transitions = 0;
  bool has_cost = false;
  double total_cost = 0;
  bool has_max_distance = false;
  double max_distance = 0;
  Ints segment_of_point;
  Ints polyline_of_point;
  Values distance_of_point;
  Values snapped_x;
  Values snapped_y;
};
VORN_RECORD(GeoMatch, status, n_points, n_polylines, n_segments, candidates_capped, failed_point, segments_examined,
            cells_visited, transitions, has_cost, total_cost, has_max_distance, max_distance, segment_of_point,
            polyline_of_point, distance_of_point, snapped_x, snapped_y)

GeoMatch match_failed(int64_t status, int64_t n_points, int64_t n_polylines, int64_t failed_point = -1) {
  GeoMatch r;
  r.status = status;
  r.n_points = n_points;
  r.n_polylines = n_polylines;
  r.failed_point = failed_point;
  return r;
}

struct Candidate {
  int64_t segment = 0;
  double distance = 0;
  double x = 0, y = 0;
};

// Keeps the limit nearest candidates, ties by the lower segment index.
void insert_candidate(std::vector<Candidate>& list, const Candidate& c) {
  if (list.size() >= kMaxCandidates) {
    const Candidate& last = list.back();
    if (c.distance > last.distance || (c.distance == last.distance && c.segment > last.segment)) return;
  }
  auto pos = std::find_if(list.begin(), list.end(), [&](const Candidate& e) {
    return e.distance > c.distance || (e.distance == c.distance && e.segment > c.segment);
  });
  list.insert(pos, c);
  if (list.size() > kMaxCandidates) list.resize(kMaxCandidates);
}

// The network as segments between consecutive polyline vertices.
struct Network {
  Ints start;     // first vertex of each segment
  Ints polyline;  // polyline of each segment
  Values mid_x, mid_y;
  double ext_x = 0, ext_y = 0;  // half-extent of the largest segment along x and y
};

// Half the latitude range of the great-circle arc between two points about
// their mean latitude: the arc reaches its vertex latitude where that lies
// between the ends, beyond both of them.
double arc_lat_half_extent(double lat_a, double lon_a, double lat_b, double lon_b) {
  double lo = std::min(lat_a, lat_b), hi = std::max(lat_a, lat_b);
  const double pa = lat_a * kDegToRad, pb = lat_b * kDegToRad;
  // The arc's plane normal n = A x B; the vertex is the point of the circle
  // nearest a pole, at latitude acos(|n_z| / |n|).
  const double ax = std::cos(pa) * std::cos(lon_a * kDegToRad), ay = std::cos(pa) * std::sin(lon_a * kDegToRad);
  const double bx = std::cos(pb) * std::cos(lon_b * kDegToRad), by = std::cos(pb) * std::sin(lon_b * kDegToRad);
  const double az = std::sin(pa), bz = std::sin(pb);
  const double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
  const double nh = std::sqrt(nx * nx + ny * ny);
  if (nh > 0 && finite(nh)) {
    // Vertex direction: the component of the pole axis in the arc's plane,
    // v = z - n (n . z) / |n|^2, on either hemisphere.
    const double n2 = nx * nx + ny * ny + nz * nz;
    for (double sign : {1.0, -1.0}) {
      const double vx = sign * (-nx * nz / n2), vy = sign * (-ny * nz / n2), vz = sign * (1.0 - nz * nz / n2);
      // The vertex lies on the arc when A and B sit on opposite sides of it
      // along the circle: (A x V) and (V x B) point the same way as n.
      const double avx = ay * vz - az * vy, avy = az * vx - ax * vz, avz = ax * vy - ay * vx;
      const double vbx = vy * bz - vz * by, vby = vz * bx - vx * bz, vbz = vx * by - vy * bx;
      if (avx * nx + avy * ny + avz * nz > 0 && vbx * nx + vby * ny + vbz * nz > 0) {
        const double vertex_lat = std::atan2(vz, std::sqrt(vx * vx + vy * vy)) / kDegToRad;
        lo = std::min(lo, vertex_lat);
        hi = std::max(hi, vertex_lat);
      }
    }
  }
  const double mid = (lat_a + lat_b) * 0.5;
  return std::max(hi - mid, mid - lo);
}

// Matches a GPS track onto a network of polylines by dynamic programming (a Viterbi path): the
// network's vertices are concatenated in vertex_x and vertex_y, polyline p being vertices
// polyline_offsets[p]..polyline_offsets[p + 1] - 1, and each track point's candidates are the up to
// 32 nearest segments within radius metres (found through a grid index). The path minimises the sum
// of point-to-segment distances plus transition_weight times |track step - distance between snapped
// points|. Metric 0 or 2 only (Vincenty is 722). Refused: a radius not above 0 or a negative weight
// (710), the track's check, unsound offsets, over 65,536 track points or 1,048,576 segments or too
// much work (719), an invalid vertex (702), no segment at all or a track point with no candidate
// (720, with failed_point). An empty track answers status 700 with no matches.
// Returns: a GeoMatch record: status (700 ok; codes: see the family's status table), n_points,
// n_polylines, n_segments, candidates_capped (some point had 32 candidates), failed_point (-1 on
// success), segments_examined, cells_visited, transitions, has_cost with total_cost,
// has_max_distance with max_distance (m), and per track point segment_of_point (0-based over all
// segments in order), polyline_of_point, distance_of_point (m), snapped_x and snapped_y.
GeoMatch map_match_flat(const Values& track_x, const Values& track_y, int64_t n_points, const Values& vertex_x,
                        const Values& vertex_y, const Ints& polyline_offsets, int64_t n_polylines, double radius,
                        double transition_weight, int64_t frame, int64_t metric) {
  auto failed = [&](int64_t status, int64_t failed_point = -1) {
    return match_failed(status, n_points, n_polylines, failed_point);
  };
  if (const int64_t s = metric_defect(frame, metric); s != kGeoOk) return failed(s);
  if (!finite(radius) || !(radius > 0) || !finite(transition_weight) || transition_weight < 0)
    return failed(kGeoScalarOutOfRange);
  if (const int64_t s = geo_points_defect(track_x, track_y, n_points, frame, kGeoPointCeiling); s != kGeoOk)
    return failed(s);
  const auto n_vertices = static_cast<int64_t>(std::min(vertex_x.size(), vertex_y.size()));
  if (const int64_t s = geo_offsets_defect(polyline_offsets, n_polylines, n_vertices, kMaxPolylines); s != kGeoOk)
    return failed(s);
  if (n_points > kMaxTrackPoints) return failed(kGeoWorkBudgetExceeded);
  if (n_polylines == 0) return failed(kGeoNoCandidate, 0);

  // Every vertex of a segment must be a usable point; count before building.
  const bool degrees = frame != kFramePlane;
  int64_t n_segments = 0;
  for (std::size_t p = 0; p < at(n_polylines); ++p) {
    const int64_t begin = polyline_offsets[p], end = polyline_offsets[p + 1];
    if (end - begin < 2) continue;
    for (int64_t v = begin; v < end; ++v)
      if (point_defect(vertex_x[at(v)], vertex_y[at(v)], frame) != kGeoOk) return failed(kGeoCountExceedsArrays);
    n_segments += end - begin - 1;
  }
  if (n_segments > kMaxSegments) return failed(kGeoWorkBudgetExceeded);
  if (n_segments == 0) return failed(kGeoNoCandidate, 0);
  if (n_points == 0) {
    GeoMatch r = failed(kGeoOk);
    r.n_segments = n_segments;
    return r;
  }

  Network net;
  net.start.reserve(at(n_segments));
  net.polyline.reserve(at(n_segments));
  net.mid_x.reserve(at(n_segments));
  net.mid_y.reserve(at(n_segments));
  bool wraps = false;
  for (std::size_t p = 0; p < at(n_polylines); ++p)
    for (int64_t v = polyline_offsets[p]; v + 1 < polyline_offsets[p + 1]; ++v) {
      const double x0 = vertex_x[at(v)], y0 = vertex_y[at(v)], x1 = vertex_x[at(v) + 1], y1 = vertex_y[at(v) + 1];
      net.start.push_back(v);
      net.polyline.push_back(static_cast<int64_t>(p));
      net.mid_x.push_back((x0 + x1) * 0.5);
      net.mid_y.push_back((y0 + y1) * 0.5);
      double hx = std::fabs(x1 - x0) * 0.5, hy = std::fabs(y1 - y0) * 0.5;
      if (degrees) {
        const bool lon_x = frame == kFrameLonLat;
        const double lat_half = arc_lat_half_extent(lon_x ? y0 : x0, lon_x ? x0 : y0, lon_x ? y1 : x1,
                                                    lon_x ? x1 : y1);
        (lon_x ? hy : hx) = std::max(lon_x ? hy : hx, lat_half);
        // An arc spanning 180 degrees of longitude or more runs the other
        // way round (or over a pole): its points are not between its ends.
        if ((lon_x ? hx : hy) >= 90.0) wraps = true;
      }
      net.ext_x = std::max(net.ext_x, hx);
      net.ext_y = std::max(net.ext_y, hy);
    }
  // Such an arc can be near a point whose window misses its midpoint: the
  // windows then leave the degree range and every point scans all segments.
  if (wraps) (frame == kFrameLonLat ? net.ext_x : net.ext_y) = 360.0;

  const index::GeoGrid grid = index::grid_build_flat(net.mid_x, net.mid_y, n_segments, frame, kGridTarget);
  if (grid.status != kGeoOk) return failed(grid.status);

  GeoMatch r;
  r.n_points = n_points;
  r.n_polylines = n_polylines;
  r.n_segments = n_segments;
  const double dlat = radius / kMetresPerDegree;
  int64_t work = 0;
  std::vector<std::vector<Candidate>> cands(at(n_points));
  Ints all_segments;
  for (int64_t i = 0; i < n_points; ++i) {
    const double x = track_x[at(i)], y = track_y[at(i)];
    double hx = radius, hy = radius;
    if (frame == kFrameLonLat) {
      hx = geo_degree_box_half(radius, y);
      hy = dlat;
    } else if (frame == kFrameLatLon) {
      hx = dlat;
      hy = geo_degree_box_half(radius, x);
    }
    hx += net.ext_x;
    hy += net.ext_y;
    const index::GeoWindow w =
        index::grid_window_flat(grid.offsets, grid.ids, net.mid_x, net.mid_y, n_segments, grid.grid_side,
                                grid.min_x, grid.min_y, grid.cell_w, grid.cell_h, x - hx, y - hy, x + hx, y + hy, frame);
    const Ints* candidates = &w.ids;
    if (w.status == kGeoOk) {
      if (work > kGeoWorkBudget - (w.cells_visited + w.points_examined)) return failed(kGeoWorkBudgetExceeded, i);
      r.segments_examined += w.points_examined;
      r.cells_visited += w.cells_visited;
      work += w.cells_visited + w.points_examined;
    } else {
      if (work > kGeoWorkBudget - n_segments) return failed(kGeoWorkBudgetExceeded, i);
      if (all_segments.empty())
        for (int64_t s = 0; s < n_segments; ++s) all_segments.push_back(s);
      candidates = &all_segments;
      r.segments_examined += n_segments;
      work += n_segments;
    }
    std::vector<Candidate>& list = cands[at(i)];
    for (int64_t s : *candidates) {
      const std::size_t v = at(net.start[at(s)]);
      const SegmentDistance d =
          point_to_segment_flat(x, y, vertex_x[v], vertex_y[v], vertex_x[v + 1], vertex_y[v + 1], frame, metric);
      if (d.status == kGeoOk && d.ok && d.distance <= radius)
        insert_candidate(list, Candidate{s, d.distance, d.proj_x, d.proj_y});
    }
    if (list.empty()) return failed(kGeoNoCandidate, i);
    if (list.size() == kMaxCandidates) r.candidates_capped = true;
  }

  // Costs and back-pointers, point by point.
  std::vector<Values> cost(at(n_points));
  std::vector<Ints> back(at(n_points));
  for (const Candidate& c : cands[0]) {
    cost[0].push_back(c.distance);
    back[0].push_back(-1);
  }
  for (std::size_t t = 1; t < at(n_points); ++t) {
    const double d_track =
        frame_metric_distance(track_x[t - 1], track_y[t - 1], track_x[t], track_y[t], frame, metric);
    for (const Candidate& cj : cands[t]) {
      double best = 0;
      int64_t best_i = -1;
      for (std::size_t i = 0; i < cands[t - 1].size(); ++i) {
        const Candidate& ci = cands[t - 1][i];
        const double d_ij = frame_metric_distance(ci.x, ci.y, cj.x, cj.y, frame, metric);
        const double c = rt::fma(transition_weight, std::fabs(d_track - d_ij), cost[t - 1][i]);
        ++r.transitions;
        if (best_i < 0 || c < best) {
          best = c;
          best_i = static_cast<int64_t>(i);
        }
      }
      cost[t].push_back(best + cj.distance);
      back[t].push_back(best_i);
    }
  }
  const Values& last = cost[at(n_points) - 1];
  std::size_t end = 0;
  for (std::size_t j = 1; j < last.size(); ++j)
    if (last[j] < last[end]) end = j;
  r.total_cost = finite_or_zero(last[end]);

  r.segment_of_point.assign(at(n_points), -1);
  r.polyline_of_point.assign(at(n_points), -1);
  r.distance_of_point.assign(at(n_points), 0.0);
  r.snapped_x.assign(at(n_points), 0.0);
  r.snapped_y.assign(at(n_points), 0.0);
  int64_t pos = static_cast<int64_t>(end);
  for (std::size_t t = at(n_points); t-- > 0;) {
    if (pos < 0 || at(pos) >= cands[t].size()) pos = 0;
    const Candidate& c = cands[t][at(pos)];
    r.segment_of_point[t] = c.segment;
    r.polyline_of_point[t] = net.polyline[at(c.segment)];
    r.distance_of_point[t] = finite_or_zero(c.distance);
    r.snapped_x[t] = finite_or_zero(c.x);
    r.snapped_y[t] = finite_or_zero(c.y);
    r.max_distance = std::max(r.max_distance, r.distance_of_point[t]);
    pos = back[t][at(pos)];
  }
  r.status = kGeoOk;
  r.failed_point = -1;
  r.has_cost = r.has_max_distance = true;
  return r;
}

}  // namespace

const Module& module() {
  static const Module m{"geospatial.mapmatch", {
      fn("point_to_segment_flat", &point_to_segment_flat),
      fn("map_match_flat", &map_match_flat),
  }};
  return m;
}

}  // namespace vorn::lib::geospatial::mapmatch
