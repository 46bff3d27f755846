// Module geospatial.contract: status, frame and metric names, the shared
// input gates and the latitude/longitude bounds (see contract.h).
#include "library/geospatial/contract.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/numtext.h"

namespace vorn::lib::geospatial::contract {

namespace {

constexpr const char* kStatusNames[] = {
    "ok",                                          // the call was answered in full
    "ok_partial_budget_reached",                   // the join spent its 2^26 work units: the pairs found so far are
                                                   // answered, marked truncated
    "count_exceeds_coordinate_arrays",             // the point count is negative, or more than the x or y list holds
    "count_above_declared_ceiling",                // the count is past the ceiling the call declares (points 1,048,576
                                                   // at most)
    "non_finite_coordinate",                       // a coordinate is NaN or an infinity
    "unknown_coordinate_frame",                    // the frame is none of 0 lonlat, 1 latlon, 2 plane (or a degree
                                                   // frame is needed and plane was given)
    "operands_in_different_frames",                // the two operands are in different frames
    "unknown_distance_metric",                     // the metric is none of 0 haversine, 1 vincenty, 2 euclidean
    "metric_undefined_for_that_frame",             // euclidean was asked for degrees, or haversine or vincenty for
                                                   // plane metres
    "coordinate_outside_frame_range",              // a latitude is past 90 degrees or a longitude past 180
    "scalar_parameter_out_of_range",               // a count, ceiling, radius or origin is negative, not finite or out
                                                   // of its range
    "no_answer_exists_for_empty_input",            // kept for empty inputs; no call answers it
    "geometry_crosses_the_antimeridian",           // a ring or a window crosses longitude 180 (west edge east of the
                                                   // east edge)
    "geometry_encircles_a_pole",                   // a ring winds around a pole
    "ring_has_no_interior",                        // a ring has fewer than 3 vertices
    "ring_is_self_intersecting",                   // kept for self-intersecting rings; no call answers it
    "clip_polygon_is_not_convex",                  // the clip polygon is not convex
    "index_layout_unsound",                        // the grid index is inconsistent: offsets not one per cell plus one,
                                                   // an origin or cell size not finite or negative, a cell listing a
                                                   // point it does not hold
    "query_window_inverted_or_wrapped",            // the window's minimum is above its maximum (on a plane, or in
                                                   // latitude)
    "declared_work_budget_exceeded",               // points times neighbours (or the ring test) past 2^26 work units
    "track_point_has_no_candidate_within_radius",  // a track point has no road segment within the search radius (or
                                                   // there are no segments)
    "offsets_array_unsound",                       // the offsets are not cells + 1 long, do not start at 0, or decrease
    "metric_not_supported_by_this_entry_point",    // vincenty was asked of the grid index or the map matcher, which
                                                   // take haversine or euclidean only
    "metric_undefined_for_this_pair_of_points",    // vincenty does not converge for this pair (nearly antipodal points)
};

constexpr const char* kFrameNames[] = {"lonlat_deg_x_is_longitude", "latlon_deg_x_is_latitude",
                                       "plane_m_x_is_easting"};
constexpr const char* kMetricNames[] = {"haversine_sphere_6371km", "vincenty_wgs84", "euclidean_projected_plane"};

bool known_code(int64_t v) { return static_cast<uint64_t>(v) <= 2; }

// Into [-180, 180] by whole turns, 64 steps at most over both directions.
double wrap_lon(double v) {
  if (!num::finite(v)) return 0.0;
  int steps = 0;
  while (v > 180.0 && steps < 64) {
    v -= 360.0;
    ++steps;
  }
  while (v < -180.0 && steps < 64) {
    v += 360.0;
    ++steps;
  }
  return v;
}

}  // namespace

// Names a geospatial status code, 700 ok through 723 (for example 701 ok_partial_budget_reached,
// 709 coordinate_outside_frame_range, 720 track_point_has_no_candidate_within_radius).
// Returns: the code's snake_case name, or "unknown_status" outside 700..723.
std::string geo_status_name(int64_t code) {
  const uint64_t k = static_cast<uint64_t>(code) - 700u;
  return k < std::size(kStatusNames) ? kStatusNames[k] : "unknown_status";
}

// Names a coordinate frame code: 0 longitude/latitude in degrees (x is the longitude), 1
// latitude/longitude in degrees (x is the latitude), 2 a projected plane in metres (x easting, y
// northing).
// Returns: "lonlat_deg_x_is_longitude", "latlon_deg_x_is_latitude" or "plane_m_x_is_easting", or
// "unknown_frame".
std::string geo_frame_name(int64_t frame) { return known_code(frame) ? kFrameNames[frame] : "unknown_frame"; }

// Names a distance metric code: 0 haversine on the 6371 km sphere, 1 Vincenty on the WGS84
// ellipsoid, 2 Euclidean on a projected plane.
// Returns: "haversine_sphere_6371km", "vincenty_wgs84" or "euclidean_projected_plane", or
// "unknown_metric".
std::string geo_metric_name(int64_t metric) { return known_code(metric) ? kMetricNames[metric] : "unknown_metric"; }

// Tells whether a coordinate is finite, the check every geospatial input goes through.
// Returns: false for NaN and either infinity, true otherwise.
bool geo_finite(double x) { return num::finite(x); }

// A coordinate with non-finite values replaced by 0.
// Returns: x when finite, else 0.0.
double geo_finite_or_zero(double x) { return num::finite(x) ? x : 0.0; }

// Tells whether a frame code is one of the two degree frames (0 lon/lat or 1 lat/lon), as opposed
// to the metric plane (2) or an unknown code.
// Returns: true for frames 0 and 1.
bool geo_is_degree_frame(int64_t frame) { return frame == kFrameLonLat || frame == kFrameLatLon; }

// Checks a coordinate frame code: 0 (lon/lat degrees), 1 (lat/lon degrees) or 2 (plane metres).
// Returns: the status Int, 700 (ok) or 705 for an unknown frame; codes: see the family's status
// table.
int64_t geo_frame_defect(int64_t frame) { return known_code(frame) ? kGeoOk : kGeoUnknownFrame; }

// Checks that a distance metric suits a frame: the frame must be 0..2 (else 705), the metric 0..2
// (else 707), and haversine or Vincenty go with the degree frames while Euclidean goes with the
// plane (else 708).
// Returns: the status Int, 700 (ok), 705, 707 or 708; codes: see the family's status table.
int64_t geo_metric_defect(int64_t frame, int64_t metric) {
  if (!known_code(frame)) return kGeoUnknownFrame;
  if (!known_code(metric)) return kGeoUnknownMetric;
  if ((metric == kMetricEuclidean) == geo_is_degree_frame(frame)) return kGeoMetricUndefinedForFrame;
  return kGeoOk;
}

// The latitude of a point in a degree frame: y in frame 0 (lon/lat), x in frame 1 (lat/lon); 0.0
// for the plane or an unknown frame.
// Returns: the latitude in degrees, or 0.0.
double geo_lat_of(double x, double y, int64_t frame) {
  return frame == kFrameLonLat ? y : frame == kFrameLatLon ? x : 0.0;
}

// The longitude of a point in a degree frame: x in frame 0 (lon/lat), y in frame 1 (lat/lon); 0.0
// for the plane or an unknown frame.
// Returns: the longitude in degrees, or 0.0.
double geo_lon_of(double x, double y, int64_t frame) {
  return frame == kFrameLonLat ? x : frame == kFrameLatLon ? y : 0.0;
}

// Checks one coordinate pair in a frame: both finite (else 704), and in a degree frame the latitude
// within [-90, 90] and the longitude within [-180, 180] (else 709); any finite pair suits the
// plane, and an unknown frame answers 705.
// Returns: the status Int, 700 (ok), 704, 705 or 709; codes: see the family's status table.
int64_t geo_pair_range_defect(double x, double y, int64_t frame) {
  if (!num::finite(x) || !num::finite(y)) return kGeoNonFiniteCoordinate;
  if (frame == kFramePlane) return kGeoOk;
  if (frame == kFrameLatLon) return std::fabs(y) > 180.0 || std::fabs(x) > 90.0 ? kGeoOutsideFrameRange : kGeoOk;
  if (frame == kFrameLonLat) return std::fabs(y) > 90.0 || std::fabs(x) > 180.0 ? kGeoOutsideFrameRange : kGeoOk;
  return kGeoUnknownFrame;
}

// Checks the first n points of coordinate lists xs and ys in a frame, the first failing test
// deciding: an unknown frame (705), n below 0 (702), a negative ceiling (710), n above the ceiling
// (703), a list shorter than n (702), then point by point a non-finite coordinate (704) or one
// outside the degree frame's range (709).
// Returns: the status Int, 700 (ok) when xs[0..n) and ys[0..n) may be read; codes: see the family's
// status table.
int64_t geo_points_defect(const std::vector<double>& xs, const std::vector<double>& ys, int64_t n, int64_t frame,
                          int64_t ceiling) {
  if (!known_code(frame)) return kGeoUnknownFrame;
  if (n < 0) return kGeoCountExceedsArrays;
  if (ceiling < 0) return kGeoScalarOutOfRange;
  if (n > ceiling) return kGeoCountAboveCeiling;
  const auto count = static_cast<uint64_t>(n);
  if (count > xs.size() || count > ys.size()) return kGeoCountExceedsArrays;
  for (uint64_t i = 0; i < count; ++i) {
    const int64_t s = geo_pair_range_defect(xs[i], ys[i], frame);
    if (s != kGeoOk) return s;
  }
  return kGeoOk;
}

// Wraps a longitude into [-180, 180] by whole turns (at most 64); a non-finite value answers 0.0.
// Returns: the wrapped longitude in degrees.
double geo_normalise_lon(double lon) { return wrap_lon(lon); }

// Signed shortest longitude difference from lon_a to lon_b, (lon_b - lon_a) wrapped into [-180,
// 180]; a non-finite difference answers 0.0.
// Returns: the difference in degrees.
double geo_lon_delta(double lon_a, double lon_b) { return wrap_lon(lon_b - lon_a); }

// Lower bound on the metres per degree of longitude over a latitude band: the spherical value
// 111,194.93 cos(max(|lat_a|, |lat_b|)) m. A band reaching a pole, or a non-finite latitude,
// answers 0.0.
// Returns: metres per degree of longitude, at least 0.
double geo_m_per_deg_lon_lower(double lat_a, double lat_b) {
  if (!num::finite(lat_a) || !num::finite(lat_b)) return 0.0;
  const double m = std::fmax(std::fabs(lat_a), std::fabs(lat_b));
  if (m >= 90.0) return 0.0;
  const double c = std::cos(m * kGeoPi / 180.0);
  if (c < 0) return 0.0;
  return c * kMetresPerDegree;
}

// Lower bound in metres on the distance between two points that are gap apart: in the plane the gap
// itself (metres); in a degree frame, for a longitude gap of gap degrees between points within the
// latitude band of lat_a and lat_b, a chord bound on the 6371 km sphere, shrunk by 1e-9 for
// rounding. A gap not above 0, over 360 degrees, a band reaching a pole or a non-finite input
// answers 0.0.
// Returns: the lower bound (m), at least 0.
double geo_gap_lower_m(double gap, int64_t frame, double lat_a, double lat_b) {
  if (!num::finite(gap) || !(gap > 0)) return 0.0;
  if (frame == kFramePlane) return gap;
  if (!known_code(frame)) return 0.0;
  if (gap > 360.0 || !num::finite(lat_a) || !num::finite(lat_b)) return 0.0;
  const double m = std::fmax(std::fabs(lat_a), std::fabs(lat_b));
  if (m >= 90.0) return 0.0;
  const double c = std::cos(m * kGeoPi / 180.0);
  if (c <= 0) return 0.0;
  const double w = gap > 180.0 ? 360.0 - gap : gap;
  const double s = std::sin(w * kGeoPi / 360.0);
  const double r = (s * (c * kEarthDiameterM)) * 0.999999999;
  return s > 0 && num::finite(r) && r > 0 ? r : 0.0;
}

// Half-width in degrees of longitude of a box that surely holds every point within radius_m metres
// of a point at latitude lat (taking the cosine at the box's poleward edge). A negative or
// non-finite radius, a non-finite latitude, or a box reaching a pole answers 180.0.
// Returns: the half-width in degrees, at most 180.
double geo_degree_box_half(double radius_m, double lat) {
  if (!num::finite(radius_m) || radius_m < 0 || !num::finite(lat)) return 180.0;
  const double t = radius_m / kMetresPerDegree + std::fabs(lat);
  if (t >= 90.0) return 180.0;
  const double c = std::cos(std::fabs(t) * kGeoPi / 180.0);
  if (c < 0) return 180.0;
  const double m = c * kMetresPerDegree;
  if (m <= 0) return 180.0;
  const double r = radius_m / m;
  return !num::finite(r) || r > 180.0 ? 180.0 : r;
}

// Checks a compressed-row offsets list (as a grid index stores its cells): n_cells + 1 entries, the
// first 0, non-decreasing, the last at most n_items. Negative counts or ceiling answer 710 and
// n_cells above the ceiling 703; any other violation is 721.
// Returns: the status Int, 700 (ok), 703, 710 or 721; codes: see the family's status table.
int64_t geo_offsets_defect(const std::vector<int64_t>& offsets, int64_t n_cells, int64_t n_items, int64_t ceiling) {
  if (n_cells < 0 || n_items < 0 || ceiling < 0) return kGeoScalarOutOfRange;
  if (n_cells > ceiling) return kGeoCountAboveCeiling;
  const auto cells = static_cast<uint64_t>(n_cells);
  if (offsets.size() != cells + 1) return kGeoOffsetsUnsound;
  if (offsets[0] != 0) return kGeoOffsetsUnsound;
  for (uint64_t i = 1; i <= cells; ++i)
    if (offsets[i] < offsets[i - 1]) return kGeoOffsetsUnsound;
  if (offsets[cells] > n_items) return kGeoOffsetsUnsound;
  return kGeoOk;
}

// Tells whether cells_x * cells_y is at most limit, decided by an integer quotient so no product
// wraps; a negative argument answers false, a zero count always fits.
// Returns: true when the product fits the limit.
bool geo_cells_fit(int64_t cells_x, int64_t cells_y, int64_t limit) {
  if (cells_x < 0 || cells_y < 0 || limit < 0) return false;
  if (cells_x == 0 || cells_y == 0) return true;
  return static_cast<uint64_t>(limit) / static_cast<uint64_t>(cells_y) >= static_cast<uint64_t>(cells_x);
}

const Module& module() {
  static const Module m{"geospatial.contract", {
      fn("geo_status_name", &geo_status_name),
      fn("geo_frame_name", &geo_frame_name),
      fn("geo_metric_name", &geo_metric_name),
      fn("geo_finite", &geo_finite),
      fn("geo_finite_or_zero", &geo_finite_or_zero),
      fn("geo_is_degree_frame", &geo_is_degree_frame),
      fn("geo_frame_defect", &geo_frame_defect),
      fn("geo_metric_defect", &geo_metric_defect),
      fn("geo_lat_of", &geo_lat_of),
      fn("geo_lon_of", &geo_lon_of),
      fn("geo_pair_range_defect", &geo_pair_range_defect),
      fn("geo_points_defect", &geo_points_defect),
      fn("geo_normalise_lon", &geo_normalise_lon),
      fn("geo_lon_delta", &geo_lon_delta),
      fn("geo_m_per_deg_lon_lower", &geo_m_per_deg_lon_lower),
      fn("geo_gap_lower_m", &geo_gap_lower_m),
      fn("geo_degree_box_half", &geo_degree_box_half),
      fn("geo_offsets_defect", &geo_offsets_defect),
      fn("geo_cells_fit", &geo_cells_fit),
  }};
  return m;
}

}  // namespace vorn::lib::geospatial::contract
