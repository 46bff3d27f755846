// hydrometeorology: catchment-hydrology formulas. Each step rounds once, in
// the order written; fma where fused; ln and pow are the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::hydrometeorology {

using formula::quotient_if_positive;

// SCS curve number; curve numbers in (0, 100] only.
double runoff_curve_number(double precipitation, double curve_number) {
  if (curve_number <= 0 || curve_number > 100) return 0.0;
  double s = 25400 / curve_number;
  s = s + -254.0;
  const double ia = s * 0.2;
  if (ia >= precipitation) return 0.0;
  const double x = precipitation - ia;
  const double d = s + x;
  if (d <= 0) return 0.0;
  return (x * x) / d;
}

double rational_method_peak_flow(double runoff_coefficient, double intensity, double area) {
  return ((intensity * runoff_coefficient) * area) / 360;
}

// Kirpich, metric: minutes from metres and m/m. The slope guard comes first;
// a negative length gives NaN.
double time_of_concentration(double length, double slope) {
  if (slope <= 0) return 0.0;
  return (rt::pow(length, 0.77) * 0.0195) / rt::pow(slope, 0.385);
}

// Explicit one-step Green-Ampt; the 1e-9 keeps a zero suction term finite.
double green_ampt_infiltration(double conductivity, double suction_head, double moisture_deficit, double time) {
  const double a = conductivity * time;
  const double b = suction_head * moisture_deficit;
  const double e = a / (b + 1e-9) + 1;
  return rt::fma(b, rt::ln(e), a);
}

double palmer_drought_index(double precipitation, double expected_precipitation, double scale) {
  return quotient_if_positive(precipitation - expected_precipitation, scale, 0.0);
}

double actual_evapotranspiration(double potential_et, double available_water) {
  return rt::min(potential_et, available_water);
}

double snow_water_equivalent(double snow_depth, double density_ratio) { return density_ratio * snow_depth; }

double rain_intensity_from_depth(double depth, double duration) { return quotient_if_positive(depth, duration, 0.0); }

// Class 1, 2 or 3; a rainfall equal to either threshold is class 2.
double antecedent_moisture_condition(double antecedent_rain, double growing_season) {
  const bool growing = growing_season > 0.5;
  const double lower = growing ? 35.0 : 12.5;
  const double upper = growing ? 53.0 : 27.5;
  if (antecedent_rain < lower) return 1.0;
  return antecedent_rain <= upper ? 2.0 : 3.0;
}

// Gumbel frequency factor with the constants 0.5772 and 1.2825 as written.
double flood_frequency_factor(double return_period) {
  if (return_period <= 1) return 0.0;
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
