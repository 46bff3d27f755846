// Module geomorphology: closed-form fluvial and hillslope quantities in the
// caller's units. Powers are the runtime's (core/rtmath.h).
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::geomorphology {

double stream_power(double discharge, double slope, double density, double gravity) {
  return ((density * gravity) * discharge) * slope;
}

double shear_stress_flow(double density, double gravity, double hydraulic_radius, double slope) {
  return ((density * gravity) * hydraulic_radius) * slope;
}

double shields_parameter(double shear_stress, double sediment_density, double fluid_density, double gravity,
                         double grain_diameter) {
  const double d = ((sediment_density - fluid_density) * gravity) * grain_diameter;
  return d == 0 ? 0.0 : shear_stress / d;
}

double settling_velocity_stokes(double particle_density, double fluid_density, double gravity, double diameter,
                                double viscosity) {
  return (diameter * (((particle_density - fluid_density) * gravity) * diameter)) / (viscosity * 18.0);
}

double erosion_rate_spl(double erodibility, double drainage_area, double slope, double area_exponent,
                        double slope_exponent) {
  return (erodibility * rt::pow(drainage_area, area_exponent)) * rt::pow(slope, slope_exponent);
}

double hillslope_diffusion(double diffusivity, double slope) { return diffusivity * slope; }

double drainage_density(double channel_length, double basin_area) { return channel_length / basin_area; }

double relief_ratio(double relief, double basin_length) { return relief / basin_length; }

double sinuosity(double channel_length, double valley_length) { return channel_length / valley_length; }

double hack_law_length(double coefficient, double drainage_area, double exponent) {
  return coefficient * rt::pow(drainage_area, exponent);
}

double ruggedness_number(double relief, double drainage_density_value) { return relief * drainage_density_value; }

double hypsometric_integral(double mean_elevation, double min_elevation, double max_elevation) {
  const double range = max_elevation - min_elevation;
  return range == 0 ? 0.0 : (mean_elevation - min_elevation) / range;
}

const Module& module() {
  static const Module m{"geomorphology", {
      fn("stream_power", &stream_power),
      fn("shear_stress_flow", &shear_stress_flow),
      fn("shields_parameter", &shields_parameter),
      fn("settling_velocity_stokes", &settling_velocity_stokes),
      fn("erosion_rate_spl", &erosion_rate_spl),
      fn("hillslope_diffusion", &hillslope_diffusion),
      fn("drainage_density", &drainage_density),
      fn("relief_ratio", &relief_ratio),
      fn("sinuosity", &sinuosity),
      fn("hack_law_length", &hack_law_length),
      fn("ruggedness_number", &ruggedness_number),
      fn("hypsometric_integral", &hypsometric_integral),
  }};
  return m;
}

}  // namespace vorn::lib::geomorphology
