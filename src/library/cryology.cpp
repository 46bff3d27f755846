// cryology: permafrost and sea-ice formulas. A guarded case answers +0.0;
// the power is the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::cryology {

double permafrost_thickness(double surface_temp, double gradient) {
  if (gradient <= 0.0 || -surface_temp <= surface_temp) return 0.0;
  return (-surface_temp) / gradient;
}

// Stefan: sqrt(2 k I 86400 / L), the thawing index doubled as I + I.
double active_layer_depth(double k, double thawing_index, double latent) {
  if (latent <= 0.0) return 0.0;
  return std::sqrt((((thawing_index + thawing_index) * k) * 86400.0) / latent);
}

double ground_ice_content(double ice, double total) { return total <= 0.0 ? 0.0 : ice / total; }

double freeze_thaw_cycles(double fraction, double days) {
  return fraction <= 0.0 ? 0.0 : rt::min(1.0, fraction) * days;
}

// The geometric-mean mixing rule k_ice^theta * k_soil^(1 - theta).
double thermal_conductivity_frozen(double k_ice, double k_soil, double theta) {
  return rt::pow(k_ice, theta) * rt::pow(k_soil, 1.0 - theta);
}

double ice_wedge_volume(double width, double depth, double length) { return ((width * 0.5) * depth) * length; }

// 0.09: the volume lost when ice melts.
double thermokarst_subsidence(double thawed, double excess_ice) { return (thawed * excess_ice) * 0.09; }

double permafrost_carbon_release(double stock, double release, double thawed) { return (stock * thawed) * release; }

double sea_ice_extent_anomaly(double observed, double reference) { return observed - reference; }

// 1e12 m^2 per 10^6 km^2 over the Earth's surface, stored negative.
double snow_ice_albedo_feedback(double delta_area, double delta_albedo, double insolation) {
  return (((delta_area * 1e12) / -5.1e14) * delta_albedo) * insolation;
}

const Module& module() {
  static const Module m{"cryology", {
      fn("permafrost_thickness", &permafrost_thickness),
      fn("active_layer_depth", &active_layer_depth),
      fn("ground_ice_content", &ground_ice_content),
      fn("freeze_thaw_cycles", &freeze_thaw_cycles),
      fn("thermal_conductivity_frozen", &thermal_conductivity_frozen),
      fn("ice_wedge_volume", &ice_wedge_volume),
      fn("thermokarst_subsidence", &thermokarst_subsidence),
      fn("permafrost_carbon_release", &permafrost_carbon_release),
      fn("sea_ice_extent_anomaly", &sea_ice_extent_anomaly),
      fn("snow_ice_albedo_feedback", &snow_ice_albedo_feedback),
  }};
  return m;
}

}  // namespace vorn::lib::cryology
