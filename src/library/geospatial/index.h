// A uniform grid over a point list in compressed-sparse-row form, with window
// and k-nearest-neighbour queries and their brute-force twins.
//
// What callers rely on:
// - grid_build_flat(xs, ys, n, frame, target) on points that pass
//   geo_points_defect gives status 700 with G = grid_side cells per axis,
//   offsets of G*G + 1 entries and ids holding every index 0..n-1 once, in
//   the cell of its coordinates (grid_cell_index along each axis from the
//   origin (min_x, min_y) with cell sizes cell_w, cell_h), ascending within a
//   cell. Every point lies inside [min_x, max_x] x [min_y, max_y].
// - grid_window_flat on such a grid (its offsets, ids, grid_side, min_x,
//   min_y, cell_w, cell_h with the same xs, ys, n) returns every index whose
//   point lies in the closed window, each once, grouped by cell; it never
//   reads a list out of range, whatever layout it is given (717 instead).
// - Distances are frame_metric_distance; neighbour lists are ordered by
//   (distance, index).
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::geospatial::index {

inline constexpr int64_t kMaxGridSide = 1024;

struct GeoGrid {
  int64_t status = 0;
  int64_t point_count = 0;
  int64_t frame = 0;
  int64_t grid_side = 0;
  int64_t cell_count = 0;
  int64_t occupied_cells = 0;
  int64_t max_cell_points = 0;
  int64_t unplaced_points = 0;
  bool populated = false;
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  double cell_w = 0, cell_h = 0;
  std::vector<int64_t> offsets;
  std::vector<int64_t> ids;
};
VORN_RECORD(GeoGrid, status, point_count, frame, grid_side, cell_count, occupied_cells, max_cell_points,
            unplaced_points, populated, min_x, min_y, max_x, max_y, cell_w, cell_h, offsets, ids)

struct GeoWindow {
  int64_t status = 0;
  int64_t hit_count = 0;
  int64_t cells_visited = 0;
  int64_t points_examined = 0;
  int64_t point_count = 0;
  bool searched = false;
  double examined_fraction = 0;
  std::vector<int64_t> ids;
};
VORN_RECORD(GeoWindow, status, hit_count, cells_visited, points_examined, point_count, searched, examined_fraction,
            ids)

struct GeoKnn {
  int64_t status = 0;
  int64_t k = 0;
  int64_t found = 0;
  bool completed = false;
  int64_t cells_visited = 0;
  int64_t points_examined = 0;
  int64_t ring_radius = 0;
  bool has_neighbours = false;
  double kth_distance_m = 0;
  std::vector<int64_t> ids;
  std::vector<double> distances_m;
};
VORN_RECORD(GeoKnn, status, k, found, completed, cells_visited, points_examined, ring_radius, has_neighbours,
            kth_distance_m, ids, distances_m)

// The cell along one axis of a value v: 0 for G < 2, a size that is not a
// positive finite number, non-finite input or v at or below the origin;
// G - 1 at or beyond the upper edge; else floor((v - origin) / size).
int64_t grid_cell_index(int64_t grid_side, double v, double origin, double size);

GeoGrid grid_build_flat(const std::vector<double>& xs, const std::vector<double>& ys, int64_t n, int64_t frame,
                        int64_t target_per_cell);
GeoWindow grid_window_flat(const std::vector<int64_t>& offsets, const std::vector<int64_t>& ids,
                           const std::vector<double>& xs, const std::vector<double>& ys, int64_t n,
                           int64_t grid_side, double origin_x, double origin_y, double cell_w, double cell_h,
                           double x_min, double y_min, double x_max, double y_max, int64_t frame);

}  // namespace vorn::lib::geospatial::index
