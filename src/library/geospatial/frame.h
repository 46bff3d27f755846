// The distance kernel of the geospatial modules and the index-free summaries
// of point lists: census, ring census, path length and local projection.
//
// What callers rely on:
// - frame_metric_distance is the one distance of every geospatial module, in
//   metres (the plane's unit in frame 2): Euclidean in the plane frame,
//   haversine on the 6371 km sphere (geodesy's haversine_distance x 1000,
//   bit for bit) or WGS84 Vincenty in the degree frames. It answers 0.0, never
//   a non-finite value, for an invalid frame/metric pair or non-finite input
//   (the wire's frame_metric_distance refuses those and answers an overflow
//   as non-finite).
// - Where a caller reports 723, it computes d = frame_metric_distance(...) and
//   then asks frame_metric_undefined(d, ...): true only under Vincenty when d
//   equals the sphere's distance (the fallback) or d is 0 for points the
//   sphere sets at least 1 m apart.
// - Every record field that would not be finite is stored as 0.0.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bind.h"

namespace vorn::lib::geospatial::frame {

struct GeoDistance {
  int64_t status = 0;
  bool ok = false;
  double distance = 0;
  int64_t frame = 0;
  int64_t metric = 0;
};
VORN_RECORD(GeoDistance, status, ok, distance, frame, metric)

struct FrameCensus {
  int64_t status = 0;
  int64_t n = 0;
  int64_t frame = 0;
  bool ok = false;
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool degree_frame = false;
  double lon_span = 0, lat_span = 0;
  bool axes_interchangeable = false;
  bool lon_span_over_180 = false;
  bool touches_pole = false;
  bool has_m_per_deg_lon = false;
  double m_per_deg_lon = 0;
};
VORN_RECORD(FrameCensus, status, n, frame, ok, min_x, min_y, max_x, max_y, degree_frame, lon_span, lat_span,
            axes_interchangeable, lon_span_over_180, touches_pole, has_m_per_deg_lon, m_per_deg_lon)

struct RingFrameCensus {
  int64_t status = 0;
  int64_t n = 0;
  int64_t frame = 0;
  bool closed = false;
  int64_t edges = 0;
  int64_t antimeridian_jumps = 0;
  bool winding_computed = false;
  double winding_deg = 0;
  bool encircles_pole = false;
  bool touches_pole = false;
  bool ok = false;
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};
VORN_RECORD(RingFrameCensus, status, n, frame, closed, edges, antimeridian_jumps, winding_computed, winding_deg,
            encircles_pole, touches_pole, ok, min_x, min_y, max_x, max_y)

struct PathLength {
  int64_t status = 0;
  int64_t segments = 0;
  bool ok = false;
  double length_m = 0;
  bool has_extremes = false;
  double min_segment_m = 0;
  double max_segment_m = 0;
  int64_t frame = 0;
  int64_t metric = 0;
};
VORN_RECORD(PathLength, status, segments, ok, length_m, has_extremes, min_segment_m, max_segment_m, frame, metric)

struct ProjectedPoints {
  int64_t status = 0;
  int64_t n = 0;
  bool ok = false;
  double origin_lat = 0, origin_lon = 0;
  double lon_span = 0, lat_span = 0;
  std::vector<double> eastings;
  std::vector<double> northings;
};
VORN_RECORD(ProjectedPoints, status, n, ok, origin_lat, origin_lon, lon_span, lat_span, eastings, northings)

double frame_metric_distance(double x1, double y1, double x2, double y2, int64_t frame, int64_t metric);
bool frame_metric_undefined(double distance, double x1, double y1, double x2, double y2, int64_t frame,
                            int64_t metric);
GeoDistance frame_distance_flat(double x1, double y1, int64_t frame_a, double x2, double y2, int64_t frame_b,
                                int64_t metric);
FrameCensus frame_census_flat(const std::vector<double>& xs, const std::vector<double>& ys, int64_t n,
                              int64_t frame);
RingFrameCensus frame_ring_census_flat(const std::vector<double>& xs, const std::vector<double>& ys, int64_t n,
                                       int64_t frame);
PathLength frame_path_length_flat(const std::vector<double>& xs, const std::vector<double>& ys, int64_t n,
                                  int64_t frame, int64_t metric);
ProjectedPoints frame_project_flat(const std::vector<double>& xs, const std::vector<double>& ys, int64_t n,
                                   int64_t frame, double origin_lat, double origin_lon);
int64_t frame_pair_defect(int64_t frame_a, int64_t frame_b);

}  // namespace vorn::lib::geospatial::frame
