// Module geospatial.index: a uniform CSR grid over a point list, window and
// k-nearest-neighbour queries on it, and the scans they must agree with.
#include "library/geospatial/index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "library/geospatial/contract.h"
#include "library/geospatial/frame.h"
#include "library/sparse_numerics/csr.h"
#include "core/rtmath.h"

namespace vorn::lib::geospatial::index {

using namespace contract;
using frame::frame_metric_distance;
using frame::frame_metric_undefined;

namespace {

using Values = std::vector<double>;
using Ints = std::vector<int64_t>;

constexpr int64_t kMaxCells = kMaxGridSide * kMaxGridSide;

std::size_t at(int64_t i) { return static_cast<std::size_t>(i); }
bool finite(double x) { return std::isfinite(x); }
double finite_or_zero(double x) { return finite(x) ? x : 0.0; }

bool side_in_range(int64_t g) { return g >= 1 && g <= kMaxGridSide; }

// The caller's layout around the points: 702 for a count the lists cannot
// hold, 717 for an offsets list of the wrong length, a non-finite origin or
// a cell size that is NaN, infinite or negative.
int64_t layout_defect(const Ints& offsets, const Values& xs, const Values& ys, int64_t n, int64_t g, double origin_x,
                      double origin_y, double cell_w, double cell_h) {
  if (!side_in_range(g)) return kGeoScalarOutOfRange;
  if (n > kGeoPointCeiling || n < 0 || at(n) > xs.size() || at(n) > ys.size()) return kGeoCountExceedsArrays;
  if (g * g > kMaxCells) return kGeoScalarOutOfRange;
  if (offsets.size() != at(g * g) + 1 || !finite(origin_x) || !finite(origin_y)) return kGeoIndexUnsound;
  if (!finite(cell_w) || !finite(cell_h) || cell_w < 0 || cell_h < 0) return kGeoIndexUnsound;
  return kGeoOk;
}

// Slots [start, end) of cell c, or false when the layout does not allow them.
bool cell_slots(const Ints& offsets, const Ints& ids, int64_t c, int64_t& start, int64_t& end) {
  start = offsets[at(c)];
  end = offsets[at(c) + 1];
  return start >= 0 && end >= start && at(end) <= ids.size();
}

// ---- Windows -----------------------------------------------------------------------

int64_t window_defect(double x_min, double y_min, double x_max, double y_max, int64_t frame) {
  if (frame < 0 || frame > 2) return kGeoUnknownFrame;
  if (y_min > y_max || !finite(x_min) || !finite(y_min) || !finite(x_max) || !finite(y_max))
    return kGeoWindowInverted;
  if (x_min > x_max) return frame == kFramePlane ? kGeoWindowInverted : kGeoCrossesAntimeridian;
  const double lim_x = frame == kFrameLonLat ? 180.0 : 90.0, lim_y = frame == kFrameLonLat ? 90.0 : 180.0;
  if (frame != kFramePlane && (std::fabs(x_min) > lim_x || std::fabs(x_max) > lim_x || std::fabs(y_min) > lim_y ||
                               std::fabs(y_max) > lim_y))
    return kGeoOutsideFrameRange;
  return kGeoOk;
}

bool in_window(double x, double y, double x_min, double y_min, double x_max, double y_max) {
  return x_min <= x && x <= x_max && y_min <= y && y <= y_max;
}

double fraction(int64_t examined, int64_t n) {
  if (n <= 0) return 0.0;
  return finite_or_zero(static_cast<double>(examined) / static_cast<double>(n));
}

GeoWindow window_failed(int64_t status, int64_t point_count) {
  GeoWindow w;
  w.status = status;
  w.point_count = point_count;
  return w;
}

// Brute-force window query: the 0-based indices of the first n points lying in the closed box
// [x_min, x_max] x [y_min, y_max] (in the points' frame), in index order, the reference
// `geospatial.index.grid_window_flat` must agree with. Refused: an unknown frame (705), an inverted
// or non-finite window (718), x_min > x_max in a degree frame (712, it would cross the
// antimeridian), bounds outside the degree frame (709), then the points' check.
// Returns: a GeoWindow record: status (700 ok; codes: see the family's status table), hit_count,
// cells_visited (0), points_examined and point_count (n), searched (n >= 1), examined_fraction
// (1.0) and ids.
GeoWindow window_scan_flat(const Values& xs, const Values& ys, int64_t n, double x_min, double y_min, double x_max,
                           double y_max, int64_t frame) {
  if (const int64_t s = window_defect(x_min, y_min, x_max, y_max, frame); s != kGeoOk) return window_failed(s, 0);
  if (const int64_t s = geo_points_defect(xs, ys, n, frame, kGeoPointCeiling); s != kGeoOk)
    return window_failed(s, 0);
  GeoWindow w;
  w.status = kGeoOk;
  for (int64_t i = 0; i < n; ++i)
    if (in_window(xs[at(i)], ys[at(i)], x_min, y_min, x_max, y_max)) w.ids.push_back(i);
  w.hit_count = static_cast<int64_t>(w.ids.size());
  w.points_examined = w.point_count = n;
  w.searched = n >= 1;
  w.examined_fraction = n >= 1 ? 1.0 : 0.0;
  return w;
}

// ---- Neighbour lists ---------------------------------------------------------------

struct Neighbours {
  std::size_t limit = 0;
  Ints ids;
  Values dist;
};

// Keeps the `limit` smallest offers by (distance, id); returns the entries
// moved, the cost of the offer beyond a constant.
std::size_t knn_insert(Neighbours& nb, double d, int64_t id) {
  if (nb.limit == 0) return 0;
  if (nb.ids.size() >= nb.limit) {
    const double d_last = nb.dist.back();
    if (d > d_last || (d == d_last && id > nb.ids.back())) return 0;
  }
  std::size_t p = 0;
  while (p < nb.ids.size() && !(nb.dist[p] > d || (nb.dist[p] == d && id < nb.ids[p]))) ++p;
  const std::size_t moved = nb.ids.size() - p;
  nb.ids.insert(nb.ids.begin() + static_cast<std::ptrdiff_t>(p), id);
  nb.dist.insert(nb.dist.begin() + static_cast<std::ptrdiff_t>(p), d);
  while (nb.ids.size() > nb.limit) {
    nb.ids.pop_back();
    nb.dist.pop_back();
  }
  return moved + p;
}

GeoKnn knn_failed(int64_t status, int64_t k) {
  GeoKnn r;
  r.status = status;
  r.k = k;
  return r;
}

GeoKnn knn_done(int64_t k, Neighbours& nb) {
  GeoKnn r;
  r.status = kGeoOk;
  r.k = k;
  r.completed = true;
  r.found = static_cast<int64_t>(nb.ids.size());
  r.has_neighbours = r.found >= 1;
  if (!nb.dist.empty()) r.kth_distance_m = finite_or_zero(nb.dist.back());
  r.ids = std::move(nb.ids);
  r.distances_m = std::move(nb.dist);
  return r;
}

// The checks both kNN functions make on the query before the points.
int64_t knn_query_defect(double qx, double qy, int64_t k, int64_t frame, int64_t metric, bool grid) {
  if (const int64_t s = geo_metric_defect(frame, metric); s != kGeoOk) return s;
  if (grid && metric == kMetricVincenty) return kGeoMetricNotSupported;
  if (k < 0) return kGeoScalarOutOfRange;
  if (!finite(qx) || !finite(qy)) return kGeoNonFiniteCoordinate;
  if (geo_pair_range_defect(qx, qy, frame) != kGeoOk) return kGeoOutsideFrameRange;
  return kGeoOk;
}

// n * min(k, n) within the work budget (n, k >= 1).
bool knn_budget_ok(int64_t n, int64_t k) {
  const int64_t kk = std::min(k, n);
  return n <= kGeoWorkBudget / kk;
}

// Brute-force k nearest neighbours of the query point (qx, qy) among the first n points, by the
// frame's metric (0 haversine or 1 Vincenty in degree frames, 2 Euclidean in the plane; metres),
// ordered by (distance, index). Refused: a frame/metric mismatch (705, 707, 708), k below 0 (710),
// a non-finite (704) or out-of-range (709) query, the points' check, n * min(k, n) over 2^26 (719),
// a Vincenty pair that does not converge (723). k above n answers all n.
// Returns: a GeoKnn record: status (700 ok; codes: see the family's status table), k, found,
// completed, cells_visited (0), points_examined (n), ring_radius (0), has_neighbours,
// kth_distance_m (distance of the last found), ids (0-based, nearest first) and distances_m.
GeoKnn knn_scan_flat(const Values& xs, const Values& ys, int64_t n, double qx, double qy, int64_t k, int64_t frame,
                     int64_t metric) {
  if (const int64_t s = knn_query_defect(qx, qy, k, frame, metric, false); s != kGeoOk) return knn_failed(s, k);
  if (const int64_t s = geo_points_defect(xs, ys, n, frame, kGeoPointCeiling); s != kGeoOk) return knn_failed(s, k);
  if (n >= 1 && k >= 1 && !knn_budget_ok(n, k)) return knn_failed(kGeoWorkBudgetExceeded, k);
  Neighbours nb;
  nb.limit = at(std::min(k, n));
  for (int64_t i = 0; i < n; ++i) {
    const double d = frame_metric_distance(qx, qy, xs[at(i)], ys[at(i)], frame, metric);
    if (frame_metric_undefined(d, qx, qy, xs[at(i)], ys[at(i)], frame, metric))
      return knn_failed(kGeoMetricUndefinedForPair, k);
    knn_insert(nb, d, i);
  }
  GeoKnn r = knn_done(k, nb);
  r.points_examined = n;
  return r;
}

// The stop bound of the ring search: a lower bound in metres on the distance
// from the query to any point of the grid outside the first r rings, whose
// coordinates differ from the query's by at least gap degrees (metres in the
// plane) along one axis. In degree frames the latitude band holds the query
// as well as the grid, and the longitude gap is capped at 360 - W, W the
// largest raw longitude difference from the query to the grid: beyond the
// cap a point may lie nearer across the antimeridian.
struct StopBound {
  int64_t frame = kFramePlane;
  double lat_lo = 0, lat_hi = 0;
  double gap_cap = 0;

  double at_gap(double gap) const {
    if (frame == kFramePlane) return geo_gap_lower_m(gap, frame, lat_lo, lat_hi);
    return geo_gap_lower_m(std::min(gap, gap_cap), frame, lat_lo, lat_hi);
  }
};

StopBound stop_bound(int64_t frame, int64_t g, double origin_x, double origin_y, double cell_w, double cell_h,
                     double qx, double qy) {
  StopBound b;
  b.frame = frame;
  if (frame == kFramePlane) return b;
  const double g1 = static_cast<double>(g + 1);
  // Extents of the grid widened by one cell: (low, high) along x and y.
  const double x_lo = origin_x - cell_w, x_hi = rt::fma(g1, cell_w, origin_x);
  const double y_lo = origin_y - cell_h, y_hi = rt::fma(g1, cell_h, origin_y);
  const bool lon_x = frame == kFrameLonLat;
  const double q_lat = lon_x ? qy : qx, q_lon = lon_x ? qx : qy;
  b.lat_lo = std::min(lon_x ? y_lo : x_lo, q_lat);
  b.lat_hi = std::max(lon_x ? y_hi : x_hi, q_lat);
  const double lon_lo = lon_x ? x_lo : y_lo, lon_hi = lon_x ? x_hi : y_hi;
  const double w = std::max(std::fabs(q_lon - lon_lo), std::fabs(q_lon - lon_hi));
  b.gap_cap = 360.0 - w;
  if (!finite(b.gap_cap)) b.gap_cap = 0.0;
  return b;
}

// k nearest neighbours through a grid index (layout as `geospatial.index.grid_build_flat` answers
// it): rings of cells around the query's cell are searched outward until a lower bound on the
// distance to any unvisited cell exceeds the k-th distance found, with longitude gaps bounded so
// neighbours across the antimeridian are not missed. Same ordering and query checks as
// `geospatial.index.knn_scan_flat`, except that Vincenty (metric 1) is not supported here (722),
// and an unsound layout answers 717.
// Returns: a GeoKnn record: status (700 ok; codes: see the family's status table), k, found,
// completed, cells_visited, points_examined, ring_radius (rings searched), has_neighbours,
// kth_distance_m, ids (0-based, nearest first) and distances_m (metres).
GeoKnn grid_knn_flat(const Ints& offsets, const Ints& ids, const Values& xs, const Values& ys, int64_t n, int64_t g,
                     double origin_x, double origin_y, double cell_w, double cell_h, double qx, double qy, int64_t k,
                     int64_t frame, int64_t metric) {
  if (const int64_t s = knn_query_defect(qx, qy, k, frame, metric, true); s != kGeoOk) return knn_failed(s, k);
  if (const int64_t s = layout_defect(offsets, xs, ys, n, g, origin_x, origin_y, cell_w, cell_h); s != kGeoOk)
    return knn_failed(s, k);
  Neighbours nb;
  if (k == 0 || n == 0) return knn_done(k, nb);
  if (!knn_budget_ok(n, k)) return knn_failed(kGeoWorkBudgetExceeded, k);
  nb.limit = at(std::min(k, n));
  const int64_t cx = grid_cell_index(g, qx, origin_x, cell_w), cy = grid_cell_index(g, qy, origin_y, cell_h);
  const double s = std::min(cell_h, cell_w);
  const StopBound bound = stop_bound(frame, g, origin_x, origin_y, cell_w, cell_h, qx, qy);
  int64_t cells = 0, examined = 0, ring_radius = g;
  auto visit = [&](int64_t row, int64_t col) -> bool {
    if (row < 0 || row >= g || col < 0 || col >= g) return true;
    const int64_t c = row * g + col;
    ++cells;
    int64_t start = 0, end = 0;
    if (!cell_slots(offsets, ids, c, start, end)) return false;
    guard::charge(1 + static_cast<uint64_t>(end - start));
    for (int64_t slot = start; slot < end; ++slot) {
      const int64_t id = ids[at(slot)];
      if (id < 0 || id >= n) return false;
      ++examined;
      guard::charge(knn_insert(nb, frame_metric_distance(qx, qy, xs[at(id)], ys[at(id)], frame, metric), id));
    }
    return true;
  };
  for (int64_t r = 0; r <= g; ++r) {
    if (r >= 1 && nb.ids.size() == nb.limit &&
        bound.at_gap(static_cast<double>(r - 1) * s) > nb.dist.back()) {
      ring_radius = r;
      break;
    }
    for (int64_t row = cy - r; row <= cy + r; ++row) {
      const bool full = r == 0 || row == cy - r || row == cy + r;
      if (full) {
        for (int64_t col = cx - r; col <= cx + r; ++col)
          if (!visit(row, col)) return knn_failed(kGeoIndexUnsound, k);
      } else if (!visit(row, cx - r) || !visit(row, cx + r)) {
        return knn_failed(kGeoIndexUnsound, k);
      }
    }
    if (r >= 1 && cx - r < 0 && cx + r >= g && cy - r < 0 && cy + r >= g) {
      ring_radius = r;
      break;
    }
  }
  GeoKnn res = knn_done(k, nb);
  res.cells_visited = cells;
  res.points_examined = examined;
  res.ring_radius = ring_radius;
  return res;
}

// ---- Grid validation ---------------------------------------------------------------

// Checks a grid index layout against n points and grid side g: g in 1..1,024 and n at least 0 (else
// 710), offsets of g^2 + 1 entries starting at 0, non-decreasing and ending at len(ids), and every
// id in 0..n - 1 (else 717).
// Returns: the status Int, 700 (ok), 710 or 717; codes: see the family's status table.
int64_t grid_validate_flat(const Ints& offsets, const Ints& ids, int64_t n, int64_t g) {
  if (!side_in_range(g) || n < 0 || g * g > kMaxCells) return kGeoScalarOutOfRange;
  const std::size_t cells = at(g * g);
  if (offsets.size() != cells + 1 || offsets[0] != 0) return kGeoIndexUnsound;
  for (std::size_t i = 1; i <= cells; ++i)
    if (offsets[i] < offsets[i - 1]) return kGeoIndexUnsound;
  if (offsets[cells] != static_cast<int64_t>(ids.size())) return kGeoIndexUnsound;
  for (int64_t id : ids)
    if (id < 0 || id >= n) return kGeoIndexUnsound;
  return kGeoOk;
}

}  // namespace

int64_t grid_cell_index(int64_t g, double v, double origin, double size) {
  if (g < 2) return 0;
  if (!(size > 0) || !finite(size) || !finite(v) || !finite(origin)) return 0;
  const double t = (v - origin) / size;
  if (!finite(t) || t <= 0) return 0;
  if (t >= static_cast<double>(g)) return g - 1;
  return std::min(static_cast<int64_t>(std::floor(t)), g - 1);
}

// Builds a uniform grid index over the first n points (xs, ys in the given frame, checked as
// `geospatial.contract.geo_points_defect`): G cells per axis, the smallest G with G^2 > (n - 1) /
// target_per_cell (at most 1,024), over the points' bounding box, each point in the cell of
// floor((v - min) / cell size) along each axis (the top edge in the last cell). Cells are stored in
// compressed-row form, row-major by (y cell, x cell), ids ascending within a cell. target_per_cell
// outside 1..1,048,576 answers 710; n = 0 answers one empty cell.
// Returns: a GeoGrid record: status (700 ok; codes: see the family's status table), point_count,
// frame, grid_side (G), cell_count (G^2), occupied_cells, max_cell_points, unplaced_points,
// populated, min_x, min_y, max_x, max_y, cell_w, cell_h, offsets (G^2 + 1 entries: cell c holds
// ids[offsets[c]..offsets[c + 1])) and ids (0-based point indices).
GeoGrid grid_build_flat(const Values& xs, const Values& ys, int64_t n, int64_t frame, int64_t target_per_cell) {
  GeoGrid grid;
  grid.point_count = n;
  grid.frame = frame;
  grid.status = geo_points_defect(xs, ys, n, frame, kGeoPointCeiling);
  if (grid.status == kGeoOk && (target_per_cell < 1 || target_per_cell > kGeoPointCeiling))
    grid.status = kGeoScalarOutOfRange;
  if (grid.status != kGeoOk) return grid;
  int64_t g = 1;
  if (n > 0) {
    const int64_t p = (n - 1) / target_per_cell;
    g = kMaxGridSide;
    for (int64_t c = 1; c < kMaxGridSide; ++c)
      if (c * c > p) {
        g = c;
        break;
      }
  }
  grid.grid_side = g;
  grid.cell_count = g * g;
  if (n == 0) {
    grid.offsets = {0, 0};
    return grid;
  }
  double min_x = xs[0], min_y = ys[0], max_x = xs[0], max_y = ys[0];
  for (std::size_t i = 0; i < at(n); ++i) {
    if (xs[i] < min_x) min_x = xs[i];
    if (xs[i] > max_x) max_x = xs[i];
    if (ys[i] < min_y) min_y = ys[i];
    if (ys[i] > max_y) max_y = ys[i];
  }
  const double gd = static_cast<double>(g);
  const double cell_w = finite_or_zero((max_x - min_x) / gd), cell_h = finite_or_zero((max_y - min_y) / gd);
  Ints rows(at(n)), cols(at(n));
  for (std::size_t i = 0; i < at(n); ++i) {
    const int64_t cx = grid_cell_index(g, xs[i], min_x, cell_w), cy = grid_cell_index(g, ys[i], min_y, cell_h);
    rows[i] = cy * g + cx;
    cols[i] = static_cast<int64_t>(i);
  }
  sparse_numerics::csr::CSRResult csr =
      sparse_numerics::csr::csr_build_from_triplets(rows, cols, Values(at(n), 1.0), g * g, n);
  if (csr.status != sparse_numerics::csr::kCsrOk || csr.indptr.size() != at(g * g) + 1) {
    GeoGrid failed;
    failed.status = kGeoIndexUnsound;
    failed.point_count = n;
    failed.frame = frame;
    return failed;
  }
  grid.unplaced_points = csr.dropped;
  for (std::size_t c = 0; c < at(g * g); ++c) {
    const int64_t count = csr.indptr[c + 1] - csr.indptr[c];
    if (count >= 1) ++grid.occupied_cells;
    grid.max_cell_points = std::max(grid.max_cell_points, count);
  }
  grid.populated = true;
  grid.min_x = finite_or_zero(min_x);
  grid.min_y = finite_or_zero(min_y);
  grid.max_x = finite_or_zero(max_x);
  grid.max_y = finite_or_zero(max_y);
  grid.cell_w = cell_w;
  grid.cell_h = cell_h;
  grid.offsets = std::move(csr.indptr);
  grid.ids = std::move(csr.indices);
  return grid;
}

// Window query through a grid index (offsets, ids, grid_side and the origin min_x, min_y and cell
// sizes as `geospatial.index.grid_build_flat` answers them, with the same points): only the cells
// overlapping the closed box [x_min, x_max] x [y_min, y_max] are visited and their points tested.
// Window checks as `geospatial.index.window_scan_flat`; a grid side outside 1..1,024 (710), a count
// the lists cannot hold (702) or an unsound layout (717) is refused, and the lists are never read
// out of range.
// Returns: a GeoWindow record: status (700 ok; codes: see the family's status table), hit_count,
// cells_visited, points_examined, point_count, searched, examined_fraction (points examined over n)
// and ids (each hit once, grouped by cell).
GeoWindow grid_window_flat(const Ints& offsets, const Ints& ids, const Values& xs, const Values& ys, int64_t n,
                           int64_t g, double origin_x, double origin_y, double cell_w, double cell_h, double x_min,
                           double y_min, double x_max, double y_max, int64_t frame) {
  if (const int64_t s = window_defect(x_min, y_min, x_max, y_max, frame); s != kGeoOk) return window_failed(s, n);
  if (const int64_t s = layout_defect(offsets, xs, ys, n, g, origin_x, origin_y, cell_w, cell_h); s != kGeoOk)
    return window_failed(s, n);
  const int64_t cx0 = grid_cell_index(g, x_min, origin_x, cell_w), cx1 = grid_cell_index(g, x_max, origin_x, cell_w);
  const int64_t cy0 = grid_cell_index(g, y_min, origin_y, cell_h), cy1 = grid_cell_index(g, y_max, origin_y, cell_h);
  GeoWindow w;
  if (cy1 >= cy0 && cx1 >= cx0) {
    for (int64_t row = cy0; row <= cy1; ++row)
      for (int64_t col = cx0; col <= cx1; ++col) {
        int64_t start = 0, end = 0;
        if (!cell_slots(offsets, ids, row * g + col, start, end)) return window_failed(kGeoIndexUnsound, n);
        guard::charge(1 + static_cast<uint64_t>(end - start));
        w.points_examined += end - start;
        for (int64_t slot = start; slot < end; ++slot) {
          const int64_t id = ids[at(slot)];
          if (id < 0 || id >= n) return window_failed(kGeoIndexUnsound, n);
          if (in_window(xs[at(id)], ys[at(id)], x_min, y_min, x_max, y_max)) w.ids.push_back(id);
        }
        // A made-up layout may list one id many times: the reply must still fit.
        guard::check_result_at_least(w.ids.size(), 2);
      }
    w.cells_visited = (cy1 - cy0 + 1) * (cx1 - cx0 + 1);
  }
  w.status = kGeoOk;
  w.hit_count = static_cast<int64_t>(w.ids.size());
  w.point_count = n;
  w.searched = n >= 1;
  w.examined_fraction = fraction(w.points_examined, n);
  return w;
}

const Module& module() {
  static const Module m{"geospatial.index", {
      fn("grid_build_flat", &grid_build_flat),
      fn("grid_validate_flat", &grid_validate_flat),
      fn("window_scan_flat", &window_scan_flat),
      fn("grid_window_flat", &grid_window_flat),
      fn("knn_scan_flat", &knn_scan_flat),
      fn("grid_knn_flat", &grid_knn_flat),
  }};
  return m;
}

}  // namespace vorn::lib::geospatial::index
