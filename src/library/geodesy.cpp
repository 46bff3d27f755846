// Module geodesy: closed-form distances, bearings and conversions on the
// sphere and the WGS84 ellipsoid (see geodesy.h).
#include "library/geodesy.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::geodesy {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kRadius = 6371.0;
constexpr double kDiameter = 12742.0;
constexpr double kA = 6378137.0;
constexpr double kB = 6356752.314245;
constexpr double kF = 0.003352810664747481;
constexpr double kOneMinusF = 0.9966471893352525;
constexpr double kFOver16 = 0.00020955066654671756;
constexpr double kE2 = 0.006694379990197619;
constexpr double kOneMinusE2 = 0.9933056200098024;

double rad(double deg) { return deg * kPi / 180.0; }
double deg(double rad) { return rad * 180.0 / kPi; }

// asin(min(1, h)): half the central angle between two points.
double half_central_angle(double lat1, double lon1, double lat2, double lon2) {
  const double s_phi = std::sin(rad(lat2 - lat1) * 0.5);
  const double s_lam = std::sin(rad(lon2 - lon1) * 0.5);
  const double cc = std::cos(rad(lat1)) * std::cos(rad(lat2));
  const double h = std::sqrt(rt::fma(s_phi, s_phi, s_lam * (s_lam * cc)));
  return std::asin(std::fmin(1.0, h));
}

// Bearing in degrees normalised into [0, 360).
double bearing_deg(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = rad(lat1), p2 = rad(lat2), dl = rad(lon2 - lon1);
  const double y = std::sin(dl) * std::cos(p2);
  const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
  double b = deg(std::atan2(y, x));
  while (b < 0) b += 360.0;
  while (b >= 360.0) b -= 360.0;
  return b;
}

double n_radius(double sin_phi) { return kA / std::sqrt(1.0 - kE2 * (sin_phi * sin_phi)); }

}  // namespace

// Great-circle distance between two points by the haversine formula on a sphere of radius 6371 km;
// latitudes and longitudes in degrees.
// Returns: the distance in km.
double haversine_distance(double lat1, double lon1, double lat2, double lon2) {
  return kDiameter * half_central_angle(lat1, lon1, lat2, lon2);
}

namespace {

// The Vincenty iteration; `iterations` counts the passes it took.
double vincenty_iterate(double lat1, double lon1, double lat2, double lon2, int& iterations) {
  const double p1 = rad(lat1), p2 = rad(lat2);
  const double u1 = std::atan2(kOneMinusF * std::sin(p1), std::cos(p1));
  const double u2 = std::atan2(kOneMinusF * std::sin(p2), std::cos(p2));
  const double su1 = std::sin(u1), cu1 = std::cos(u1), su2 = std::sin(u2), cu2 = std::cos(u2);
  const double big_l = rad(lon2 - lon1);
  double lambda = big_l;
  for (int iter = 0; iter < 100; ++iter) {
    ++iterations;
    const double sl = std::sin(lambda), cl = std::cos(lambda);
    const double t1 = cu2 * sl;
    const double t2 = cu1 * su2 - su1 * cu2 * cl;
    const double sin_s = std::sqrt(t1 * t1 + t2 * t2);
    const double cos_s = su1 * su2 + cu1 * cu2 * cl;
    if (sin_s < 1e-12) {
      // Coincident points measure 0; antipodal ones take the sphere's value.
      return cos_s < 0 ? haversine_distance(lat1, lon1, lat2, lon2) : 0.0;
    }
    const double sigma = std::atan2(sin_s, cos_s);
    const double sin_a = cu1 * cu2 * sl / sin_s;
    const double cos2a = 1.0 - sin_a * sin_a;
    const double cos2sm = cos2a > 1e-12 ? cos_s - 2.0 * su1 * su2 / cos2a : 0.0;
    const double c = kFOver16 * cos2a * (4.0 + kF * (4.0 - 3.0 * cos2a));
    const double next =
        big_l + (1.0 - c) * kF * sin_a * (sigma + c * sin_s * (cos2sm + c * cos_s * (2.0 * cos2sm * cos2sm - 1.0)));
    if (std::fabs(next - lambda) < 1e-12) {
      const double u_sq = cos2a * (272331606109.84375 / 40408299984659.16);
      const double big_a = 1.0 + u_sq / 16384.0 * (4096.0 + u_sq * (-768.0 + u_sq * (320.0 - 175.0 * u_sq)));
      const double big_b = u_sq / 1024.0 * (256.0 + u_sq * (-128.0 + u_sq * (74.0 - 47.0 * u_sq)));
      const double d_sigma =
          big_b * sin_s *
          (cos2sm + big_b / 4.0 *
                        (cos_s * (2.0 * cos2sm * cos2sm - 1.0) -
                         big_b / 6.0 * cos2sm * (4.0 * sin_s * sin_s - 3.0) * (4.0 * cos2sm * cos2sm - 3.0)));
      return kB * big_a * (sigma - d_sigma) / 1000.0;
    }
    lambda = next;
  }
  return haversine_distance(lat1, lon1, lat2, lon2);
}

}  // namespace

// Geodesic distance on the WGS84 ellipsoid by Vincenty's inverse formula (iterated to 1e-12 on
// lambda, at most 100 passes); coordinates in degrees. Coincident points answer 0; near-antipodal
// points where the iteration fails to converge fall back to the haversine distance on the 6371 km
// sphere.
// Returns: the distance in km.
//
// An iteration takes sines, cosines, an arc tangent and a square root (62 ns
// measured); most pairs converge within a few, near-antipodal ones may take
// all 100. They are paid once the iteration ends.
double vincenty_distance(double lat1, double lon1, double lat2, double lon2) {
  int iterations = 0;
  const double d = vincenty_iterate(lat1, lon1, lat2, lon2, iterations);
  guard::charge(static_cast<uint64_t>(iterations), guard::kElementary);
  return d;
}

// Initial great-circle bearing (forward azimuth) from point 1 toward point 2, coordinates in
// degrees.
// Returns: the bearing in degrees clockwise from north, in [0, 360).
double initial_bearing(double lat1, double lon1, double lat2, double lon2) {
  return bearing_deg(lat1, lon1, lat2, lon2);
}

// Point reached by travelling distance_km along a great circle from (lat, lon) at the given initial
// bearing (degrees from north), on the 6371 km sphere. The longitude is not wrapped into [-180,
// 180].
// Returns: [latitude, longitude] in degrees.
std::vector<double> destination_point(double lat, double lon, double bearing_deg_in, double distance_km) {
  const double p1 = rad(lat), l1 = rad(lon);
  const double d = distance_km / kRadius, th = rad(bearing_deg_in);
  const double sp1 = std::sin(p1), cp1 = std::cos(p1), sd = std::sin(d), cd = std::cos(d), st = std::sin(th),
               ct = std::cos(th);
  const double p2 = std::asin(rt::fma(ct, cp1 * sd, sp1 * cd));
  const double l2 = l1 + std::atan2(st * sd * cp1, cd - sp1 * std::sin(p2));
  return {deg(p2), deg(l2)};
}

// Great-circle midpoint between two points on the sphere, coordinates in degrees. The longitude is
// not wrapped into [-180, 180].
// Returns: [latitude, longitude] in degrees.
std::vector<double> midpoint(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = rad(lat1), p2 = rad(lat2), l1 = rad(lon1), dl = rad(lon2 - lon1);
  const double bx = std::cos(p2) * std::cos(dl), by = std::cos(p2) * std::sin(dl);
  const double cx = std::cos(p1) + bx;
  const double pm = std::atan2(std::sin(p1) + std::sin(p2), std::sqrt(cx * cx + by * by));
  const double lm = l1 + std::atan2(by, cx);
  return {deg(pm), deg(lm)};
}

// Distance of point p from the great circle through points 1 and 2 (the path's line extended), on
// the 6371 km sphere; coordinates in degrees. Unsigned: the side is not reported.
// Returns: the distance in km (at least 0).
double cross_track_distance(double lat_p, double lon_p, double lat1, double lon1, double lat2, double lon2) {
  const double d13 = 2.0 * half_central_angle(lat1, lon1, lat_p, lon_p);
  const double t13 = rad(bearing_deg(lat1, lon1, lat_p, lon_p));
  const double t12 = rad(bearing_deg(lat1, lon1, lat2, lon2));
  return std::fabs(std::asin(std::sin(d13) * std::sin(t13 - t12))) * kRadius;
}

// Distance from point 1 along the great circle toward point 2 to the foot of the perpendicular from
// point p, on the 6371 km sphere; coordinates in degrees. Unsigned, so a foot behind point 1 also
// reads positive. A point 90 degrees off the path (a cross-track angle whose cosine is below 1e-15)
// is equally far from every point of the great circle, has no foot and is refused.
// Returns: the distance in km.
double along_track_distance(double lat_p, double lon_p, double lat1, double lon1, double lat2, double lon2) {
  const double dxt = cross_track_distance(lat_p, lon_p, lat1, lon1, lat2, lon2) / kRadius;
  const double cx = std::cos(dxt);
  if (std::fabs(cx) < 1e-15) fail("point p is 90 degrees off the path's great circle: it has no nearest point on it");
  const double d13 = 2.0 * half_central_angle(lat1, lon1, lat_p, lon_p);
  const double s13 = std::sin(d13), sxt = std::sin(dxt);
  return std::asin(std::sqrt(std::fabs(s13 * s13 - sxt * sxt)) / cx) * kRadius;
}

// Converts geodetic coordinates on the WGS84 ellipsoid (latitude and longitude in degrees, height
// in metres above the ellipsoid) to Earth-centred Earth-fixed Cartesian coordinates.
// Returns: [x, y, z] in metres.
std::vector<double> geodetic_to_ecef(double lat, double lon, double h_m) {
  const double p = rad(lat), l = rad(lon);
  const double sp = std::sin(p), cp = std::cos(p);
  const double n = n_radius(sp);
  return {(n + h_m) * cp * std::cos(l), (n + h_m) * cp * std::sin(l), (n * kOneMinusE2 + h_m) * sp};
}

// Converts Earth-centred Earth-fixed coordinates (metres) to WGS84 geodetic ones by 10 fixed-point
// iterations on the latitude. At the poles (cos latitude at most 1e-10) the height is |z| - b.
// Returns: [latitude, longitude, height]: degrees, degrees and metres.
std::vector<double> ecef_to_geodetic(double x, double y, double z) {
  const double p = std::sqrt(x * x + y * y);
  double phi = std::atan2(z, p * kOneMinusE2);
  for (int i = 0; i < 10; ++i) {
    const double sp = std::sin(phi);
    phi = std::atan2(z + kE2 * n_radius(sp) * sp, p);
  }
  const double lam = std::atan2(y, x);
  const double cp = std::cos(phi);
  const double h = std::fabs(cp) > 1e-10 ? p / cp - n_radius(std::sin(phi)) : std::fabs(z) - kB;
  return {deg(phi), deg(lam), h};
}

// Rhumb-line (loxodrome, constant bearing) distance between two points on the 6371 km sphere,
// coordinates in degrees; the longitude difference is wrapped into [-pi, pi] first. A longitude
// difference too large to wrap is refused (the generic failure).
// Returns: the distance in km.
double rhumb_distance(double lat1, double lon1, double lat2, double lon2) {
  double dl = rad(lon2 - lon1);
  // The wrap steps (a subtraction each, 0.9 ns measured) are certain and
  // paid up front: a difference too large to wrap within the budget (or one
  // a step of 2 pi no longer moves) fails.
  const double steps = std::fabs(dl) / kTwoPi;
  if (!(steps < 0x1p62)) {
    fail("the longitude difference from lon1 = " + num::format_float64(lon1) + " to lon2 = " +
         num::format_float64(lon2) + " is too large to wrap");
  }
  guard::charge(static_cast<uint64_t>(steps), guard::kOp);
  guard::PaidPasses paid(guard::kOp);  // the steps report as they run
  for (; dl > kPi; paid.pass()) dl -= kTwoPi;
  for (; dl < -kPi; paid.pass()) dl += kTwoPi;
  const double p1 = rad(lat1), p2 = rad(lat2);
  const double dpsi = rt::ln(std::tan(p2 / 2.0 + kQuarterPi) / std::tan(p1 / 2.0 + kQuarterPi));
  const double dphi = p2 - p1;
  const double q = std::fabs(dpsi) > 1e-12 ? dphi / dpsi : std::cos(p1);
  return std::sqrt(dphi * dphi + q * q * (dl * dl)) * kRadius;
}

const Module& module() {
  static const Module m{"geodesy", {
      fn("haversine_distance", &haversine_distance),
      fn("vincenty_distance", &vincenty_distance),
      fn("initial_bearing", &initial_bearing),
      fn("destination_point", &destination_point),
      fn("midpoint", &midpoint),
      fn("cross_track_distance", &cross_track_distance),
      fn("along_track_distance", &along_track_distance),
      fn("geodetic_to_ecef", &geodetic_to_ecef),
      fn("ecef_to_geodetic", &ecef_to_geodetic),
      fn("rhumb_distance", &rhumb_distance),
  }};
  return m;
}

}  // namespace vorn::lib::geodesy
