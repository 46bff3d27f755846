// Module geomorphology: closed-form fluvial and hillslope quantities in the
// caller's units. Powers are the runtime's (core/rtmath.h).
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::geomorphology {

// Total stream power per unit channel length, Omega = rho g Q S, from discharge, slope, fluid
// density and gravity (SI gives W/m).
// Returns: the stream power.
double stream_power(double discharge, double slope, double density, double gravity) {
  return ((density * gravity) * discharge) * slope;
}

// Mean boundary shear stress of a flow, tau = rho g R S, from density, gravity, hydraulic radius
// and slope (SI gives Pa).
// Returns: the shear stress.
double shear_stress_flow(double density, double gravity, double hydraulic_radius, double slope) {
  return ((density * gravity) * hydraulic_radius) * slope;
}

// Dimensionless Shields parameter, tau / ((rho_s - rho_f) g D), the shear stress relative to the
// grains' submerged weight. A zero divisor (equal densities, zero gravity or zero diameter) is
// refused as a non-finite result.
// Returns: the Shields number.
double shields_parameter(double shear_stress, double sediment_density, double fluid_density, double gravity,
                         double grain_diameter) {
  const double d = ((sediment_density - fluid_density) * gravity) * grain_diameter;
  return shear_stress / d;
}

// Stokes settling velocity of a small sphere, (rho_p - rho_f) g D^2 / (18 mu), for laminar settling
// (SI gives m/s). A zero viscosity is refused as a non-finite result.
// Returns: the settling velocity (negative when the particle is lighter than the fluid).
double settling_velocity_stokes(double particle_density, double fluid_density, double gravity, double diameter,
                                double viscosity) {
  return (diameter * (((particle_density - fluid_density) * gravity) * diameter)) / (viscosity * 18.0);
}

// Bedrock erosion rate by the stream-power law, E = K A^m S^n, from the erodibility, drainage area,
// slope and the two exponents.
// Returns: the erosion rate, in K's units.
double erosion_rate_spl(double erodibility, double drainage_area, double slope, double area_exponent,
                        double slope_exponent) {
  return (erodibility * rt::pow(drainage_area, area_exponent)) * rt::pow(slope, slope_exponent);
}

// Linear hillslope sediment flux, q = D S, the diffusivity times the slope (gradient).
// Returns: the flux per unit contour length (m^2/yr with m^2/yr and m/m).
double hillslope_diffusion(double diffusivity, double slope) { return diffusivity * slope; }

// Drainage density, total channel length over basin area (km/km^2). A zero area is refused as a
// non-finite result.
// Returns: channel_length / basin_area.
double drainage_density(double channel_length, double basin_area) { return channel_length / basin_area; }

// Relief ratio of a basin, its relief over its length (same units). A zero length is refused as a
// non-finite result.
// Returns: relief / basin_length.
double relief_ratio(double relief, double basin_length) { return relief / basin_length; }

// Channel sinuosity, channel length over valley length (1 for a straight channel). A zero valley
// length is refused as a non-finite result.
// Returns: channel_length / valley_length.
double sinuosity(double channel_length, double valley_length) { return channel_length / valley_length; }

// Main stream length by Hack's law, L = c A^h, from the coefficient, drainage area and exponent
// (about 0.6).
// Returns: the stream length, in c's units.
double hack_law_length(double coefficient, double drainage_area, double exponent) {
  return coefficient * rt::pow(drainage_area, exponent);
}

// Melton-Strahler ruggedness number, basin relief times drainage density (consistent units give a
// dimensionless number).
// Returns: relief * drainage_density_value.
double ruggedness_number(double relief, double drainage_density_value) { return relief * drainage_density_value; }

// Hypsometric integral by the elevation-relief ratio, (mean - min) / (max - min). A zero elevation
// range (max equal to min) is refused.
// Returns: the integral (in [0, 1] for a mean within the range).
double hypsometric_integral(double mean_elevation, double min_elevation, double max_elevation) {
  const double range = max_elevation - min_elevation;
  if (range == 0) {
    fail("elevation range max_elevation - min_elevation must not be 0, got max_elevation " +
         num::format_float64(max_elevation) + " equal to min_elevation");
  }
  return (mean_elevation - min_elevation) / range;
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
