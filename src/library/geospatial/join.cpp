// Module geospatial.join: pairs of points within a distance, points against
// polygon rings, and crow-fly and road-network distance matrices.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "library/geospatial/contract.h"
#include "library/geospatial/frame.h"
#include "library/geospatial/index.h"
#include "library/geospatial/polygon.h"
#include "library/graph_analytics/adjacency.h"
#include "numeric/sort.h"

namespace vorn::lib::geospatial::join {

using namespace contract;
using frame::frame_metric_distance;
using frame::frame_metric_undefined;

namespace {

using Values = std::vector<double>;
using Ints = std::vector<int64_t>;

constexpr int64_t kGridTarget = 4;
// The shortest meridian degree of the WGS84 ellipsoid (at the equator), in
// metres: the latitude half-width of a Vincenty window is measured with it so
// that the window holds every point within the radius.
constexpr double kWgs84MinMetresPerDegree = 110574.27;
// Bytes the list members of one record may take: the reply frame less room
// for the record's other fields and the envelope.
constexpr uint64_t kListReplyBytes = guard::kMaxReplyBytes - 4096;

std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }
bool finite(double x) { return std::isfinite(x); }
double finite_or_zero(double x) { return finite(x) ? x : 0.0; }

// a * b <= limit for non-negative counts, without overflow.
bool product_within(int64_t a, int64_t b, int64_t limit) { return geo_cells_fit(a, b, limit); }

// Text length of a value in a reply list, its separator included.
uint64_t text_bytes(double v, std::string& scratch) {
  scratch.clear();
  num::append_float64(scratch, v);
  return scratch.size() + 1;
}
uint64_t text_bytes(int64_t v, std::string& scratch) {
  scratch.clear();
  num::append_int(scratch, v);
  return scratch.size() + 1;
}

// ---- Within-distance join ----------------------------------------------------------

struct GeoJoin {
  int64_t status = 0;
  int64_t a_n = 0;
  int64_t b_n = 0;
  int64_t pairs = 0;
  bool truncated = false;
  int64_t points_examined = 0;
  int64_t cells_visited = 0;
  int64_t brute_force_pairs = 0;
  bool inputs_nonempty = false;
  double examined_fraction = 0;
  int64_t failed_a_index = -1;
  Ints a_index;
  Ints b_index;
  Values distance_m;
};
VORN_RECORD(GeoJoin, status, a_n, b_n, pairs, truncated, points_examined, cells_visited, brute_force_pairs,
            inputs_nonempty, examined_fraction, failed_a_index, a_index, b_index, distance_m)

GeoJoin join_failed(int64_t status, int64_t a_n, int64_t b_n, int64_t failed_a_index = -1) {
  GeoJoin r;
  r.status = status;
  r.a_n = a_n;
  r.b_n = b_n;
  r.failed_a_index = failed_a_index;
  return r;
}

// All pairs (i, j) with point i of set a and point j of set b no more than radius_m metres apart by
// the frame's metric (0 haversine, 1 Vincenty, 2 Euclidean in the plane), found through a grid
// index over b: for each a point, the box that surely holds the radius is queried, then exact
// distances decide. Pairs come a by a in index order, b ascending within each, and stop at
// max_pairs (0..2^22) or when the reply would overflow, with status 701 and truncated set; work
// past 2^26 units also stops with 701. Refused: frame/metric mismatch (705, 707, 708), a negative
// or non-finite radius or bad max_pairs (710), either point set failing its check, a search box
// crossing the antimeridian (712, with failed_a_index), a Vincenty pair that does not converge
// (723).
// Returns: a GeoJoin record: status (700 ok or 701 partial; codes: see the family's status table),
// a_n, b_n, pairs, truncated, points_examined, cells_visited, brute_force_pairs (a_n * b_n),
// inputs_nonempty, examined_fraction (points examined over a_n * b_n), failed_a_index (-1 unless a
// box crossed the antimeridian), and the pairs as a_index, b_index (0-based) and distance_m.
GeoJoin join_within_flat(const Values& a_xs, const Values& a_ys, int64_t a_n, const Values& b_xs, const Values& b_ys,
                         int64_t b_n, double radius_m, int64_t frame, int64_t metric, int64_t max_pairs) {
  if (const int64_t s = geo_metric_defect(frame, metric); s != kGeoOk) return join_failed(s, a_n, b_n);
  if (!finite(radius_m) || radius_m < 0 || max_pairs < 0 || max_pairs > kGeoResultBudget)
    return join_failed(kGeoScalarOutOfRange, a_n, b_n);
  if (const int64_t s = geo_points_defect(a_xs, a_ys, a_n, frame, kGeoPointCeiling); s != kGeoOk)
    return join_failed(s, a_n, b_n);
  if (const int64_t s = geo_points_defect(b_xs, b_ys, b_n, frame, kGeoPointCeiling); s != kGeoOk)
    return join_failed(s, a_n, b_n);
  const index::GeoGrid grid = index::grid_build_flat(b_xs, b_ys, b_n, frame, kGridTarget);
  if (grid.status != kGeoOk) return join_failed(grid.status, a_n, b_n);

  GeoJoin r;
  r.status = kGeoOk;
  r.a_n = a_n;
  r.b_n = b_n;
  const bool degrees = frame != kFramePlane;
  const double lat_half = radius_m / (metric == kMetricVincenty ? kWgs84MinMetresPerDegree : kMetresPerDegree);
  int64_t work = 0;
  uint64_t list_bytes = 0;
  std::string scratch;
  Values hits;
  for (int64_t i = 0; i < a_n && r.status == kGeoOk; ++i) {
    const double x = a_xs[at(i)], y = a_ys[at(i)];
    double half_x = radius_m, half_y = radius_m;
    if (degrees) {
      const double lat = frame == kFrameLonLat ? y : x;
      const double lon_half = geo_degree_box_half(radius_m, lat);
      half_x = frame == kFrameLonLat ? lon_half : lat_half;
      half_y = frame == kFrameLonLat ? lat_half : lon_half;
    }
    double x_min = x - half_x, x_max = x + half_x, y_min = y - half_y, y_max = y + half_y;
    if (degrees) {
      double& lon_min = frame == kFrameLonLat ? x_min : y_min;
      double& lon_max = frame == kFrameLonLat ? x_max : y_max;
      if (lon_min < -180.0 || lon_max > 180.0) return join_failed(kGeoCrossesAntimeridian, a_n, b_n, i);
      double& lat_min = frame == kFrameLonLat ? y_min : x_min;
      double& lat_max = frame == kFrameLonLat ? y_max : x_max;
      lat_min = std::max(lat_min, -90.0);
      lat_max = std::min(lat_max, 90.0);
    }
    const index::GeoWindow w =
        index::grid_window_flat(grid.offsets, grid.ids, b_xs, b_ys, b_n, grid.grid_side, grid.min_x, grid.min_y,
                                grid.cell_w, grid.cell_h, x_min, y_min, x_max, y_max, frame);
    if (w.status != kGeoOk) return join_failed(w.status, a_n, b_n);
    r.cells_visited += w.cells_visited;
    r.points_examined += w.points_examined;
    work += w.cells_visited + w.points_examined;
    if (work > kGeoWorkBudget) {
      r.status = kGeoOkPartialBudget;
      break;
    }
    hits.clear();
    for (int64_t j : w.ids) {
      const double d = frame_metric_distance(x, y, b_xs[at(j)], b_ys[at(j)], frame, metric);
      if (frame_metric_undefined(d, x, y, b_xs[at(j)], b_ys[at(j)], frame, metric))
        return join_failed(kGeoMetricUndefinedForPair, a_n, b_n, i);
      if (radius_m >= d) hits.push_back(static_cast<double>(j));
    }
    for (double hit : numeric::mergesort(hits)) {
      const auto j = static_cast<int64_t>(hit);
      const double d = finite_or_zero(frame_metric_distance(x, y, b_xs[at(j)], b_ys[at(j)], frame, metric));
      // The pairs stop at max_pairs, and where one more could not be sent.
      const uint64_t bytes = text_bytes(i, scratch) + text_bytes(j, scratch) + text_bytes(d, scratch);
      if (r.pairs >= max_pairs || list_bytes + bytes > kListReplyBytes) {
        r.status = kGeoOkPartialBudget;
        break;
      }
      list_bytes += bytes;
      r.a_index.push_back(i);
      r.b_index.push_back(j);
      r.distance_m.push_back(d);
      ++r.pairs;
    }
  }
  r.truncated = r.status == kGeoOkPartialBudget;
  r.brute_force_pairs = a_n * b_n;
  r.inputs_nonempty = r.brute_force_pairs > 0;
  if (r.brute_force_pairs >= 1)
    r.examined_fraction =
        finite_or_zero(static_cast<double>(r.points_examined) / static_cast<double>(r.brute_force_pairs));
  return r;
}

// ---- Points in rings ---------------------------------------------------------------

struct GeoRingJoin {
  int64_t status = 0;
  int64_t point_n = 0;
  int64_t ring_n = 0;
  int64_t points_matched = 0;
  int64_t points_on_boundary = 0;
  int64_t points_in_several_rings = 0;
  int64_t points_examined = 0;
  int64_t cells_visited = 0;
  int64_t brute_force_pairs = 0;
  int64_t rings_skipped = 0;
  Ints ring_of_point;
  Ints location_of_point;
};
VORN_RECORD(GeoRingJoin, status, point_n, ring_n, points_matched, points_on_boundary, points_in_several_rings,
            points_examined, cells_visited, brute_force_pairs, rings_skipped, ring_of_point, location_of_point)

constexpr int64_t kMaxRingVertices = 65536;

GeoRingJoin ring_join_failed(int64_t status, int64_t point_n, int64_t ring_n) {
  GeoRingJoin r;
  r.status = status;
  r.point_n = point_n;
  r.ring_n = ring_n;
  return r;
}

// Whether a ring's vertices are usable: finite, within the degree range, and (in a
// degree frame) neither around a pole nor across the antimeridian by the ring
// census.
bool ring_usable(const Values& xs, const Values& ys, int64_t frame) {
  for (std::size_t v = 0; v < xs.size(); ++v)
    if (!finite(xs[v]) || !finite(ys[v]) || geo_pair_range_defect(xs[v], ys[v], frame) != kGeoOk) return false;
  const frame::RingFrameCensus census =
      frame::frame_ring_census_flat(xs, ys, static_cast<int64_t>(xs.size()), frame);
  if (census.status != kGeoOk) return false;
  if (frame != kFramePlane && (census.encircles_pole || census.antimeridian_jumps >= 1)) return false;
  return true;
}

// Assigns points to polygon rings: the rings' vertices are concatenated in ring_xs and ring_ys,
// ring r being vertices ring_offsets[r]..ring_offsets[r + 1] - 1 (ring_n + 1 offsets, as
// `geospatial.contract.geo_offsets_defect` checks). Each ring is tested against the points inside
// its bounding box (via a grid index) as `geospatial.polygon.points_in_ring_flat` does, and each
// point takes the first ring (lowest index) it is inside or on. Rings with fewer than 3 or more
// than 65,536 vertices, invalid coordinates, or (in a degree frame) around a pole or across the
// antimeridian are skipped and counted. Refused: the points' check, unsound offsets (721, 703,
// 710), points times rings or work over 2^26 (719).
// Returns: a GeoRingJoin record: status (700 ok; codes: see the family's status table), point_n,
// ring_n, points_matched, points_on_boundary, points_in_several_rings, points_examined,
// cells_visited, brute_force_pairs, rings_skipped, ring_of_point (0-based ring per point, -1 for
// none) and location_of_point (1 inside, 2 on the boundary, 0 outside).
GeoRingJoin join_point_in_rings_flat(const Values& point_xs, const Values& point_ys, int64_t point_n,
                                     const Values& ring_xs, const Values& ring_ys, const Ints& ring_offsets,
                                     int64_t ring_n, int64_t frame) {
  if (const int64_t s = geo_points_defect(point_xs, point_ys, point_n, frame, kGeoPointCeiling); s != kGeoOk)
    return ring_join_failed(s, point_n, ring_n);
  const auto vertex_total = static_cast<int64_t>(std::min(ring_xs.size(), ring_ys.size()));
  if (const int64_t s = geo_offsets_defect(ring_offsets, ring_n, vertex_total, kGeoPointCeiling); s != kGeoOk)
    return ring_join_failed(s, point_n, ring_n);
  if (point_n > 0 && ring_n > 0 && !product_within(point_n, ring_n, kGeoWorkBudget))
    return ring_join_failed(kGeoWorkBudgetExceeded, point_n, ring_n);

  GeoRingJoin r;
  r.status = kGeoOk;
  r.point_n = point_n;
  r.ring_n = ring_n;
  r.ring_of_point.assign(at(point_n), -1);
  r.location_of_point.assign(at(point_n), 0);
  r.brute_force_pairs = point_n * ring_n;
  if (point_n == 0 || ring_n == 0) return r;
  const index::GeoGrid grid = index::grid_build_flat(point_xs, point_ys, point_n, frame, kGridTarget);
  if (grid.status != kGeoOk) return ring_join_failed(grid.status, point_n, ring_n);

  Ints hit_count(at(point_n), 0);
  int64_t budget_left = kGeoWorkBudget;
  Values vx, vy, qx, qy;
  for (int64_t ring = 0; ring < ring_n; ++ring) {
    const int64_t begin = ring_offsets[at(ring)], nv = ring_offsets[at(ring) + 1] - begin;
    if (nv < 3 || nv > kMaxRingVertices) {
      ++r.rings_skipped;
      continue;
    }
    vx.assign(ring_xs.begin() + begin, ring_xs.begin() + begin + nv);
    vy.assign(ring_ys.begin() + begin, ring_ys.begin() + begin + nv);
    if (!ring_usable(vx, vy, frame)) {
      ++r.rings_skipped;
      continue;
    }
    const double x_min = *std::min_element(vx.begin(), vx.end()), x_max = *std::max_element(vx.begin(), vx.end());
    const double y_min = *std::min_element(vy.begin(), vy.end()), y_max = *std::max_element(vy.begin(), vy.end());
    const index::GeoWindow w =
        index::grid_window_flat(grid.offsets, grid.ids, point_xs, point_ys, point_n, grid.grid_side, grid.min_x,
                                grid.min_y, grid.cell_w, grid.cell_h, x_min, y_min, x_max, y_max, frame);
    if (w.status != kGeoOk) return ring_join_failed(w.status, point_n, ring_n);
    if (w.cells_visited > budget_left) return ring_join_failed(kGeoWorkBudgetExceeded, point_n, ring_n);
    budget_left -= w.cells_visited;
    const auto candidates = static_cast<int64_t>(w.ids.size());
    if (candidates > 0 && !product_within(candidates, nv, budget_left))
      return ring_join_failed(kGeoWorkBudgetExceeded, point_n, ring_n);
    budget_left -= candidates * nv;
    qx.clear();
    qy.clear();
    for (int64_t id : w.ids) {
      qx.push_back(point_xs[at(id)]);
      qy.push_back(point_ys[at(id)]);
    }
    const polygon::RingClassification c = polygon::points_in_ring_flat(qx, qy, candidates, vx, vy, nv, frame);
    if (c.status != kGeoOk || c.locations.size() != w.ids.size()) {
      ++r.rings_skipped;
    } else {
      for (std::size_t k = 0; k < w.ids.size(); ++k) {
        const int64_t loc = c.locations[k];
        if (loc != 1 && loc != 2) continue;
        const std::size_t p = at(w.ids[k]);
        ++hit_count[p];
        if (r.ring_of_point[p] == -1) {
          r.ring_of_point[p] = ring;
          r.location_of_point[p] = loc;
        }
      }
    }
    r.points_examined += w.points_examined;
    r.cells_visited += w.cells_visited;
  }
  for (std::size_t p = 0; p < at(point_n); ++p) {
    if (r.ring_of_point[p] >= 0) {
      ++r.points_matched;
      if (r.location_of_point[p] == 2) ++r.points_on_boundary;
    }
    if (hit_count[p] >= 2) ++r.points_in_several_rings;
  }
  return r;
}

// ---- Route matrices ----------------------------------------------------------------

struct GeoRouteMatrix {
  int64_t status = 0;
  int64_t origin_n = 0;
  int64_t dest_n = 0;
  int64_t cells = 0;
  int64_t unreachable = 0;
  bool network = false;
  bool any_reachable = false;
  double min_m = 0;
  double max_m = 0;
  Values distance_m;
  std::vector<bool> reachable;
};
VORN_RECORD(GeoRouteMatrix, status, origin_n, dest_n, cells, unreachable, network, any_reachable, min_m, max_m,
            distance_m, reachable)

GeoRouteMatrix matrix_failed(int64_t status, int64_t origin_n, int64_t dest_n, bool network) {
  GeoRouteMatrix r;
  r.status = status;
  r.origin_n = origin_n;
  r.dest_n = dest_n;
  r.network = network;
  return r;
}

// Fills a matrix entry by entry and keeps the range of the reachable ones and
// the bytes its two lists will take in the reply.
struct MatrixFill {
  explicit MatrixFill(GeoRouteMatrix& out) : m(out) {}
  GeoRouteMatrix& m;
  uint64_t bytes = 0;
  bool seen = false;
  std::string scratch;

  void add(double distance, bool reached) {
    distance = finite_or_zero(distance);
    m.distance_m.push_back(distance);
    m.reachable.push_back(reached);
    bytes += text_bytes(distance, scratch) + (reached ? 5 : 6);
    if (!reached) {
      ++m.unreachable;
      return;
    }
    if (!seen || distance < m.min_m) m.min_m = distance;
    if (!seen || distance > m.max_m) m.max_m = distance;
    seen = true;
  }
  // The matrix, or 719 when its reply could not be sent.
  GeoRouteMatrix finish() {
    if (bytes > kListReplyBytes) return matrix_failed(kGeoWorkBudgetExceeded, m.origin_n, m.dest_n, m.network);
    m.status = kGeoOk;
    m.cells = m.origin_n * m.dest_n;
    m.any_reachable = seen;
    m.min_m = finite_or_zero(m.min_m);
    m.max_m = finite_or_zero(m.max_m);
    return std::move(m);
  }
};

// Crow-fly distance matrix from origin_n origins to dest_n destinations (same frame) by the frame's
// metric, in metres. Refused: frame/metric mismatch (705, 707, 708), either point set failing its
// check, more than 2^22 cells or a reply too large (719), a Vincenty pair that does not converge
// (723).
// Returns: a GeoRouteMatrix record: status (700 ok; codes: see the family's status table),
// origin_n, dest_n, cells, unreachable (0), network (false), any_reachable, min_m and max_m (over
// the cells), distance_m and reachable (origin-major: cell i * dest_n + j).
GeoRouteMatrix route_matrix_flat(const Values& origin_xs, const Values& origin_ys, int64_t origin_n,
                                 const Values& dest_xs, const Values& dest_ys, int64_t dest_n, int64_t frame,
                                 int64_t metric) {
  if (const int64_t s = geo_metric_defect(frame, metric); s != kGeoOk)
    return matrix_failed(s, origin_n, dest_n, false);
  if (const int64_t s = geo_points_defect(origin_xs, origin_ys, origin_n, frame, kGeoPointCeiling); s != kGeoOk)
    return matrix_failed(s, origin_n, dest_n, false);
  if (const int64_t s = geo_points_defect(dest_xs, dest_ys, dest_n, frame, kGeoPointCeiling); s != kGeoOk)
    return matrix_failed(s, origin_n, dest_n, false);
  if (origin_n > 0 && dest_n > 0 && !product_within(origin_n, dest_n, kGeoResultBudget))
    return matrix_failed(kGeoWorkBudgetExceeded, origin_n, dest_n, false);
  GeoRouteMatrix r;
  r.origin_n = origin_n;
  r.dest_n = dest_n;
  MatrixFill fill{r};
  r.distance_m.reserve(at(origin_n * dest_n));
  r.reachable.reserve(at(origin_n * dest_n));
  for (std::size_t i = 0; i < at(origin_n); ++i)
    for (std::size_t j = 0; j < at(dest_n); ++j) {
      const double d = frame_metric_distance(origin_xs[i], origin_ys[i], dest_xs[j], dest_ys[j], frame, metric);
      if (frame_metric_undefined(d, origin_xs[i], origin_ys[i], dest_xs[j], dest_ys[j], frame, metric))
        return matrix_failed(kGeoMetricUndefinedForPair, origin_n, dest_n, false);
      fill.add(d, true);
    }
  return fill.finish();
}

// Shortest-path distances over a road network from chosen origin nodes to chosen destination nodes:
// nodes are given by coordinates, edges are directed from edge_from[k] to edge_to[k] (0-based node
// indices; give both directions for a two-way road, edges with an endpoint out of range are
// dropped) and weighted by the frame's metric distance between their ends (metres), and each origin
// runs Dijkstra. Unreachable cells read 0 with reachable false. Refused: frame/metric mismatch, the
// nodes' check, counts beyond their lists (702), an origin or destination index out of range (710),
// more than 2^22 cells or too much work (719), a Vincenty edge that does not converge (723).
// Returns: a GeoRouteMatrix record: status (700 ok; codes: see the family's status table),
// origin_n, dest_n, cells, unreachable, network (true), any_reachable, min_m and max_m (over the
// reachable cells), distance_m and reachable (origin-major: cell i * dest_n + j).
GeoRouteMatrix network_route_matrix_flat(const Values& node_xs, const Values& node_ys, int64_t node_n,
                                         const Ints& edge_from, const Ints& edge_to, int64_t edge_n,
                                         const Ints& origins, int64_t origin_n, const Ints& destinations,
                                         int64_t dest_n, int64_t frame, int64_t metric) {
  namespace adj = graph_analytics::adjacency;
  if (const int64_t s = geo_metric_defect(frame, metric); s != kGeoOk) return matrix_failed(s, origin_n, dest_n, true);
  if (const int64_t s = geo_points_defect(node_xs, node_ys, node_n, frame, kGeoPointCeiling); s != kGeoOk)
    return matrix_failed(s, origin_n, dest_n, true);
  if (edge_n < 0 || at(edge_n) > edge_from.size() || at(edge_n) > edge_to.size() || origin_n < 0 ||
      at(origin_n) > origins.size() || dest_n < 0 || at(dest_n) > destinations.size())
    return matrix_failed(kGeoCountExceedsArrays, origin_n, dest_n, true);
  const bool caps_ok = (origin_n == 0 || dest_n == 0 || product_within(origin_n, dest_n, kGeoResultBudget)) &&
                       (origin_n == 0 || edge_n == 0 || product_within(origin_n, edge_n, kGeoWorkBudget)) &&
                       (origin_n == 0 || node_n == 0 || product_within(origin_n, node_n, kGeoWorkBudget));
  if (!caps_ok) return matrix_failed(kGeoWorkBudgetExceeded, origin_n, dest_n, true);
  for (std::size_t i = 0; i < at(origin_n); ++i)
    if (origins[i] < 0 || origins[i] >= node_n) return matrix_failed(kGeoScalarOutOfRange, origin_n, dest_n, true);
  for (std::size_t j = 0; j < at(dest_n); ++j)
    if (destinations[j] < 0 || destinations[j] >= node_n)
      return matrix_failed(kGeoScalarOutOfRange, origin_n, dest_n, true);

  Ints src(edge_from.begin(), edge_from.begin() + edge_n), dst(edge_to.begin(), edge_to.begin() + edge_n);
  Values weights(at(edge_n), 0.0);
  for (std::size_t k = 0; k < at(edge_n); ++k) {
    const int64_t u = src[k], v = dst[k];
    if (u < 0 || u >= node_n || v < 0 || v >= node_n) continue;  // dropped by the graph builder
    const double x1 = node_xs[at(u)], y1 = node_ys[at(u)], x2 = node_xs[at(v)], y2 = node_ys[at(v)];
    const double d = frame_metric_distance(x1, y1, x2, y2, frame, metric);
    if (frame_metric_undefined(d, x1, y1, x2, y2, frame, metric))
      return matrix_failed(kGeoMetricUndefinedForPair, origin_n, dest_n, true);
    weights[k] = finite_or_zero(d);
  }
  const adj::GraphCSR graph = adj::graph_csr_from_triplets(src, dst, weights, node_n);
  GeoRouteMatrix r;
  r.origin_n = origin_n;
  r.dest_n = dest_n;
  r.network = true;
  MatrixFill fill{r};
  r.distance_m.reserve(at(origin_n * dest_n));
  r.reachable.reserve(at(origin_n * dest_n));
  for (std::size_t i = 0; i < at(origin_n); ++i) {
    const adj::GraphDistances paths = adj::graph_csr_dijkstra(graph, origins[i]);
    if (paths.status != adj::kGraphOk || paths.distances.size() < at(node_n) || paths.reachable.size() < at(node_n))
      return matrix_failed(kGeoIndexUnsound, origin_n, dest_n, true);
    for (std::size_t j = 0; j < at(dest_n); ++j) {
      const std::size_t v = at(destinations[j]);
      fill.add(paths.reachable[v] ? paths.distances[v] : 0.0, paths.reachable[v]);
    }
  }
  return fill.finish();
}

}  // namespace

const Module& module() {
  static const Module m{"geospatial.join", {
      fn("join_within_flat", &join_within_flat),
      fn("join_point_in_rings_flat", &join_point_in_rings_flat),
      fn("route_matrix_flat", &route_matrix_flat),
      fn("network_route_matrix_flat", &network_route_matrix_flat),
  }};
  return m;
}

}  // namespace vorn::lib::geospatial::join
