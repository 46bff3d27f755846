// Module lidar: airborne laser scanning calculators. Light travels at
// 3.0e8 m/s here, and the canopy height is not clamped.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/argument_checks.h"

namespace vorn::lib::lidar {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

constexpr double kPi = 3.141592653589793;

// One-way range from a two-way laser time of flight, speed * time / 2, time in seconds and speed in
// m/s (default 3.0e8, light).
// Returns: the range in metres.
double range_from_tof(double time, double speed) { return (speed * time) * 0.5; }

// Point density of a lidar survey, points / area. A negative area is refused; an area of 0 answers
// non_finite_result.
// Returns: the points per unit area (per m^2 for an area in m^2).
double point_density(double points, double area) {
  require_non_negative("area", area);
  return points / area;
}

// Ground swath width of a scanner at flying height h with a full field of view fov in degrees, 2 h
// tan(fov / 2). A negative height is refused.
// Returns: the swath width, in the height's unit.
double scan_swath_width(double height, double fov) {
  require_non_negative("height", height);
  const double theta = ((fov * 0.5) * kPi) / 180;
  return (height + height) * (std::sin(theta) / std::cos(theta));
}

// Laser footprint diameter on the ground, divergence * height / 1000, with the beam divergence in
// milliradians and the height in metres. A negative height is refused.
// Returns: the footprint diameter in metres.
double footprint_diameter(double height, double divergence) {
  require_non_negative("height", height);
  return (divergence * height) / 1000;
}

// Point rate of a scanner from its pulse repetition frequency, taken as one point per pulse; the
// second and third arguments (default 0.0) are accepted but not used.
// Returns: the frequency unchanged, as points per second for pulses per second.
double pulse_repetition_frequency_to_point_rate(double frequency, [[maybe_unused]] double second_value,
                                                [[maybe_unused]] double third_value) {
  return frequency;
}

// Ground sampling distance of a camera, pixel_size * height / focal_length (pixel size and focal
// length in one unit). A negative height, focal length or pixel size is refused; a focal length of
// 0 answers non_finite_result.
// Returns: the ground size of one pixel, in the height's unit.
double ground_sampling_distance(double height, double focal_length, double pixel_size) {
  require_non_negative("height", height);
  require_non_negative("focal_length", focal_length);
  require_non_negative("pixel_size", pixel_size);
  return (pixel_size * height) / focal_length;
}

// Share of returns that are not ground returns, (total - ground) / total * 100, a canopy cover
// proxy. A total at or below 0 is refused.
// Returns: the non-ground share in percent.
double vegetation_index_from_returns(double total_returns, double ground_returns) {
  require_positive("total_returns", total_returns);
  return ((total_returns - ground_returns) / total_returns) * 100;
}

// Canopy height from a surface and a ground elevation, surface - ground, not clamped (a negative
// answer is kept).
// Returns: the height, in the elevations' unit.
double canopy_height(double surface, double ground) { return surface - ground; }

// Slope angle from a rise over a run, atan(rise / run) in degrees. A zero run is a vertical face,
// 90 or -90 by the sign of rise / run; a zero rise over a zero run has no slope and answers
// non_finite_result.
// Returns: the slope in degrees, in [-90, 90] (signed).
double slope_from_elevation(double rise, double run) {
  return (std::atan(rise / run) * 180) / kPi;
}

// Range-normalised return intensity, intensity * (range / reference range)^2 (the inverse-square
// correction). A negative reference range is refused; a reference range of 0 answers
// non_finite_result.
// Returns: the normalised intensity, in the intensity's unit.
double intensity_normalization(double intensity, double rng, double rr) {
  require_non_negative("reference range rr", rr);
  const double q = rng / rr;
  return q * (q * intensity);
}

// Side overlap of adjacent flight lines, (swath_width - spacing) / swath_width * 100. A swath width
// at or below 0 is refused.
// Returns: the overlap in percent (negative for a gap).
double overlap_percentage(double swath_width, double spacing) {
  require_positive("swath_width", swath_width);
  return ((swath_width - spacing) / swath_width) * 100;
}

// Point cloud file size, points * bytes_per_point / 1,000,000 (decimal megabytes).
// Returns: the size in MB (10^6 bytes).
double point_cloud_file_size_mb(double points, double bytes_per_point) { return (bytes_per_point * points) / 1000000; }

const Module& module() {
  static const Module m{"lidar", {
      fn("range_from_tof", &range_from_tof, 300000000.0),
      fn("point_density", &point_density),
      fn("scan_swath_width", &scan_swath_width),
      fn("footprint_diameter", &footprint_diameter),
      fn("pulse_repetition_frequency_to_point_rate", &pulse_repetition_frequency_to_point_rate, 0.0, 0.0),
      fn("ground_sampling_distance", &ground_sampling_distance),
      fn("vegetation_index_from_returns", &vegetation_index_from_returns),
      fn("canopy_height", &canopy_height),
      fn("slope_from_elevation", &slope_from_elevation),
      fn("intensity_normalization", &intensity_normalization),
      fn("overlap_percentage", &overlap_percentage),
      fn("point_cloud_file_size_mb", &point_cloud_file_size_mb),
  }};
  return m;
}

}  // namespace vorn::lib::lidar
