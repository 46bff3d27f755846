// Module lidar_mapping: closed-form lidar surveying estimates. Light travels
// at 2.998e8 m/s here, and the canopy height is never negative.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::lidar_mapping {

using formula::quotient_if_positive;

// Nanoseconds of the round trip to metres one way.
double range_from_time_of_flight(double time_ns) { return ((time_ns * 2.998e8) * 1e-9) * 0.5; }

double point_density(double point_count, double area) { return quotient_if_positive(point_count, area, 0); }

double canopy_height_model(double surface_height, double ground_height) {
  return rt::max(0.0, surface_height - ground_height);
}

// Beer-Lambert inversion with a projection coefficient of 0.5.
double leaf_area_index_from_lidar(double gap_fraction, double zenith_angle) {
  if (!(gap_fraction > 0 && gap_fraction < 1)) return 0;
  const double v = rt::ln(gap_fraction) * -std::cos(zenith_angle);
  return v + v;
}

double ground_filter_threshold(double slope_angle, double distance) { return std::tan(slope_angle) * distance; }

double beam_divergence_footprint(double range, double divergence_mrad) { return (divergence_mrad * range) * 0.001; }

double pulse_return_intensity(double reflectance, double range, double emitted_power) {
  if (range <= 0) return 0;
  return (emitted_power * reflectance) / (range * range);
}

double scan_line_spacing([[maybe_unused]] double first, double scan_rate, double ground_speed) {
  return quotient_if_positive(ground_speed, scan_rate, 0);
}

double vertical_accuracy(double measured_height, double reference_height) { return measured_height - reference_height; }

double surface_roughness_lidar(double variance, [[maybe_unused]] double second) {
  return variance >= 0 ? std::sqrt(variance) : 0;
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
