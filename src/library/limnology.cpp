// Module limnology: lake-science calculators. The exponential is the
// runtime's, a NaN exponent counting as its upper clamp end, so an undefined
// exponent (t = -273.15 in oxygen_saturation) surfaces as a non-finite result
// rather than as a huge solubility.
#include <cmath>
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::limnology {

using argument_checks::require_non_negative;

// Lake volume approximated as an ellipsoid with semi-axes a, b and c, (4 pi / 3) a b c. A negative
// semi-axis is refused; one of 0 gives no volume (0.0).
// Returns: the volume, in the cube of the axes' unit.
double lake_volume_ellipsoid(double a, double b, double c) {
  require_non_negative("a", a);
  require_non_negative("b", b);
  require_non_negative("c", c);
  if (a == 0 || b == 0 || c == 0) return 0;
  return ((a * 4.1887902047863905) * b) * c;
}

// Hydraulic retention (residence) time, volume / outflow. A negative outflow is refused; without
// outflow the water stays for ever (non_finite_result).
// Returns: the retention time, in the outflow's time unit.
double hydraulic_retention_time(double volume, double outflow) {
  require_non_negative("outflow", outflow);
  return volume / outflow;
}

// Thermal stratification as the mean temperature gradient, (surface - bottom) / depth. A negative
// depth is refused; a depth of 0 answers non_finite_result.
// Returns: the gradient in degrees per unit depth (positive when the surface is warmer).
double thermal_stratification_index(double surface, double bottom, double depth) {
  require_non_negative("depth", depth);
  return (surface - bottom) / depth;
}

// Secchi depth estimated from a chlorophyll-a concentration c (ug/L) by an empirical attenuation
// relation, 4.6 / (0.025 c + 0.177 sqrt c). Without chlorophyll the relation has no finite depth:
// a concentration of 0 answers non_finite_result, and a negative one is refused.
// Returns: the Secchi depth in metres.
double secchi_depth_estimate(double concentration) {
  if (concentration < 0) fail("negative chlorophyll concentration");
  if (concentration == 0) return std::numeric_limits<double>::infinity();
  return 4.6 / rt::fma(concentration, 0.025, 0.177 * std::sqrt(concentration));
}

// Carlson trophic state index from Secchi depth sd in metres, 60 - 14.41 ln(sd). The index grows
// without bound as the depth falls to 0: a depth of 0 answers non_finite_result, and a negative one
// is refused.
// Returns: the TSI (about 40 and below oligotrophic, above 50 eutrophic).
double trophic_state_index(double sd) {
  require_non_negative("sd", sd);
  if (sd == 0) return std::numeric_limits<double>::infinity();
  return rt::fma(rt::ln(sd), -14.41, 60.0);
}

// Phosphorus load carried by an inflow, concentration * flow / 1000 (for example ug/L times m^3 per
// time to grams per time). A negative concentration or flow is refused.
// Returns: the load per time unit of the flow.
double phosphorus_loading(double concentration, double flow) {
  require_non_negative("concentration", concentration);
  require_non_negative("flow", flow);
  return (concentration * flow) / 1000.0;
}

// Dissolved oxygen solubility in water at temperature t (degrees Celsius) and salinity s by the
// Benson-Krause equation as published by APHA. Unguarded: t = -273.15 gives no number and is
// refused.
// Returns: the saturation concentration in mg/L.
double oxygen_saturation(double t, double s) {
  const double tk = t + 273.15;
  const double t2 = tk * tk;
  const double t3 = (tk * tk) * tk;
  const double t4 = (tk * tk) * (tk * tk);
  double a = 157570.1 / tk + -139.34411;
  a = a - 66423080.0 / t2;
  a = a + 12438000000.0 / t3;
  a = a - 862194900000.0 / t4;
  const double g = (0.017674 - 10.754 / tk) + 2140.7 / t2;
  return rt::exp(rt::min(rt::fma(-s, g, a), 709.437));
}

// Light attenuation coefficient from Secchi depth, 1.7 / sd (Poole-Atkins). A negative depth is
// refused; a depth of 0 answers non_finite_result.
// Returns: the coefficient per unit of the depth (1/m for metres).
double attenuation_coefficient(double sd) {
  require_non_negative("sd", sd);
  return 1.7 / sd;
}

// Flushing rate of a lake, outflow / volume, the inverse of the retention time. A negative volume
// is refused; a volume of 0 answers non_finite_result.
// Returns: the flushes per time unit of the outflow.
double lake_flushing_rate(double volume, double outflow) {
  require_non_negative("volume", volume);
  return outflow / volume;
}

// Nitrogen fixation rate from temperature t (degrees Celsius) and a substrate level s: 10 exp(0.07
// (t - 25)) * s / (s + 100), a saturating uptake with a temperature factor. No fixation happens
// below 15 degrees or without substrate (0.0); a negative s is refused.
// Returns: the fixation rate, 10 units at 25 degrees and saturating s.
double nitrogen_fixation_rate(double t, double s) {
  require_non_negative("s", s);
  if (s == 0 || t < 15.0) return 0;
  return (s / (s + 100.0)) * (rt::exp((t - 25.0) * 0.07) * 10.0);
}

const Module& module() {
  static const Module m{"limnology", {
      fn("lake_volume_ellipsoid", &lake_volume_ellipsoid),
      fn("hydraulic_retention_time", &hydraulic_retention_time),
      fn("thermal_stratification_index", &thermal_stratification_index),
      fn("secchi_depth_estimate", &secchi_depth_estimate),
      fn("trophic_state_index", &trophic_state_index),
      fn("phosphorus_loading", &phosphorus_loading),
      fn("oxygen_saturation", &oxygen_saturation),
      fn("attenuation_coefficient", &attenuation_coefficient),
      fn("lake_flushing_rate", &lake_flushing_rate),
      fn("nitrogen_fixation_rate", &nitrogen_fixation_rate),
  }};
  return m;
}

}  // namespace vorn::lib::limnology
