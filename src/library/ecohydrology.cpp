// ecohydrology: water-balance figures where vegetation and hydrology meet.
// A guarded case answers +0.0; exp is the runtime's, min and max the
// runtime's (a tie answers the second operand).
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::ecohydrology {

namespace {

// (water - wilting) / (capacity - wilting) capped at 1; false (the guarded
// +0.0) when the range is empty or the share negative.
bool relative_water(double water, double capacity, double wilting, double& share) {
  const double range = capacity - wilting;
  if (range <= 0.0) return false;
  const double r = (water - wilting) / range;
  if (r < 0.0) return false;
  share = rt::min(1.0, r);
  return true;
}

double ratio_or_zero(double num, double den) { return den <= 0.0 ? 0.0 : num / den; }

}  // namespace

// The storage fills first; a share of the excess rainfall evaporates.
double interception_loss(double rainfall, double storage, double fraction) {
  const double m = rt::min(rainfall, storage);
  return m + rt::max(0.0, (rainfall - m) * fraction);
}

// Radiation in W/m^2 (to MJ/m^2/day), temperature in deg C, result in mm/day.
// No guard: a temperature of -237.3 divides by zero.
double transpiration_priestley_taylor(double net_radiation, double soil_flux, double temperature, double alpha) {
  const double s = temperature + 237.3;
  const double x = (temperature * 17.27) / s;
  const double delta = (rt::exp(x) * 2503.0584) / (s * s);
  const double energy = ((net_radiation - soil_flux) * 86400.0) / 1000000.0;
  const double w = (delta * alpha) / (delta + 0.067);
  return (energy * w) / 2.45;
}

// The clipped share scales the maximum uptake, whatever its sign.
double root_water_uptake(double water, double capacity, double wilting, double max_uptake) {
  double share = 0.0;
  return relative_water(water, capacity, wilting, share) ? share * max_uptake : 0.0;
}

double streamflow_baseflow_index(double baseflow, double streamflow) { return ratio_or_zero(baseflow, streamflow); }

double wetland_retention_time(double volume, double outflow) { return ratio_or_zero(volume, outflow); }

double riparian_buffer_efficiency(double width, double coefficient, double divisor) {
  if (divisor <= 0.0) return 0.0;
  return rt::max(0.0, 1.0 - rt::exp(((width * coefficient) / divisor) * -0.1));
}

double ecohydrological_stress(double water, double capacity, double wilting) {
  double share = 0.0;
  return relative_water(water, capacity, wilting, share) ? share : 0.0;
}

double flood_pulse_benefit(double factor1, double factor2, double factor3) {
  return ((factor1 * factor2) * factor3) / 365.0;
}

// Only the sign of the factor is tested: a negative depth scales above 1.
double water_table_depth_et(double depth, double extinction_depth, double potential_et) {
  if (extinction_depth <= 0.0) return 0.0;
  const double f = 1.0 - depth / extinction_depth;
  if (f < 0.0) return 0.0;
  return f * potential_et;
}

double catchment_runoff_ratio(double runoff, double precipitation) { return ratio_or_zero(runoff, precipitation); }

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
