// hydrometeorology: catchment-hydrology formulas. Each step rounds once, in
// the order written; fma where fused; ln and pow are the runtime's.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::hydrometeorology {

using argument_checks::require_non_negative;

// Direct runoff by the SCS curve-number method in millimetres: S = 25400 / CN - 254, initial
// abstraction 0.2 S, Q = (P - 0.2 S)^2 / (P + 0.8 S). Precipitation at or below the initial
// abstraction gives no runoff (0.0); a curve number outside (0, 100] is refused.
// Returns: the runoff depth in mm.
double runoff_curve_number(double precipitation, double curve_number) {
  if (curve_number <= 0 || curve_number > 100) {
    fail("curve_number must be in (0, 100], got " + num::format_float64(curve_number));
  }
  double s = 25400 / curve_number;
  s = s + -254.0;
  const double ia = s * 0.2;
  if (ia >= precipitation) return 0.0;
  const double x = precipitation - ia;
  const double d = s + x;
  if (d <= 0) return 0.0;
  return (x * x) / d;
}

// Peak discharge by the metric rational method, Q = C i A / 360 with the intensity in mm/h and the
// area in hectares (unlike `hydrology.rational_method_peak_flow`, which applies no factor). A
// negative rainfall intensity is refused.
// Returns: Q in m^3/s.
double rational_method_peak_flow(double runoff_coefficient, double intensity, double area) {
  argument_checks::require_non_negative("intensity", intensity);
  return ((intensity * runoff_coefficient) * area) / 360;
}

// Time of concentration by the metric Kirpich formula, 0.0195 L^0.77 / S^0.385 with the length in
// metres and slope in m/m. A negative slope or length is refused, and so is a flat catchment of no
// length (0 / 0); a flat one (slope 0) of some length never drains and answers non_finite_result.
// Returns: the time in minutes.
double time_of_concentration(double length, double slope) {
  require_non_negative("slope", slope);
  require_non_negative("length", length);
  if (length == 0 && slope == 0) fail("length and slope must not both be zero");
  return (rt::pow(length, 0.77) * 0.0195) / rt::pow(slope, 0.385);
}

// Cumulative infiltration by an explicit one-step Green-Ampt approximation, F = K t + psi dtheta
// ln(1 + K t / (psi dtheta)), the 1e-9 in the divisor keeping a zero suction term finite.
// Returns: F, in the length unit of K t (e.g. mm with mm/h and h).
double green_ampt_infiltration(double conductivity, double suction_head, double moisture_deficit, double time) {
  const double a = conductivity * time;
  const double b = suction_head * moisture_deficit;
  const double e = a / (b + 1e-9) + 1;
  return rt::fma(b, rt::ln(e), a);
}

// A Palmer-style drought index, the precipitation anomaly (actual - expected) over a scale factor.
// A negative scale is refused; a scale of 0 answers non_finite_result.
// Returns: the index (negative for drought).
double palmer_drought_index(double precipitation, double expected_precipitation, double scale) {
  require_non_negative("scale", scale);
  return (precipitation - expected_precipitation) / scale;
}

// Actual evapotranspiration, potential ET limited by the water available.
// Returns: min(potential_et, available_water).
double actual_evapotranspiration(double potential_et, double available_water) {
  return rt::min(potential_et, available_water);
}

// Snow water equivalent from depth and the snow-to-water density ratio (unlike
// `glaciology.snow_water_equivalent`, which takes a density in kg/m^3).
// Returns: density_ratio * snow_depth, in the depth's unit.
double snow_water_equivalent(double snow_depth, double density_ratio) { return density_ratio * snow_depth; }

// Mean rainfall intensity, depth over duration. A negative duration is refused; a duration of 0
// answers non_finite_result.
// Returns: depth / duration (mm/h with mm and h).
double rain_intensity_from_depth(double depth, double duration) {
  require_non_negative("duration", duration);
  return depth / duration;
}

// SCS antecedent moisture class from the 5-day antecedent rainfall in mm: in the growing season
// (flag above 0.5) below 35 is class I, 35..53 class II, above 53 class III; in the dormant season
// the thresholds are 12.5 and 27.5. A rainfall equal to either threshold is class II.
// Returns: 1.0, 2.0 or 3.0.
double antecedent_moisture_condition(double antecedent_rain, double growing_season) {
  const bool growing = growing_season > 0.5;
  const double lower = growing ? 35.0 : 12.5;
  const double upper = growing ? 53.0 : 27.5;
  if (antecedent_rain < lower) return 1.0;
  return antecedent_rain <= upper ? 2.0 : 3.0;
}

// Gumbel (EV1) frequency factor for a return period T in years, K = -(0.5772 + ln(ln(T / (T - 1))))
// / 1.2825, so the T-year flood is mean + K std. A return period below 1 year is refused; one of
// exactly 1 year is a flood every year, K = -infinity (non_finite_result).
// Returns: K.
double flood_frequency_factor(double return_period) {
  if (return_period < 1) fail("return_period must be at least 1, got " + num::format_float64(return_period));
  const double y = -rt::ln(1 - 1 / return_period);
  return (-0.5772 - rt::ln(y)) / 1.2825;
}

const Module& module() {
  static const Module m{"hydrometeorology",
                        {
                            fn("runoff_curve_number", &runoff_curve_number),
                            fn("rational_method_peak_flow", &rational_method_peak_flow),
                            fn("time_of_concentration", &time_of_concentration),
                            fn("green_ampt_infiltration", &green_ampt_infiltration),
                            fn("palmer_drought_index", &palmer_drought_index),
                            fn("actual_evapotranspiration", &actual_evapotranspiration),
                            fn("snow_water_equivalent", &snow_water_equivalent),
                            fn("rain_intensity_from_depth", &rain_intensity_from_depth),
                            fn("antecedent_moisture_condition", &antecedent_moisture_condition),
                            fn("flood_frequency_factor", &flood_frequency_factor),
                        }};
  return m;
}

}  // namespace vorn::lib::hydrometeorology
