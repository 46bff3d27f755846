// Polygon rings in flat coordinate lists: ring gate, report, point-in-ring,
// area and convex clipping.
//
// Callers rely on: points_in_ring_flat checking the query points (ceiling
// 1048576) and the ring (ceiling 65536) itself, refusing more than 2^26
// ring-vertex x point pairs with 719 before any work, and answering the
// location (0 outside, 1 inside, 2 on the boundary) of every query point in
// input order when its status is 700.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::geospatial::polygon {

struct RingClassification {
  int64_t status = 0;
  int64_t point_count = 0;
  int64_t inside_count = 0;
  int64_t boundary_count = 0;
  int64_t outside_count = 0;
  int64_t work = 0;
  std::vector<int64_t> locations;
};
VORN_RECORD(RingClassification, status, point_count, inside_count, boundary_count, outside_count, work, locations)

RingClassification points_in_ring_flat(const std::vector<double>& query_xs, const std::vector<double>& query_ys,
                                       int64_t m, const std::vector<double>& xs, const std::vector<double>& ys,
                                       int64_t n, int64_t frame);

}  // namespace vorn::lib::geospatial::polygon
