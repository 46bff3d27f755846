// Module lidar_mapping: closed-form lidar surveying estimates. Light travels
// at 2.998e8 m/s here, and the canopy height is never negative.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::lidar_mapping {

using argument_checks::require_non_negative;

// One-way range from a round-trip time of flight in nanoseconds, time_ns * 1e-9 * 2.998e8 / 2.
// Returns: the range in metres.
double range_from_time_of_flight(double time_ns) { return ((time_ns * 2.998e8) * 1e-9) * 0.5; }

// Point density, point_count / area. A negative point_count or area is refused; an area of 0
// answers non_finite_result.
// Returns: the points per unit area (per m^2 for an area in m^2).
double point_density(double point_count, double area) {
  require_non_negative("point_count", point_count);
  require_non_negative("area", area);
  return point_count / area;
}

// Canopy height model value, surface height minus ground height, never below 0.
// Returns: the canopy height, in the heights' unit, at least 0.
double canopy_height_model(double surface_height, double ground_height) {
  return rt::max(0.0, surface_height - ground_height);
}

// Leaf area index from a lidar gap fraction P by Beer-Lambert inversion with a projection
// coefficient of 0.5, LAI = -2 cos(zenith) ln P, the zenith angle in radians. A gap fraction
// of 1 answers 0.0, one outside [0, 1] is refused, and one of 0 (no gaps) needs unbounded leaf area
// (non_finite_result).
// Returns: the leaf area index (leaf area per ground area).
double leaf_area_index_from_lidar(double gap_fraction, double zenith_angle) {
  if (!(gap_fraction >= 0 && gap_fraction <= 1)) {
    fail("gap_fraction must be in [0, 1], got " + num::format_float64(gap_fraction));
  }
  if (gap_fraction == 1) return 0;  // nothing intercepted: no leaves
  const double v = rt::ln(gap_fraction) * -std::cos(zenith_angle);
  return v + v;
}

// Height tolerance of a slope-based ground filter, tan(slope_angle) * distance, the slope in
// radians.
// Returns: the allowed height difference, in the distance's unit.
double ground_filter_threshold(double slope_angle, double distance) { return std::tan(slope_angle) * distance; }

// Laser footprint diameter at a range, divergence_mrad * range / 1000, the divergence in
// milliradians.
// Returns: the footprint diameter, in the range's unit.
double beam_divergence_footprint(double range, double divergence_mrad) { return (divergence_mrad * range) * 0.001; }

// Return intensity under the inverse-square law, emitted_power * reflectance / range^2. A negative
// range is refused; a range of 0 answers non_finite_result.
// Returns: the relative return intensity, in emitted power per squared range unit.
double pulse_return_intensity(double reflectance, double range, double emitted_power) {
  require_non_negative("range", range);
  return (emitted_power * reflectance) / (range * range);
}

// Along-track distance between scan lines, ground_speed / scan_rate (scan lines per second). The
// first argument is accepted but not used. A negative scan rate is refused; a rate of 0 answers
// non_finite_result.
// Returns: the spacing, in the ground speed's distance unit (metres for m/s).
double scan_line_spacing([[maybe_unused]] double first, double scan_rate, double ground_speed) {
  require_non_negative("scan_rate", scan_rate);
  return ground_speed / scan_rate;
}

// Vertical error of a lidar height against a reference (check-point) height, measured - reference,
// signed.
// Returns: the error, in the heights' unit; positive when the lidar reads high.
double vertical_accuracy(double measured_height, double reference_height) { return measured_height - reference_height; }

// Surface roughness as the standard deviation of heights, sqrt(variance); the second argument is
// accepted but not used. A negative variance is refused.
// Returns: the roughness, in the heights' unit.
double surface_roughness_lidar(double variance, [[maybe_unused]] double second) {
  require_non_negative("variance", variance);
  return std::sqrt(variance);
}

const Module& module() {
  static const Module m{"lidar_mapping", {
      fn("range_from_time_of_flight", &range_from_time_of_flight),
      fn("point_density", &point_density),
      fn("canopy_height_model", &canopy_height_model),
      fn("leaf_area_index_from_lidar", &leaf_area_index_from_lidar),
      fn("ground_filter_threshold", &ground_filter_threshold),
      fn("beam_divergence_footprint", &beam_divergence_footprint),
      fn("pulse_return_intensity", &pulse_return_intensity),
      fn("scan_line_spacing", &scan_line_spacing),
      fn("vertical_accuracy", &vertical_accuracy),
      fn("surface_roughness_lidar", &surface_roughness_lidar),
  }};
  return m;
}

}  // namespace vorn::lib::lidar_mapping
