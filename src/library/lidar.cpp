// Module lidar: airborne laser scanning calculators. Light travels at
// 3.0e8 m/s here, and the canopy height is not clamped.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::lidar {

constexpr double kPi = 3.141592653589793;

// Two-way time of flight to one-way range.
double range_from_tof(double time, double speed) { return (speed * time) * 0.5; }

double point_density(double points, double area) {
  if (area <= 0) return 0;
  return points / area;
}

// 2 h tan(fov / 2), fov in degrees.
double scan_swath_width(double height, double fov) {
  const double theta = ((fov * 0.5) * kPi) / 180;
  return (height + height) * (std::sin(theta) / std::cos(theta));
}

double footprint_diameter(double height, double divergence) { return (divergence * height) / 1000; }

double pulse_repetition_frequency_to_point_rate(double frequency, [[maybe_unused]] double second_value,
                                                [[maybe_unused]] double third_value) {
  return frequency;
}

double ground_sampling_distance(double height, double focal_length, double pixel_size) {
  if (focal_length <= 0) return 0;
  return (pixel_size * height) / focal_length;
}

double vegetation_index_from_returns(double total_returns, double ground_returns) {
  if (total_returns <= 0) return 0;
  return ((total_returns - ground_returns) / total_returns) * 100;
}

double canopy_height(double surface, double ground) { return surface - ground; }

// Degrees; a run below 1e-15 in magnitude is vertical.
double slope_from_elevation(double rise, double run) {
  if (std::fabs(run) < 1e-15) return 90;
  return (std::atan(rise / run) * 180) / kPi;
}

double intensity_normalization(double intensity, double rng, double rr) {
  if (rr <= 0) return 0;
  const double q = rng / rr;
  return q * (q * intensity);
}

double overlap_percentage(double swath_width, double spacing) {
  if (swath_width <= 0) return 0;
  return ((swath_width - spacing) / swath_width) * 100;
}

// Decimal megabytes.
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
