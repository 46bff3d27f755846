// Module food_science: closed-form calculators of food processing and
// chemistry. Logarithms and powers of ten go through the runtime's ln and
// exp with its own ln 10 (rt::kLn10), so pH 7 reads 7.0000000008. Where an
// exponent is not a number, exp counts it as its upper clamp (+inf).
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::food_science {

namespace {

double exp_nan_high(double x) { return rt::exp(rt::min(x, 709.437)); }

}  // namespace

double water_activity(double a_w) { return a_w; }

double ph_from_h_concentration(double concentration) { return rt::ln(concentration) / -rt::kLn10; }

// s / q^(dT/10). A negative q gives 0 (a NaN exponent counts as +inf).
double shelf_life_q10(double s, double q, double delta_t) {
  return s / exp_nan_high((delta_t / 10) * rt::ln(q));
}

double thermal_death_time(double d_value, double n) { return n * d_value; }

double d_value_from_z(double d_ref, double z, double t, double t_ref) {
  return d_ref * exp_nan_high(((t_ref - t) / z) * rt::kLn10);
}

double pasteurization_units(double minutes, double t, double z, double t_ref) {
  return minutes * exp_nan_high(((t - t_ref) / z) * rt::kLn10);
}

double brix_to_sugar_g_per_l(double brix) { return brix * 10; }

// 4 kcal/g protein (m1) and carbohydrate (m3), 9 fat (m2), 7 alcohol (m4).
double caloric_density(double m1, double m2, double m3, double m4) {
  const double u = 9 * m2;
  const double v = rt::fma(m1, 4, u);
  const double w = rt::fma(m3, 4, v);
  return rt::fma(m4, 7, w);
}

double moisture_content_wet_basis(double water, double total) { return (water / total) * 100; }

double moisture_content_dry_basis(double water, double dry) { return (water / dry) * 100; }

double freezing_point_depression(double cryoscopic, double molality) { return molality * cryoscopic; }

double blanching_time_estimate(double thickness, double alpha) { return (thickness * thickness) / (alpha * 4); }

const Module& module() {
  static const Module m{"food_science", {
      fn("water_activity", &water_activity),
      fn("ph_from_h_concentration", &ph_from_h_concentration),
      fn("shelf_life_q10", &shelf_life_q10),
      fn("thermal_death_time", &thermal_death_time),
      fn("d_value_from_z", &d_value_from_z),
      fn("pasteurization_units", &pasteurization_units),
      fn("brix_to_sugar_g_per_l", &brix_to_sugar_g_per_l),
      fn("caloric_density", &caloric_density),
      fn("moisture_content_wet_basis", &moisture_content_wet_basis),
      fn("moisture_content_dry_basis", &moisture_content_dry_basis),
      fn("freezing_point_depression", &freezing_point_depression),
      fn("blanching_time_estimate", &blanching_time_estimate),
  }};
  return m;
}

}  // namespace vorn::lib::food_science
