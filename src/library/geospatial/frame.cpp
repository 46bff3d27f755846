// Module geospatial.frame: frame distances, the Vincenty cross-check, point
// and ring census, path length and the local projection (see frame.h).
#include "library/geospatial/frame.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "library/geodesy.h"
#include "library/geospatial/contract.h"
#include "core/rtmath.h"

namespace vorn::lib::geospatial::frame {

using namespace contract;

namespace {

constexpr double kSphereRadiusM = 6371000.0;

double zero_if_not_finite(double v) { return num::finite(v) ? v : 0.0; }

// Haversine metres on the 6371 km sphere; latitude first.
double sphere_m(double lat1, double lon1, double lat2, double lon2) {
  return geodesy::haversine_distance(lat1, lon1, lat2, lon2) * 1000.0;
}

// Bounding box of the first n points (n >= 1), started at point 0.
struct Box {
  double min_x, min_y, max_x, max_y;
};

Box box_of(const std::vector<double>& xs, const std::vector<double>& ys, std::size_t n) {
  Box b{xs[0], ys[0], xs[0], ys[0]};
  for (std::size_t i = 1; i < n; ++i) {
    if (xs[i] < b.min_x) b.min_x = xs[i];
    if (xs[i] > b.max_x) b.max_x = xs[i];
    if (ys[i] < b.min_y) b.min_y = ys[i];
    if (ys[i] > b.max_y) b.max_y = ys[i];
  }
  return b;
}

bool any_on_pole(const std::vector<double>& xs, const std::vector<double>& ys, std::size_t n, int64_t frame) {
  for (std::size_t i = 0; i < n; ++i)
    if (std::fabs(geo_lat_of(xs[i], ys[i], frame)) == 90.0) return true;
  return false;
}

// The distance of a valid frame/metric pair, as computed (an overflow stays infinite).
double raw_distance(double x1, double y1, double x2, double y2, int64_t frame, int64_t metric) {
  if (metric == kMetricEuclidean) {
    const double dx = x1 - x2, dy = y1 - y2;
    return std::sqrt(rt::fma(dx, dx, dy * dy));
  }
  const double lat1 = geo_lat_of(x1, y1, frame), lon1 = geo_lon_of(x1, y1, frame);
  const double lat2 = geo_lat_of(x2, y2, frame), lon2 = geo_lon_of(x2, y2, frame);
  return metric == kMetricVincenty ? geodesy::vincenty_distance(lat1, lon1, lat2, lon2) * 1000.0
                                   : sphere_m(lat1, lon1, lat2, lon2);
}

}  // namespace

// The in-process kernel of every geospatial module: 0.0 for an invalid pair or a non-finite input
// or result, which its callers read as "no distance" (see frame.h).
double frame_metric_distance(double x1, double y1, double x2, double y2, int64_t frame, int64_t metric) {
  if (geo_metric_defect(frame, metric) != kGeoOk) return 0.0;
  if (!num::finite(x1) || !num::finite(y1) || !num::finite(x2) || !num::finite(y2)) return 0.0;
  return zero_if_not_finite(raw_distance(x1, y1, x2, y2, frame, metric));
}

namespace {

// The distance every geospatial module uses, in metres: Euclidean in the plane frame (2,
// coordinates in metres), haversine on the 6371 km sphere (metric 0) or Vincenty on WGS84 (metric
// 1) in the degree frames (0 lon/lat, 1 lat/lon). An unknown frame or metric code is refused as
// unknown (invalid_arguments), and a metric that does not suit the frame (Euclidean in a degree
// frame, haversine or Vincenty in the plane; see `geospatial.contract.geo_metric_defect`) is
// refused: a 0.0 there would read as two coincident points. A distance too large for a Float64
// answers non_finite_result.
// Returns: the distance in metres.
double frame_metric_distance_wire(double x1, double y1, double x2, double y2, int64_t frame, int64_t metric) {
  const int64_t defect = geo_metric_defect(frame, metric);
  if (defect == kGeoUnknownFrame)
    refuse_invalid("geospatial.frame.frame_metric_distance: unknown frame code " + num::format_int(frame) +
                   " for frame (argument 5); known: 0 lon/lat degrees, 1 lat/lon degrees, 2 plane metres");
  if (defect == kGeoUnknownMetric)
    refuse_invalid("geospatial.frame.frame_metric_distance: unknown metric code " + num::format_int(metric) +
                   " for metric (argument 6); known: 0 haversine, 1 Vincenty, 2 Euclidean");
  if (defect != kGeoOk)
    fail("metric " + num::format_int(metric) + " does not suit frame " + num::format_int(frame) +
         ": Euclidean is the plane's metric, haversine and Vincenty the degree frames'");
  return raw_distance(x1, y1, x2, y2, frame, metric);
}

}  // namespace

// Tells whether a Vincenty distance between two points should be treated as undefined: only in a
// degree frame with metric 1 and both points in range, when the distance equals the sphere's
// haversine distance (the iteration's fallback, e.g. near-antipodal points) or is 0 for points the
// sphere puts at least 1 m apart.
// Returns: true when the pair's Vincenty distance is not to be trusted (status 723 where callers
// report it).
bool frame_metric_undefined(double distance, double x1, double y1, double x2, double y2, int64_t frame,
                            int64_t metric) {
  if (!geo_is_degree_frame(frame) || metric != kMetricVincenty) return false;
  if (geo_pair_range_defect(x1, y1, frame) != kGeoOk || geo_pair_range_defect(x2, y2, frame) != kGeoOk) return false;
  const double h = zero_if_not_finite(sphere_m(geo_lat_of(x1, y1, frame), geo_lon_of(x1, y1, frame),
                                               geo_lat_of(x2, y2, frame), geo_lon_of(x2, y2, frame)));
  // A collapse to 0 counts only for points the sphere really separates: two
  // fixes a few micrometres apart legitimately measure 0.
  return h > 0 && (distance == h || (distance == 0 && h >= 1.0));
}

// Distance between two points given with their frames (0 lon/lat, 1 lat/lon in degrees, 2 plane in
// metres) and a metric (0 haversine, 1 Vincenty, 2 Euclidean): both frames must be known (705) and
// equal (706), the metric must suit the frame (707, 708), both points must be finite and in range
// (704, 709), and a Vincenty pair that does not converge is 723.
// Returns: a GeoDistance record: status (700 ok; codes: see the family's status table), ok,
// distance (metres; 0 on failure), frame and metric (echoed).
GeoDistance frame_distance_flat(double x1, double y1, int64_t frame_a, double x2, double y2, int64_t frame_b,
                                int64_t metric) {
  GeoDistance r;
  r.metric = metric;
  r.frame = frame_a;
  if (frame_a != frame_b) {
    const bool a_unknown = geo_frame_defect(frame_a) != kGeoOk, b_unknown = geo_frame_defect(frame_b) != kGeoOk;
    r.frame = a_unknown ? frame_a : b_unknown ? frame_b : frame_a;
    r.status = a_unknown || b_unknown ? kGeoUnknownFrame : kGeoDifferentFrames;
    return r;
  }
  const int64_t frame = frame_a;
  r.status = geo_metric_defect(frame, metric);
  if (r.status != kGeoOk) return r;
  r.status = geo_pair_range_defect(x1, y1, frame);
  if (r.status != kGeoOk) return r;
  r.status = geo_pair_range_defect(x2, y2, frame);
  if (r.status != kGeoOk) return r;
  const double d = frame_metric_distance(x1, y1, x2, y2, frame, metric);
  if (frame_metric_undefined(d, x1, y1, x2, y2, frame, metric)) {
    r.status = kGeoMetricUndefinedForPair;
    return r;
  }
  r.ok = true;
  r.distance = d;
  return r;
}

// Summary of the first n points (xs, ys in the given frame; at most 1,048,576), checked as
// `geospatial.contract.geo_points_defect` does: their bounding box, and in a degree frame the
// longitude and latitude spans, whether the longitude span exceeds 180 degrees, whether a point
// sits on a pole, whether every |coordinate| is at most 90 (so the x and y axes could be swapped
// unnoticed), and the lower bound on metres per degree of longitude over the latitude band. n = 0
// answers status 700 with ok false.
// Returns: a FrameCensus record: status (700 ok; codes: see the family's status table), n, frame,
// ok, min_x, min_y, max_x, max_y, degree_frame, lon_span, lat_span (degrees), axes_interchangeable,
// lon_span_over_180, touches_pole, has_m_per_deg_lon and m_per_deg_lon.
FrameCensus frame_census_flat(const std::vector<double>& xs, const std::vector<double>& ys, int64_t n,
                              int64_t frame) {
  FrameCensus c;
  c.status = geo_points_defect(xs, ys, n, frame, kGeoPointCeiling);
  c.n = n;
  c.frame = frame;
  if (c.status != kGeoOk || n == 0) return c;
  const auto count = static_cast<std::size_t>(n);
  const Box b = box_of(xs, ys, count);
  c.min_x = b.min_x;
  c.min_y = b.min_y;
  c.max_x = b.max_x;
  c.max_y = b.max_y;
  c.degree_frame = geo_is_degree_frame(frame);
  if (c.degree_frame) {
    double max_abs_x = 0, max_abs_y = 0;
    for (std::size_t i = 0; i < count; ++i) {
      max_abs_x = std::fmax(max_abs_x, std::fabs(xs[i]));
      max_abs_y = std::fmax(max_abs_y, std::fabs(ys[i]));
    }
    c.touches_pole = any_on_pole(xs, ys, count, frame);
    const bool lon_is_x = frame == kFrameLonLat;
    const double lon_min = lon_is_x ? b.min_x : b.min_y, lon_max = lon_is_x ? b.max_x : b.max_y;
    const double lat_min = lon_is_x ? b.min_y : b.min_x, lat_max = lon_is_x ? b.max_y : b.max_x;
    c.lon_span = zero_if_not_finite(lon_max - lon_min);
    c.lat_span = zero_if_not_finite(lat_max - lat_min);
    c.lon_span_over_180 = c.lon_span > 180.0;
    c.axes_interchangeable = max_abs_x <= 90.0 && max_abs_y <= 90.0;
    c.m_per_deg_lon = geo_m_per_deg_lon_lower(lat_max, lat_min);
    c.has_m_per_deg_lon = c.m_per_deg_lon > 0;
  }
  c.ok = true;
  return c;
}

// Summary of a ring given by its first n vertices (checked as
// `geospatial.contract.geo_points_defect`): whether it is closed (last vertex equal to the first),
// its edges (n for two or more vertices, the closing edge included), its bounding box, and in a
// degree frame the winding in longitude (the sum of wrapped longitude steps; beyond 180 degrees in
// magnitude the ring encircles a pole), the steps of 180 degrees or more (antimeridian jumps) and
// whether a vertex sits on a pole. n = 0 answers status 700 with ok false.
// Returns: a RingFrameCensus record: status (700 ok; codes: see the family's status table), n,
// frame, closed, edges, antimeridian_jumps, winding_computed, winding_deg, encircles_pole,
// touches_pole, ok, min_x, min_y, max_x, max_y.
RingFrameCensus frame_ring_census_flat(const std::vector<double>& xs, const std::vector<double>& ys, int64_t n,
                                       int64_t frame) {
  RingFrameCensus c;
  c.status = geo_points_defect(xs, ys, n, frame, kGeoPointCeiling);
  c.n = n;
  c.frame = frame;
  if (c.status != kGeoOk || n == 0) return c;
  const auto count = static_cast<std::size_t>(n);
  c.closed = count >= 2 && xs[count - 1] == xs[0] && ys[0] == ys[count - 1];
  const Box b = box_of(xs, ys, count);
  c.min_x = b.min_x;
  c.min_y = b.min_y;
  c.max_x = b.max_x;
  c.max_y = b.max_y;
  const bool degree = geo_is_degree_frame(frame);
  if (degree) c.touches_pole = any_on_pole(xs, ys, count, frame);
  if (degree && count >= 2) {
    c.winding_computed = true;
    double winding = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t j = i + 1 == count ? 0 : i + 1;
      const double d = geo_lon_of(xs[j], ys[j], frame) - geo_lon_of(xs[i], ys[i], frame);
      if (std::fabs(d) >= 180.0) ++c.antimeridian_jumps;
      winding += geo_normalise_lon(d);
    }
    c.winding_deg = zero_if_not_finite(winding);
    c.encircles_pole = std::fabs(winding) > 180.0;
  }
  c.edges = count >= 2 ? n : 0;
  c.ok = true;
  return c;
}

// Length of the polyline through the first n points, summing each segment's distance (as
// `geospatial.frame.frame_metric_distance`, in metres). The metric must suit the frame (705, 707,
// 708) and the points pass `geospatial.contract.geo_points_defect`; a Vincenty segment that does
// not converge answers 723, and a non-finite total 709. Fewer than 2 points answer status 700 with
// ok false.
// Returns: a PathLength record: status (700 ok; codes: see the family's status table), segments (n
// - 1), ok, length_m, has_extremes, min_segment_m and max_segment_m (shortest and longest segment),
// frame and metric (echoed).
PathLength frame_path_length_flat(const std::vector<double>& xs, const std::vector<double>& ys, int64_t n,
                                  int64_t frame, int64_t metric) {
  PathLength p;
  p.frame = frame;
  p.metric = metric;
  p.status = geo_metric_defect(frame, metric);
  if (p.status != kGeoOk) return p;
  p.status = geo_points_defect(xs, ys, n, frame, kGeoPointCeiling);
  if (p.status != kGeoOk || n < 2) return p;
  const auto count = static_cast<std::size_t>(n);
  double sum = 0, lo = 0, hi = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const double d = frame_metric_distance(xs[i], ys[i], xs[i + 1], ys[i + 1], frame, metric);
    if (frame_metric_undefined(d, xs[i], ys[i], xs[i + 1], ys[i + 1], frame, metric)) {
      p.status = kGeoMetricUndefinedForPair;
      p.segments = n - 1;
      return p;
    }
    if (i == 0) {
      lo = hi = d;
    } else {
      if (d < lo) lo = d;
      if (d > hi) hi = d;
    }
    sum += d;
  }
  p.segments = n - 1;
  if (!num::finite(sum)) {
    p.status = kGeoOutsideFrameRange;
    return p;
  }
  p.ok = p.has_extremes = true;
  p.length_m = sum;
  p.min_segment_m = lo;
  p.max_segment_m = hi;
  return p;
}

// Projects the first n points of a degree frame onto a local plane about an origin,
// equirectangularly on the 6371 km sphere: easting = (lon - lon0) cos(lat0) R, northing = (lat -
// lat0) R, angles in radians (accurate only near the origin; longitudes are not wrapped). A frame
// other than 0 or 1 answers 705, an origin outside [-90, 90] x [-180, 180] or non-finite 710, then
// the points' check.
// Returns: a ProjectedPoints record: status (700 ok; codes: see the family's status table), n, ok,
// origin_lat and origin_lon (echoed), lon_span and lat_span of the points (degrees), eastings and
// northings (metres, one per point in order).
ProjectedPoints frame_project_flat(const std::vector<double>& xs, const std::vector<double>& ys, int64_t n,
                                   int64_t frame, double origin_lat, double origin_lon) {
  ProjectedPoints p;
  if (!geo_is_degree_frame(frame)) {
    p.status = kGeoUnknownFrame;
    return p;
  }
  if (!num::finite(origin_lon) || !num::finite(origin_lat) || std::fabs(origin_lat) > 90.0 ||
      std::fabs(origin_lon) > 180.0) {
    p.status = kGeoScalarOutOfRange;
    return p;
  }
  p.status = geo_points_defect(xs, ys, n, frame, kGeoPointCeiling);
  if (p.status != kGeoOk) return p;
  const auto count = static_cast<std::size_t>(n);
  const double phi0 = geo_rad(origin_lat), lambda0 = geo_rad(origin_lon), c0 = std::cos(phi0);
  p.eastings.reserve(count);
  p.northings.reserve(count);
  double lat_lo = 0, lat_hi = 0, lon_lo = 0, lon_hi = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double lat = geo_lat_of(xs[i], ys[i], frame), lon = geo_lon_of(xs[i], ys[i], frame);
    p.eastings.push_back(zero_if_not_finite((geo_rad(lon) - lambda0) * c0 * kSphereRadiusM));
    p.northings.push_back(zero_if_not_finite((geo_rad(lat) - phi0) * kSphereRadiusM));
    if (i == 0) {
      lat_lo = lat_hi = lat;
      lon_lo = lon_hi = lon;
    } else {
      lat_lo = std::fmin(lat_lo, lat);
      lat_hi = std::fmax(lat_hi, lat);
      lon_lo = std::fmin(lon_lo, lon);
      lon_hi = std::fmax(lon_hi, lon);
    }
  }
  p.n = n;
  p.ok = true;
  p.origin_lat = origin_lat;
  p.origin_lon = origin_lon;
  p.lat_span = zero_if_not_finite(lat_hi - lat_lo);
  p.lon_span = zero_if_not_finite(lon_hi - lon_lo);
  return p;
}

// Checks that two operands share a frame: both codes known (else 705) and equal (else 706).
// Returns: the status Int, 700 (ok), 705 or 706; codes: see the family's status table.
int64_t frame_pair_defect(int64_t frame_a, int64_t frame_b) {
  if (geo_frame_defect(frame_a) != kGeoOk || geo_frame_defect(frame_b) != kGeoOk) return kGeoUnknownFrame;
  return frame_a == frame_b ? kGeoOk : kGeoDifferentFrames;
}

const Module& module() {
  static const Module m{"geospatial.frame", {
      fn("frame_metric_distance", &frame_metric_distance_wire),
      fn("frame_metric_undefined", &frame_metric_undefined),
      fn("frame_distance_flat", &frame_distance_flat),
      fn("frame_census_flat", &frame_census_flat),
      fn("frame_ring_census_flat", &frame_ring_census_flat),
      fn("frame_path_length_flat", &frame_path_length_flat),
      fn("frame_project_flat", &frame_project_flat),
      fn("frame_pair_defect", &frame_pair_defect),
  }};
  return m;
}

}  // namespace vorn::lib::geospatial::frame
