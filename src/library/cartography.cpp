// Module cartography: map scale, projection and distance calculators.
// Divisions by an argument answer 0 when the divisor's magnitude is below
// 1e-30, except at the Mercator poles, which are refused, as is a longitude
// with no zone. sin, cos, acos and ln are the C library's.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/formula.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::cartography {

using formula::quotient_unless_tiny;
using formula::tiny_divisor;

// Scale factor of a projection at a point: map distance over true distance. A true distance below
// 1e-30 in magnitude answers 0.0.
// Returns: the ratio (1 on a line of true scale).
double scale_factor(double map, double truth) { return quotient_unless_tiny(map, truth, 0.0); }

// Representative fraction of a map: map distance over ground distance, in the same unit. A ground
// distance below 1e-30 in magnitude answers 0.0.
// Returns: the fraction (1e-5 for 1:100,000).
double representative_fraction(double ground, double map) { return quotient_unless_tiny(map, ground, 0.0); }

// Ground distance of a map measurement at scale 1:denominator.
// Returns: map * denominator, in the map distance's unit.
double ground_distance_from_map(double map, double denominator) { return map * denominator; }

// Map distance of a ground distance at scale 1:denominator. A denominator below 1e-30 in magnitude
// answers 0.0.
// Returns: ground / denominator, in the ground distance's unit.
double map_distance_from_ground(double ground, double denominator) {
  return quotient_unless_tiny(ground, denominator, 0.0);
}

// UTM zone number floor((x + 180) / 6) + 1 of a longitude x in degrees (the argument is a
// longitude, whatever the name says); the antimeridian 180 belongs to zone 60, as -180 does to zone
// 1. A longitude outside [-180, 180] is refused (the generic failure) rather than numbered outside
// 1..60; the Norway and Svalbard exceptions are not applied.
// Returns: the zone number, 1..60.
int64_t latitude_to_utm_zone(double degrees) {
  if (!(degrees >= -180 && degrees <= 180))
    fail("longitude must be in [-180, 180] degrees, got " + num::format_float64(degrees));
  // Near 180 the quotient rounds up to 60: the last zone still holds it.
  const auto band = static_cast<int64_t>(std::floor((degrees + 180) / 6));
  return band < 60 ? band + 1 : 60;
}

// Mercator ordinate ln(tan(pi/4 + phi/2)) of a latitude phi in radians, on the unit sphere. A
// tangent that is not positive, or a vanishing cosine (at or past a pole, where the ordinate is
// infinite or undefined), is refused rather than answered as the equator's 0.0.
// Returns: y in units of the sphere's radius.
double mercator_y(double latitude) {
  const double angle = latitude * 0.5 + 0.7853981633974483;
  const double s = std::sin(angle);
  const double c = std::cos(angle);
  if (tiny_divisor(c)) fail("latitude at or past a pole");
  const double t = s / c;
  if (t <= 0) fail("latitude at or past a pole");
  return std::log(t);
}

// Equirectangular (plate carree) abscissa: (longitude - central meridian) * scale.
// Returns: x, in the units the scale gives.
double equirectangular_x(double longitude, double central, double scale) { return (longitude - central) * scale; }

// Equirectangular ordinate: the latitude itself (unscaled).
// Returns: the latitude unchanged.
double equirectangular_y(double latitude) { return latitude; }

// Great-circle distance by the spherical law of cosines, latitudes and longitudes in radians, the
// cosine clamped to [-1, 1].
// Returns: the distance, in the radius's unit.
//
// Spherical law of cosines, the cosine sum clamped to [-1, 1].
double great_circle_distance(double lat1, double lon1, double lat2, double lon2, double radius) {
  double c = rt::fma(std::sin(lat2), std::sin(lat1), std::cos(lon2 - lon1) * (std::cos(lat2) * std::cos(lat1)));
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  return std::acos(c) * radius;
}

// Map area of a ground area at scale 1:denominator: area / denominator^2. A squared denominator
// below 1e-30 answers 0.0.
// Returns: the map area, in the ground area's unit.
double map_area_at_scale(double area, double denominator) {
  return quotient_unless_tiny(area, denominator * denominator, 0.0);
}

// Contour interval: total relief divided by the number of intervals wanted. An interval count below
// 1e-30 in magnitude answers 0.0.
// Returns: the interval, in the relief's unit.
double contour_interval_suggestion(double relief, double intervals) {
  return quotient_unless_tiny(relief, intervals, 0.0);
}

// True bearing from a magnetic one: bearing + declination (east positive), in degrees, not reduced
// into 0..360.
// Returns: the corrected bearing in degrees.
//
// Not reduced into 0..360.
double declination_correction(double bearing, double declination) { return bearing + declination; }

const Module& module() {
  static const Module m{"cartography", {
      fn("scale_factor", &scale_factor),
      fn("representative_fraction", &representative_fraction),
      fn("ground_distance_from_map", &ground_distance_from_map),
      fn("map_distance_from_ground", &map_distance_from_ground),
      fn("latitude_to_utm_zone", &latitude_to_utm_zone),
      fn("mercator_y", &mercator_y),
      fn("equirectangular_x", &equirectangular_x),
      fn("equirectangular_y", &equirectangular_y),
      fn("great_circle_distance", &great_circle_distance),
      fn("map_area_at_scale", &map_area_at_scale),
      fn("contour_interval_suggestion", &contour_interval_suggestion),
      fn("declination_correction", &declination_correction),
  }};
  return m;
}

}  // namespace vorn::lib::cartography
