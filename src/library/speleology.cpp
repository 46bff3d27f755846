// speleology: dating, growth, dissolution and cave-environment formulas.
// Each step rounds once, in the order written; fma where fused; logarithms
// and powers through the runtime's routines.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::speleology {

using argument_checks::over_positive;
using argument_checks::require_non_negative;

// A simplified 230Th/234U age, t = -ln(1 - R) / lambda with the thorium-230 decay constant lambda =
// 9.158e-6 per year (secular-equilibrium 234U assumed). A ratio of 0 is age 0; a ratio of 1
// (equilibrium) is reached only after infinite time (non_finite_result); a ratio outside [0, 1] is
// refused.
// Returns: the age in years.
//
// 9.158e-6 per year: the decay constant of thorium-230.
double age_uranium_series(double activity_ratio) {
  if (!(activity_ratio >= 0 && activity_ratio <= 1))
    fail("activity_ratio must lie in [0, 1], got " + num::format_float64(activity_ratio));
  if (activity_ratio == 0) return 0.0;
  return rt::ln(1 - activity_ratio) / -9.158e-6;
}

// A stalactite growth rate ((a b * 525960) / (divisor * 1000)) * 10 from two factors (for example a
// per-minute drip deposit) scaled by the 525,960 minutes of a 365.25-day year. There is no guard: a
// zero divisor fails with non_finite_result.
// Returns: the growth rate figure.
//
// 525960 minutes in a 365.25-day year; a zero divisor is not guarded.
double stalactite_growth_rate(double a, double b, double divisor) {
  return (((b * a) * 525960) / (divisor * 1000)) * 10;
}

// The dissolution rate of limestone from the saturation index, k (1 - 10^SI), zero at or past
// saturation (SI >= 0).
// Returns: the rate, in rate_constant's unit, at least 0.
double dissolution_rate_limestone(double saturation_index, double rate_constant) {
  const double s = 1 - rt::pow(10, saturation_index);
  return s <= 0 ? 0.0 : s * rate_constant;
}

// A karst spring discharge as the product of two factors (for example catchment area and recharge
// rate), unguarded.
// Returns: a * b.
double karst_spring_discharge(double a, double b) { return a * b; }

// The steady-state radon concentration, source / (loss_a + loss_b) (for example exhalation over
// decay plus ventilation rates). A loss sum <= 0 is refused.
// Returns: the concentration, in the source's unit per rate unit.
double radon_in_cave_air(double source, double loss_a, double loss_b) {
  return over_positive("loss rate sum loss_a + loss_b", source, loss_b + loss_a);
}

// The volume of a passage of elliptical cross-section, (pi/4) width * height * length. A negative
// length, width or height is refused.
// Returns: the volume in the cube of the length unit.
//
// 0.7853981633974483 is pi/4.
double cave_passage_volume(double length, double width, double height) {
  require_non_negative("length", length);
  require_non_negative("width", width);
  require_non_negative("height", height);
  return ((width * 0.7853981633974483) * height) * length;
}

// The calcite saturation index of drip water, log10(([Ca] / 1000) ([CO3] / 1000) / Ksp),
// concentrations in mmol/L converted to mol/L. ksp <= 0 or a negative product is refused; a zero
// product is infinitely undersaturated (non_finite_result).
// Returns: SI (0 at equilibrium, positive supersaturated).
double drip_water_calcite_saturation(double ca, double co3, double ksp) {
  if (!(ksp > 0)) fail("ksp must be positive, got " + num::format_float64(ksp));
  const double t = ((ca * 0.001) * co3) * 0.001;
  if (t < 0) fail("ion product [Ca] [CO3] must not be negative, got " + num::format_float64(t));
  return rt::log10(t / ksp);
}

// A linear cave temperature profile, base + gradient * distance.
// Returns: the temperature, in base's unit.
double cave_climate_temperature(double base, double gradient, double distance) {
  return rt::fma(gradient, distance, base);
}

// The electromagnetic skin depth in rock, sqrt(2 / (2 pi f mu0 sigma)) with mu0 = 1.2566e-6 H/m,
// frequency in Hz and conductivity in S/m. A negative product is refused; a zero one (no frequency
// or no conductivity) has an infinite depth (non_finite_result), an infinite one the depth 0.
// Returns: the skin depth in metres.
//
// Electromagnetic skin depth; 2*pi and the permeability 1.2566e-6 multiplied
// in turn. An infinite product answers 0, a NaN one stays NaN.
double cave_radio_signal_depth(double frequency, double conductivity) {
  const double d = ((frequency * 6.283185307179586) * 1.2566e-6) * conductivity;
  if (d < 0) fail("frequency times conductivity must not be negative, got " + num::format_float64(d));
  return std::sqrt(2 / d);
}

// The Reynolds number of flow in a cave conduit, v D / nu (kinematic viscosity). viscosity <= 0 is
// refused.
// Returns: Re (dimensionless; above about 2,000 turbulent).
//
// Reynolds number.
double turbulent_flow_cave(double velocity, double diameter, double viscosity) {
  return over_positive("viscosity", diameter * velocity, viscosity);
}

const Module& module() {
  static const Module m{"speleology",
                        {
                            fn("age_uranium_series", &age_uranium_series),
                            fn("stalactite_growth_rate", &stalactite_growth_rate),
                            fn("dissolution_rate_limestone", &dissolution_rate_limestone),
                            fn("karst_spring_discharge", &karst_spring_discharge),
                            fn("radon_in_cave_air", &radon_in_cave_air),
                            fn("cave_passage_volume", &cave_passage_volume),
                            fn("drip_water_calcite_saturation", &drip_water_calcite_saturation),
                            fn("cave_climate_temperature", &cave_climate_temperature),
                            fn("cave_radio_signal_depth", &cave_radio_signal_depth),
                            fn("turbulent_flow_cave", &turbulent_flow_cave),
                        }};
  return m;
}

}  // namespace vorn::lib::speleology
