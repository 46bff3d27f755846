// horticulture: plant growth analysis, stress and climate, and cultivation
// practice. Each step rounds once, in the order written; exp and ln are the
// runtime's. Arguments outside a formula's domain (a negative mass, area,
// time or concentration) are refused; a zero divisor answers
// non_finite_result.
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::horticulture {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

namespace {

// Tetens saturation vapour pressure in kPa, with 237.7 C.
double saturation_pressure(double t) { return 0.6108 * rt::exp((t * 17.27) / (t + 237.7)); }

}  // namespace

// Leaf photosynthesis by the rectangular hyperbola of light, P_max I / (I + K) with the
// half-saturation light K. A divisor I + K at or below 0, or a negative light intensity, is refused.
// Returns: the rate, in max_rate's unit.
double photosynthesis_rate(double light_intensity, double max_rate, double half_saturation) {
  require_positive("light_intensity + half_saturation", light_intensity + half_saturation);
  require_non_negative("light_intensity", light_intensity);
  return (light_intensity * max_rate) / (light_intensity + half_saturation);
}

// Crop growth rate, the net assimilation rate times the leaf area index.
// Returns: the growth rate (g/m^2 ground/day with g/m^2 leaf/day).
double crop_growth_rate(double assimilation_rate, double leaf_area_index) {
  return leaf_area_index * assimilation_rate;
}

// Net assimilation rate, dry-weight gain per unit of logarithmic-mean leaf area per unit time: (W2
// - W1) / (t (A2 - A1) / ln(A2 / A1)); an unchanged leaf area takes the mean's limit A1. A leaf area
// or a time at or below 0 is refused.
// Returns: the NAR (e.g. g/m^2/day).
double net_assimilation_rate(double final_dry_weight, double initial_dry_weight, double final_leaf_area,
                             double initial_leaf_area, double elapsed_time) {
  require_positive("initial_leaf_area", initial_leaf_area);
  require_positive("final_leaf_area", final_leaf_area);
  require_positive("elapsed_time", elapsed_time);
  const double mean_area =
      final_leaf_area == initial_leaf_area
          ? initial_leaf_area
          : (final_leaf_area - initial_leaf_area) / rt::ln(final_leaf_area / initial_leaf_area);
  return (final_dry_weight - initial_dry_weight) / (elapsed_time * mean_area);
}

// Specific leaf area, leaf area per unit leaf dry mass. A negative mass is refused; a mass of 0
// answers non_finite_result.
// Returns: leaf_area / leaf_dry_mass (e.g. cm^2/g).
double specific_leaf_area(double leaf_area, double leaf_dry_mass) {
  require_non_negative("leaf_dry_mass", leaf_dry_mass);
  return leaf_area / leaf_dry_mass;
}

// Remaining transplant shock, its severity times the fraction not yet acclimated. A fraction outside
// [0, 1] is refused.
// Returns: severity * (1 - acclimation_fraction).
double transplant_shock_index(double shock_severity, double acclimation_fraction) {
  if (!(acclimation_fraction >= 0 && acclimation_fraction <= 1))
    fail("acclimation_fraction must lie in [0, 1], got " + num::format_float64(acclimation_fraction));
  return (1 - acclimation_fraction) * shock_severity;
}

// Volume of stock solution to inject for a target concentration in the irrigation water, C_target V
// / C_stock (C1 V1 = C2 V2). A negative stock concentration is refused; a stock of 0 answers
// non_finite_result.
// Returns: the stock volume, in water_volume's unit.
double fertigation_dose(double target_concentration, double water_volume, double stock_concentration) {
  require_non_negative("stock_concentration", stock_concentration);
  return (water_volume * target_concentration) / stock_concentration;
}

// Leaf-to-air vapour pressure deficit: saturation vapour pressure at leaf temperature less the
// air's actual vapour pressure (saturation at air temperature times RH / 100), by the Tetens
// formula 0.6108 e^(17.27 T / (T + 237.7)) in kPa with T in C. The humidity (percent) is not
// clamped.
// Returns: the VPD in kPa.
double vpd_plant(double leaf_temperature, double air_temperature, double relative_humidity) {
  return saturation_pressure(leaf_temperature) - saturation_pressure(air_temperature) * relative_humidity / 100;
}

// Chilling hours accumulated, 24 per day while the temperature is strictly below the chill
// threshold.
// Returns: days * 24, or 0.0 when the temperature is at or above the threshold.
double chilling_requirement(double temperature, double chill_threshold, double days) {
  return temperature < chill_threshold ? days * 24 : 0.0;
}

// Gain in response from pruning harder than a baseline, r(intensity) - r(baseline) with the
// saturating response r(x) = 1 - e^(-x/2). A negative intensity is refused.
// Returns: the efficiency gain.
double pruning_efficiency(double pruning_intensity, double baseline_intensity) {
  require_non_negative("pruning_intensity", pruning_intensity);
  require_non_negative("baseline_intensity", baseline_intensity);
  return (1 - rt::exp(-0.5 * pruning_intensity)) + (rt::exp(-0.5 * baseline_intensity) - 1);
}

// Rooting response to a hormone concentration, a Gaussian bell e^(-((c - c_opt) / (c_opt / 2))^2),
// 1 at the optimum. An optimum at or below 0 (a bell of no width) is refused.
// Returns: the index in [0, 1].
double rooting_hormone_index(double concentration, double optimal_concentration) {
  require_positive("optimal_concentration", optimal_concentration);
  const double w = 0.5 * optimal_concentration;
  const double x = (concentration - optimal_concentration) / w;
  return rt::exp(-(x * x));
}

const Module& module() {
  static const Module m{"horticulture",
                        {
                            fn("photosynthesis_rate", &photosynthesis_rate),
                            fn("crop_growth_rate", &crop_growth_rate),
                            fn("net_assimilation_rate", &net_assimilation_rate),
                            fn("specific_leaf_area", &specific_leaf_area),
                            fn("transplant_shock_index", &transplant_shock_index),
                            fn("fertigation_dose", &fertigation_dose),
                            fn("vpd_plant", &vpd_plant),
                            fn("chilling_requirement", &chilling_requirement),
                            fn("pruning_efficiency", &pruning_efficiency),
                            fn("rooting_hormone_index", &rooting_hormone_index),
                        }};
  return m;
}

}  // namespace vorn::lib::horticulture
