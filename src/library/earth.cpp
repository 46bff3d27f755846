// earth: spherical geodesy on the 6371 km sphere. Angles are degrees unless a
// name says radians; distances kilometres. Degrees become radians as
// x * pi / 180 (multiply, then divide). The haversine central angle here is
// evaluated as written, without a fused step (geodesy.cpp keeps its own);
// midpoint and destination_point are geodesy's. No range checks: latitudes
// of the bounding box are not clamped, longitudes never wrapped.
#include <cmath>
#include <vector>

#include "core/bind.h"
#include "library/geodesy.h"

namespace vorn::lib::earth {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRadius = 6371.0;

double rad(double x) { return x * kPi / 180.0; }
double deg(double y) { return y * 180.0 / kPi; }

// 2 * asin(min(1, sqrt(a))), a = sin^2(dphi / 2) + cos phi1 * cos phi2 * sin^2(dlambda / 2).
double central_angle(double lat1, double lon1, double lat2, double lon2) {
  const double s_phi = std::sin(rad(lat2 - lat1) / 2.0);
  const double s_lam = std::sin(rad(lon2 - lon1) / 2.0);
  const double a = s_phi * s_phi + std::cos(rad(lat1)) * std::cos(rad(lat2)) * (s_lam * s_lam);
  const double root = std::sqrt(a);
  return 2.0 * std::asin(root < 1.0 ? root : 1.0);
}

}  // namespace

// Converts degrees to radians as x * pi / 180.
// Returns: the angle in radians.
double deg_to_rad(double degrees) { return rad(degrees); }

// Converts radians to degrees as x * 180 / pi.
// Returns: the angle in degrees.
double rad_to_deg(double radians) { return deg(radians); }

// Whether a latitude and longitude in degrees lie in range: |lat| <= 90 and |lon| <= 180 (a NaN is
// not valid).
// Returns: true for a valid coordinate.
bool is_valid_coordinate(double lat, double lon) { return std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0; }

// Great-circle central angle between two points (degrees) by the haversine formula, 2 asin(min(1,
// sqrt(a))).
// Returns: the angle in radians (the distance on a sphere of radius 1).
double distance_on_unit_sphere(double lat1, double lon1, double lat2, double lon2) {
  return central_angle(lat1, lon1, lat2, lon2);
}

// Great-circle distance between two points given in degrees, by the haversine formula on a sphere
// of radius 6371 km.
// Returns: the distance in km.
double haversine(double lat1, double lon1, double lat2, double lon2) {
  return central_angle(lat1, lon1, lat2, lon2) * kRadius;
}

// Initial great-circle bearing from the first point toward the second, points in degrees.
// Returns: the bearing in degrees clockwise from north, in [0, 360).
double bearing(double lat1, double lon1, double lat2, double lon2) {
  return geodesy::initial_bearing(lat1, lon1, lat2, lon2);
}

// Great-circle midpoint of two points given in degrees. The longitude is not wrapped into [-180,
// 180].
// Returns: [latitude, longitude] of the midpoint in degrees.
std::vector<double> midpoint(double lat1, double lon1, double lat2, double lon2) {
  return geodesy::midpoint(lat1, lon1, lat2, lon2);
}

// Point reached by travelling a distance in km along a great circle from a start point (degrees) at
// an initial bearing (degrees clockwise from north), on the 6371 km sphere. The longitude is not
// wrapped.
// Returns: [latitude, longitude] of the destination in degrees.
std::vector<double> destination_point(double lat, double lon, double bearing_deg, double distance_km) {
  return geodesy::destination_point(lat, lon, bearing_deg, distance_km);
}

// Latitude-longitude box around a point enclosing a circle of radius_km on the 6371 km sphere: the
// half-height radius / R in degrees, the half-width that divided by cos(latitude) (180 degrees next
// to a pole, cosine at most 1e-10). Not clamped or wrapped.
// Returns: [min latitude, min longitude, max latitude, max longitude] in degrees.
std::vector<double> bounding_box(double lat, double lon, double radius_km) {
  const double dlat = (radius_km / kRadius) * 180.0 / kPi;
  const double c = std::cos(lat * kPi / 180.0);
  const double dlon = c > 1e-10 ? (radius_km / (c * kRadius)) * 180.0 / kPi : 180.0;
  return {lat - dlat, lon - dlon, lat + dlat, lon + dlon};
}

// Distance of the third point from the great circle through the first two (points in degrees), on
// the 6371 km sphere; the side of the path is dropped.
// Returns: the distance in km, 0 or more.
double cross_track_distance(double lat1, double lon1, double lat2, double lon2, double lat3, double lon3) {
  const double t13 = rad(bearing(lat1, lon1, lat3, lon3));
  const double t12 = rad(bearing(lat1, lon1, lat2, lon2));
  const double d13 = central_angle(lat1, lon1, lat3, lon3);
  return std::fabs(std::asin(std::sin(d13) * std::sin(t13 - t12))) * kRadius;
}

const Module& module() {
  static const Module m{"earth", {
      fn("deg_to_rad", &deg_to_rad),
      fn("rad_to_deg", &rad_to_deg),
      fn("is_valid_coordinate", &is_valid_coordinate),
      fn("distance_on_unit_sphere", &distance_on_unit_sphere),
      fn("haversine", &haversine),
      fn("bearing", &bearing),
      fn("midpoint", &midpoint),
      fn("destination_point", &destination_point),
      fn("bounding_box", &bounding_box),
      fn("cross_track_distance", &cross_track_distance),
  }};
  return m;
}

}  // namespace vorn::lib::earth
