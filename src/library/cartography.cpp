// Module cartography: map scale, projection and distance calculators.
// Divisions by an argument answer 0 when the divisor's magnitude is below
// 1e-30. sin, cos, acos and ln are the C library's.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::cartography {

using formula::quotient_unless_tiny;
using formula::tiny_divisor;

double scale_factor(double map, double truth) { return quotient_unless_tiny(map, truth, 0.0); }

double representative_fraction(double ground, double map) { return quotient_unless_tiny(map, ground, 0.0); }

double ground_distance_from_map(double map, double denominator) { return map * denominator; }

double map_distance_from_ground(double ground, double denominator) {
  return quotient_unless_tiny(ground, denominator, 0.0);
}

// The six-degree longitude zone, neither clamped nor wrapped into 1..60; a
// value beyond the Int range converts to the most negative Int first.
int64_t latitude_to_utm_zone(double degrees) {
  const int64_t band = rt::to_int64_trunc(std::floor((degrees + 180) / 6));
  return static_cast<int64_t>(static_cast<uint64_t>(band) + 1);
}

double mercator_y(double latitude) {
  const double angle = latitude * 0.5 + 0.7853981633974483;
  const double s = std::sin(angle);
  const double c = std::cos(angle);
  if (tiny_divisor(c)) return 0.0;
  const double t = s / c;
  if (t <= 0) return 0.0;
  return std::log(t);
}

double equirectangular_x(double longitude, double central, double scale) { return (longitude - central) * scale; }

double equirectangular_y(double latitude) { return latitude; }

// Spherical law of cosines, the cosine sum clamped to [-1, 1].
double great_circle_distance(double lat1, double lon1, double lat2, double lon2, double radius) {
  double c = rt::fma(std::sin(lat2), std::sin(lat1), std::cos(lon2 - lon1) * (std::cos(lat2) * std::cos(lat1)));
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  return std::acos(c) * radius;
}

double map_area_at_scale(double area, double denominator) {
  return quotient_unless_tiny(area, denominator * denominator, 0.0);
}

double contour_interval_suggestion(double relief, double intervals) {
  return quotient_unless_tiny(relief, intervals, 0.0);
}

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
