// ecohydrology: water-balance figures where vegetation and hydrology meet.
// A share of a whole at or below 0, an empty water range and a non-positive
// divisor of a depth or width are refused; a negative outflow too, and a
// zero one gives an unbounded time. exp is the runtime's, min and max the
// runtime's (a tie answers the second operand).
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::ecohydrology {

using argument_checks::over_positive;

namespace {

// (water - wilting) / (capacity - wilting) capped at 1; false (no available
// water) when the share is negative. An empty or inverted range is refused.
bool relative_water(double water, double capacity, double wilting, double& share) {
  const double range = capacity - wilting;
  if (range <= 0.0)
    fail("capacity must be above wilting, got " + num::format_float64(capacity) + " and " +
         num::format_float64(wilting));
  const double r = (water - wilting) / range;
  if (r < 0.0) return false;
  share = rt::min(1.0, r);
  return true;
}

}  // namespace

// Canopy interception: the canopy storage fills first (min(rainfall, storage)), then a fraction of
// the remaining rainfall evaporates too. A fraction outside [0, 1] is refused.
// Returns: the intercepted depth, in the rainfall's unit (mm).
double interception_loss(double rainfall, double storage, double fraction) {
  if (!(fraction >= 0 && fraction <= 1)) fail("fraction = " + num::format_float64(fraction) + " is outside [0, 1]");
  const double m = rt::min(rainfall, storage);
  return m + rt::max(0.0, (rainfall - m) * fraction);
}

// Priestley-Taylor evapotranspiration alpha * Delta / (Delta + 0.067) * (Rn - G) / 2.45, with net
// radiation and soil heat flux in W/m^2 (converted to MJ/m^2/day), air temperature in degrees C
// (Delta the slope of the saturation vapour curve) and the Priestley-Taylor coefficient. No guard:
// a temperature of -237.3 fails as non-finite.
// Returns: the evapotranspiration in mm/day.
double transpiration_priestley_taylor(double net_radiation, double soil_flux, double temperature, double alpha) {
  const double s = temperature + 237.3;
  const double x = (temperature * 17.27) / s;
  const double delta = (rt::exp(x) * 2503.0584) / (s * s);
  const double energy = ((net_radiation - soil_flux) * 86400.0) / 1000000.0;
  const double w = (delta * alpha) / (delta + 0.067);
  return (energy * w) / 2.45;
}

// Root water uptake: the maximum uptake scaled by the relative soil water (water - wilting) /
// (capacity - wilting), capped at 1. Water below the wilting point answers 0.0; an empty or
// inverted range is refused.
// Returns: the uptake, in the maximum uptake's unit.
double root_water_uptake(double water, double capacity, double wilting, double max_uptake) {
  double share = 0.0;
  return relative_water(water, capacity, wilting, share) ? share * max_uptake : 0.0;
}

// Baseflow index: baseflow over total streamflow. A streamflow at or below 0 is refused.
// Returns: the BFI (0 to 1 for consistent inputs).
double streamflow_baseflow_index(double baseflow, double streamflow) {
  return over_positive("streamflow", baseflow, streamflow);
}

// Hydraulic retention time: volume over outflow rate. A negative outflow is refused; a zero one
// never drains (non_finite_result).
// Returns: the retention time, in the outflow's time unit (days for m^3/day).
double wetland_retention_time(double volume, double outflow) {
  if (outflow < 0.0) fail("outflow must not be negative, got " + num::format_float64(outflow));
  return volume / outflow;
}

// Riparian buffer removal efficiency max(0, 1 - e^(-0.1 * width * coefficient / divisor)). A
// divisor at or below 0, or a negative width, is refused.
// Returns: the removed fraction, from 0 to 1.
double riparian_buffer_efficiency(double width, double coefficient, double divisor) {
  argument_checks::require_non_negative("width", width);
  if (divisor <= 0.0) fail("divisor must be positive, got " + num::format_float64(divisor));
  return rt::max(0.0, 1.0 - rt::exp(((width * coefficient) / divisor) * -0.1));
}

// Relative soil water (water - wilting) / (capacity - wilting), capped at 1 (1 = unstressed). Water
// below the wilting point answers 0.0; an empty or inverted range is refused.
// Returns: the water availability index, 0 to 1.
double ecohydrological_stress(double water, double capacity, double wilting) {
  double share = 0.0;
  return relative_water(water, capacity, wilting, share) ? share : 0.0;
}

// Annualised flood-pulse benefit: the product of three factors divided by 365 (e.g. flooded area,
// benefit per unit and days flooded).
// Returns: the benefit per day of the year.
double flood_pulse_benefit(double factor1, double factor2, double factor3) {
  return ((factor1 * factor2) * factor3) / 365.0;
}

// Groundwater evapotranspiration falling linearly with water-table depth: potential ET * (1 - depth
// / extinction depth), 0 below the extinction depth; a negative depth scales above 1. An extinction
// depth at or below 0 is refused.
// Returns: the evapotranspiration, in the potential ET's unit.
double water_table_depth_et(double depth, double extinction_depth, double potential_et) {
  if (extinction_depth <= 0.0)
    fail("extinction_depth must be positive, got " + num::format_float64(extinction_depth));
  const double f = 1.0 - depth / extinction_depth;
  if (f < 0.0) return 0.0;
  return f * potential_et;
}

// Runoff ratio: runoff over precipitation (same depth unit). A precipitation at or below 0 is
// refused.
// Returns: the runoff coefficient.
double catchment_runoff_ratio(double runoff, double precipitation) {
  return over_positive("precipitation", runoff, precipitation);
}

const Module& module() {
  static const Module m{"ecohydrology", {
      fn("interception_loss", &interception_loss),
      fn("transpiration_priestley_taylor", &transpiration_priestley_taylor),
      fn("root_water_uptake", &root_water_uptake),
      fn("streamflow_baseflow_index", &streamflow_baseflow_index),
      fn("wetland_retention_time", &wetland_retention_time),
      fn("riparian_buffer_efficiency", &riparian_buffer_efficiency),
      fn("ecohydrological_stress", &ecohydrological_stress),
      fn("flood_pulse_benefit", &flood_pulse_benefit),
      fn("water_table_depth_et", &water_table_depth_et),
      fn("catchment_runoff_ratio", &catchment_runoff_ratio),
  }};
  return m;
}

}  // namespace vorn::lib::ecohydrology
