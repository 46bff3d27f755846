// Module ergonomics: closed-form calculators of lifting, energy expenditure,
// heat and noise exposure, vision, pointing and reaction times, thermal
// comfort and body mass. log2 is the runtime's ln over ln 2; 10^y and log10
// go through e^x and ln with the correctly rounded ln 10. No argument is
// range-checked: degenerate inputs surface as a non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::ergonomics {

// The seven factors of the revised lifting equation, already evaluated.
double niosh_rwl(double lc, double hm, double vm, double dm, double am, double fm, double cm) {
  return (((((hm * lc) * vm) * dm) * am) * fm) * cm;
}

double lifting_index(double load, double rwl) { return load / rwl; }

// mass * (2 + 3 v + 0.5 v grade), each multiply-add rounded once.
double metabolic_rate_walking(double mass, double speed, double grade) {
  const double s = rt::fma(speed, 3.0, 2.0);
  const double q = speed * grade;
  return rt::fma(q, 0.5, s) * mass;
}

double heat_stress_index(double e_req, double e_max) { return (e_req / e_max) * 100.0; }

// Energetic sum of two levels: 10 log10(10^(level1/10) + 10^(level2/10)).
double decibel_addition(double level1, double level2) {
  const double pa = rt::exp((level1 / 10.0) * rt::kLn10Exact);
  const double pb = rt::exp((level2 / 10.0) * rt::kLn10Exact);
  return (rt::ln(pa + pb) / rt::kLn10Exact) * 10.0;
}

double noise_dose(double exposure, double permitted) { return exposure / permitted; }

double cumulative_noise_dose_2(double c1, double t1, double c2, double t2) { return c1 / t1 + c2 / t2; }

// Twice atan2(size / 2, distance) in minutes of arc; signs kept.
double visual_angle_minutes(double size, double distance) {
  const double r = std::atan2(size * 0.5, distance);
  return ((r + r) * 57.29577951308232) * 60.0;
}

// Fitts's own index of difficulty, log2(2D / W).
double fitts_law_movement_time(double intercept, double slope, double distance, double width) {
  const double w = (distance + distance) / width;
  return rt::fma(rt::log2(w), slope, intercept);
}

double hicks_law_reaction_time(double intercept, double slope, double n) {
  return rt::fma(rt::log2(n + 1.0), slope, intercept);
}

// How far t lies above 22 + 3 (x2 - 0.5) - 2 (x1 - 1).
double comfort_temperature_pmv_simplified(double x1, double x2, double t) {
  const double c = rt::fma(x2 - 0.5, 3.0, 22.0);
  const double k = rt::fma(x1 - 1.0, -2.0, c);
  return t - k;
}

double body_mass_index(double mass, double height) { return mass / (height * height); }

const Module& module() {
  static const Module m{"ergonomics", {
      fn("niosh_rwl", &niosh_rwl),
      fn("lifting_index", &lifting_index),
      fn("metabolic_rate_walking", &metabolic_rate_walking),
      fn("heat_stress_index", &heat_stress_index),
      fn("decibel_addition", &decibel_addition),
      fn("noise_dose", &noise_dose),
      fn("cumulative_noise_dose_2", &cumulative_noise_dose_2),
      fn("visual_angle_minutes", &visual_angle_minutes),
      fn("fitts_law_movement_time", &fitts_law_movement_time),
      fn("hicks_law_reaction_time", &hicks_law_reaction_time),
      fn("comfort_temperature_pmv_simplified", &comfort_temperature_pmv_simplified),
      fn("body_mass_index", &body_mass_index),
  }};
  return m;
}

}  // namespace vorn::lib::ergonomics
