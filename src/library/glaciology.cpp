// glaciology: glacier mass balance, flow, stress and ice-volume formulas.
// Each step rounds once, in the order written, except the one fused step
// of equilibrium_line_altitude. sin is the C library's; pow the runtime's.
// A guard that applies answers +0.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::glaciology {

using formula::quotient_if_positive;

// Ice density 917 times gravity 9.81.
constexpr double kIceWeight = 8995.77;

double glacier_mass_balance(double accumulation, double ablation) { return accumulation - ablation; }

// Glen's flow law, 2A/(n+1) * tau^n * H; the exponent is not tested, so
// n = -1 surfaces as a non-finite result.
double ice_velocity_internal(double rate_factor, double driving_stress, double glen_exponent, double thickness) {
  if (rate_factor <= 0 || driving_stress <= 0 || thickness <= 0) return 0.0;
  const double c = (rate_factor + rate_factor) / (glen_exponent + 1);
  return (rt::pow(driving_stress, glen_exponent) * c) * thickness;
}

double basal_shear_stress(double thickness, double surface_slope) {
  return std::sin(surface_slope) * (thickness * kIceWeight);
}

double ablation_degree_day(double degree_days, double degree_day_factor) {
  if (degree_days < 0 || degree_day_factor < 0) return 0.0;
  return degree_days * degree_day_factor;
}

double ice_thickness_from_surface(double surface_slope, double basal_stress) {
  return quotient_if_positive(basal_stress, std::sin(surface_slope) * kIceWeight, 0.0);
}

// Water density 1000; differs from hydrometeorology's function of this name.
double snow_water_equivalent(double snow_depth, double snow_density) {
  if (snow_depth < 0 || snow_density < 0) return 0.0;
  return (snow_depth * snow_density) / 1000;
}

double equilibrium_line_altitude(double accumulation_area_ratio, double max_elevation, double min_elevation) {
  const double span = max_elevation - min_elevation;
  return rt::fma(-span, accumulation_area_ratio, max_elevation);
}

double calving_flux(double velocity, double thickness, double width) {
  if (velocity < 0 || thickness < 0 || width < 0) return 0.0;
  return (velocity * thickness) * width;
}

// Sea-water density 1028.
double sea_level_equivalent(double ice_mass, double ocean_area) {
  if (ocean_area <= 0) return 0.0;
  return ice_mass / (ocean_area * 1028);
}

// A quarter of the solar constant, negative: a rising albedo cools.
double albedo_feedback(double albedo_change, double solar_constant, double absorbed_fraction) {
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
