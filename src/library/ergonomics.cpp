// Module ergonomics: closed-form calculators of lifting, energy expenditure,
// heat and noise exposure, vision, pointing and reaction times, thermal
// comfort and body mass. log2 is the runtime's ln over ln 2; 10^y and log10
// go through e^x and ln with the correctly rounded ln 10. A negative width,
// height or choice count is refused; other degenerate inputs surface
// as a non-finite result.
#include <cmath>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::ergonomics {

// NIOSH revised lifting equation: the recommended weight limit LC * HM * VM * DM * AM * FM * CM
// from the load constant and the six multipliers, already evaluated.
// Returns: the RWL, in the load constant's unit (kg).
double niosh_rwl(double lc, double hm, double vm, double dm, double am, double fm, double cm) {
  return (((((hm * lc) * vm) * dm) * am) * fm) * cm;
}

// NIOSH lifting index load / RWL. An RWL of 0 fails the call as non-finite.
// Returns: the LI (above 1 means elevated risk).
double lifting_index(double load, double rwl) { return load / rwl; }

// Walking metabolic rate mass * (2 + 3 v + 0.5 v grade), body mass, speed and grade as the caller's
// units.
// Returns: the metabolic rate.
double metabolic_rate_walking(double mass, double speed, double grade) {
  const double s = rt::fma(speed, 3.0, 2.0);
  const double q = speed * grade;
  return rt::fma(q, 0.5, s) * mass;
}

// Heat stress index: evaporation required for heat balance over the maximum the environment allows,
// times 100. A zero maximum fails the call as non-finite.
// Returns: the HSI in percent.
double heat_stress_index(double e_req, double e_max) { return (e_req / e_max) * 100.0; }

// Energetic sum of two sound levels 10 log10(10^(L1/10) + 10^(L2/10)).
// Returns: the combined level in dB.
double decibel_addition(double level1, double level2) {
  const double pa = rt::exp((level1 / 10.0) * rt::kLn10Exact);
  const double pb = rt::exp((level2 / 10.0) * rt::kLn10Exact);
  return (rt::ln(pa + pb) / rt::kLn10Exact) * 10.0;
}

// Noise dose fraction: exposure time over permitted time at that level. A zero permitted time fails
// the call as non-finite.
// Returns: the dose (1 = the full allowance).
double noise_dose(double exposure, double permitted) { return exposure / permitted; }

// Combined dose of two exposures C1 / T1 + C2 / T2 (exposure time over permitted time each). A zero
// permitted time fails the call as non-finite.
// Returns: the combined dose (above 1 exceeds the limit).
double cumulative_noise_dose_2(double c1, double t1, double c2, double t2) { return c1 / t1 + c2 / t2; }

// Visual angle 2 atan(size / (2 distance)) of an object of the given size at the given distance
// (same unit), signs kept.
// Returns: the angle in minutes of arc.
double visual_angle_minutes(double size, double distance) {
  const double r = std::atan2(size * 0.5, distance);
  return ((r + r) * 57.29577951308232) * 60.0;
}

// Fitts's law a + b log2(2D / W) (Fitts's original index of difficulty, not the Shannon form) with
// intercept a, slope b, target distance D and width W (runtime logarithm). A negative width is
// refused; a zero width fails the call as non-finite.
// Returns: the movement time, in the units of a and b.
double fitts_law_movement_time(double intercept, double slope, double distance, double width) {
  argument_checks::require_non_negative("width", width);
  const double w = (distance + distance) / width;
  return rt::fma(rt::log2(w), slope, intercept);
}

// Hick's law a + b log2(n + 1) for n equally likely choices (runtime logarithm). A negative n is
// refused.
// Returns: the reaction time, in the units of a and b.
double hicks_law_reaction_time(double intercept, double slope, double n) {
  argument_checks::require_non_negative("n", n);
  return rt::fma(rt::log2(n + 1.0), slope, intercept);
}

// How far a temperature lies above a simplified comfort temperature 22 + 3 (x2 - 0.5) - 2 (x1 - 1),
// x1 and x2 two adjusting quantities with reference values 1.0 and 0.5 (e.g. clothing and
// activity).
// Returns: t minus the comfort temperature, in degrees (positive is too warm).
double comfort_temperature_pmv_simplified(double x1, double x2, double t) {
  const double c = rt::fma(x2 - 0.5, 3.0, 22.0);
  const double k = rt::fma(x1 - 1.0, -2.0, c);
  return t - k;
}

// Body mass index mass / height^2, mass in kg and height in m. A negative height is refused; a zero
// height fails the call as non-finite.
// Returns: the BMI in kg/m^2.
double body_mass_index(double mass, double height) {
  argument_checks::require_non_negative("height", height);
  return mass / (height * height);
}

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
