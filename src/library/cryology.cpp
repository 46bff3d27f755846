// cryology: permafrost and sea-ice formulas. A gradient, latent heat or
// total that must be positive is refused otherwise, and a negative fraction
// too; the power is the runtime's.
#include <cmath>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::cryology {

// Permafrost thickness -T / gradient from the mean annual ground-surface temperature (degrees C)
// and the geothermal gradient (degrees C per m). A surface temperature at or above 0 has no
// permafrost and answers 0.0; a gradient at or below 0 is refused.
// Returns: the thickness in m.
double permafrost_thickness(double surface_temp, double gradient) {
  if (gradient <= 0.0) fail("gradient must be positive, got " + num::format_float64(gradient));
  if (-surface_temp <= surface_temp) return 0.0;
  return (-surface_temp) / gradient;
}

// Stefan-equation thaw depth sqrt(2 k I 86400 / L): conductivity in W/(m K), thawing index in
// degree C days, volumetric latent heat in J/m^3. A negative latent heat is refused and a zero one
// answers non_finite_result.
// Returns: the active-layer depth in m.
//
// The thawing index is doubled as I + I.
double active_layer_depth(double k, double thawing_index, double latent) {
  if (latent < 0.0) fail("latent heat must not be negative, got " + num::format_float64(latent));
  return std::sqrt((((thawing_index + thawing_index) * k) * 86400.0) / latent);
}

// Volumetric ice content: ice volume / total volume. A total at or below 0 is refused.
// Returns: the ice fraction.
double ground_ice_content(double ice, double total) {
  if (total <= 0.0) fail("total volume must be positive, got " + num::format_float64(total));
  return ice / total;
}

// Expected freeze-thaw cycles: the fraction of days crossing 0 degrees C (capped at 1) times the
// number of days. A fraction of 0 answers 0.0; a negative one is refused.
// Returns: the expected number of cycles.
double freeze_thaw_cycles(double fraction, double days) {
  if (fraction < 0.0) fail("fraction must not be negative, got " + num::format_float64(fraction));
  return fraction == 0.0 ? 0.0 : rt::min(1.0, fraction) * days;
}

// Bulk conductivity of frozen ground by the geometric-mean rule k_ice^theta * k_soil^(1 - theta),
// theta the volumetric ice fraction; the runtime power.
// Returns: the bulk conductivity, in the inputs' unit (W/(m K)).
double thermal_conductivity_frozen(double k_ice, double k_soil, double theta) {
  return rt::pow(k_ice, theta) * rt::pow(k_soil, 1.0 - theta);
}

// Volume of an ice wedge as a triangular prism: width * depth / 2 * length. A negative side is
// refused.
// Returns: the volume, in the cube of the length unit.
double ice_wedge_volume(double width, double depth, double length) {
  argument_checks::require_non_negative("width", width);
  argument_checks::require_non_negative("depth", depth);
  argument_checks::require_non_negative("length", length);
  return ((width * 0.5) * depth) * length;
}

// Thaw subsidence thawed thickness * excess-ice fraction * 0.09 (the 9 % volume lost when ice
// melts).
// Returns: the subsidence, in the thickness unit.
double thermokarst_subsidence(double thawed, double excess_ice) { return (thawed * excess_ice) * 0.09; }

// Carbon released: stock * thawed fraction * release fraction.
// Returns: the carbon released, in the stock's unit.
double permafrost_carbon_release(double stock, double release, double thawed) { return (stock * thawed) * release; }

// Sea-ice extent anomaly observed - reference.
// Returns: the anomaly, in the extents' unit (negative is below the reference).
double sea_ice_extent_anomaly(double observed, double reference) { return observed - reference; }

// Global radiative forcing of a change of ice area: -(delta_area * 1e12 m^2 / 5.1e14 m^2) *
// delta_albedo * insolation, the area change in 10^6 km^2 spread over the Earth's surface and the
// insolation in W/m^2.
// Returns: the forcing in W/m^2.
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
