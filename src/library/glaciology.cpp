// glaciology: glacier mass balance, flow, stress and ice-volume formulas.
// Each step rounds once, in the order written, except the one fused step
// of equilibrium_line_altitude. sin is the C library's; pow the runtime's.
// A negative size, rate or stress is refused.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::glaciology {

using argument_checks::require_non_negative;

// Ice density 917 times gravity 9.81.
constexpr double kIceWeight = 8995.77;

// Glacier surface mass balance, accumulation less ablation (in water equivalent, e.g. m w.e.).
// Returns: accumulation - ablation.
double glacier_mass_balance(double accumulation, double ablation) { return accumulation - ablation; }

// Surface velocity from internal deformation by Glen's flow law, 2A / (n + 1) tau^n H, from the
// rate factor A, driving stress tau, Glen exponent n (typically 3) and thickness H. A rate factor,
// stress or thickness of 0 gives no flow (0.0); a negative one is refused, and n = -1 is refused as
// a non-finite result.
// Returns: the deformation velocity, in A's units (m/yr with Pa^-n yr^-1, Pa and m).
double ice_velocity_internal(double rate_factor, double driving_stress, double glen_exponent, double thickness) {
  require_non_negative("rate_factor", rate_factor);
  require_non_negative("driving_stress", driving_stress);
  require_non_negative("thickness", thickness);
  if (rate_factor == 0 || driving_stress == 0 || thickness == 0) return 0.0;
  const double c = (rate_factor + rate_factor) / (glen_exponent + 1);
  return (rt::pow(driving_stress, glen_exponent) * c) * thickness;
}

// Basal shear (driving) stress of a glacier, rho g H sin(alpha) with rho g = 917 * 9.81 (the slope
// alpha in radians, thickness in m).
// Returns: the stress in Pa.
double basal_shear_stress(double thickness, double surface_slope) {
  return std::sin(surface_slope) * (thickness * kIceWeight);
}

// Melt by the degree-day model, positive degree days times the degree-day factor. Negative inputs
// are refused.
// Returns: the melt (e.g. mm w.e. with mm/C/day).
double ablation_degree_day(double degree_days, double degree_day_factor) {
  require_non_negative("degree_days", degree_days);
  require_non_negative("degree_day_factor", degree_day_factor);
  return degree_days * degree_day_factor;
}

// Ice thickness from the basal shear stress and the surface slope (radians), tau / (rho g sin
// alpha) with rho g = 917 * 9.81 (perfect plasticity). A slope whose sine is below 0 is refused; a
// flat surface (sine 0) needs unbounded ice and answers non_finite_result.
// Returns: the thickness in m.
double ice_thickness_from_surface(double surface_slope, double basal_stress) {
  const double s = std::sin(surface_slope);
  if (s < 0) {
    fail("surface_slope must have a sine not below 0, got " + num::format_float64(surface_slope) + " (sine " +
         num::format_float64(s) + ")");
  }
  return basal_stress / (s * kIceWeight);
}

// Snow water equivalent from the snow depth and density, depth * density / 1000 (water density 1000
// kg/m^3; differs from `hydrometeorology.snow_water_equivalent`). Negative inputs are refused.
// Returns: the SWE, in the depth's unit.
double snow_water_equivalent(double snow_depth, double snow_density) {
  require_non_negative("snow_depth", snow_depth);
  require_non_negative("snow_density", snow_density);
  return (snow_depth * snow_density) / 1000;
}

// Equilibrium-line altitude from the accumulation-area ratio and the glacier's elevation range, max
// - AAR (max - min), assuming area evenly spread with elevation.
// Returns: the ELA, in the elevations' unit.
double equilibrium_line_altitude(double accumulation_area_ratio, double max_elevation, double min_elevation) {
  const double span = max_elevation - min_elevation;
  return rt::fma(-span, accumulation_area_ratio, max_elevation);
}

// Ice flux through a calving front, velocity times thickness times width. Negative inputs are
// refused.
// Returns: the volume flux (m^3/yr with m/yr and m).
double calving_flux(double velocity, double thickness, double width) {
  require_non_negative("velocity", velocity);
  require_non_negative("thickness", thickness);
  require_non_negative("width", width);
  return (velocity * thickness) * width;
}

// Sea-level rise from a mass of ice, mass / (ocean area * 1028) with sea-water density 1028 kg/m^3.
// A negative ocean area is refused; an area of 0 answers non_finite_result.
// Returns: the rise, in m for kg and m^2.
double sea_level_equivalent(double ice_mass, double ocean_area) {
  require_non_negative("ocean_area", ocean_area);
  return ice_mass / (ocean_area * 1028);
}

// Radiative forcing of an albedo change, -S/4 (1 - absorbed_fraction) delta_albedo, from the solar
// constant (negative: a rising albedo cools). An absorbed_fraction outside [0, 1] is refused.
// Returns: the forcing, in the solar constant's unit (W/m^2).
double albedo_feedback(double albedo_change, double solar_constant, double absorbed_fraction) {
  if (!(absorbed_fraction >= 0 && absorbed_fraction <= 1)) fail("absorbed_fraction must lie in [0, 1], got " + num::format_float64(absorbed_fraction));
  return ((solar_constant * -0.25) * (1 - absorbed_fraction)) * albedo_change;
}

const Module& module() {
  static const Module m{"glaciology",
                        {
                            fn("glacier_mass_balance", &glacier_mass_balance),
                            fn("ice_velocity_internal", &ice_velocity_internal),
                            fn("basal_shear_stress", &basal_shear_stress),
                            fn("ablation_degree_day", &ablation_degree_day),
                            fn("ice_thickness_from_surface", &ice_thickness_from_surface),
                            fn("snow_water_equivalent", &snow_water_equivalent),
                            fn("equilibrium_line_altitude", &equilibrium_line_altitude),
                            fn("calving_flux", &calving_flux),
                            fn("sea_level_equivalent", &sea_level_equivalent),
                            fn("albedo_feedback", &albedo_feedback),
                        }};
  return m;
}

}  // namespace vorn::lib::glaciology
