// hydrology: open-channel and pipe flow, catchment runoff, reference
// evapotranspiration and groundwater. Each step rounds once, in the order
// written; powers are the runtime's pow. Nothing is guarded: a zero divisor
// or an argument outside a formula's domain surfaces as a non-finite result.
#include <cmath>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::hydrology {

namespace {

constexpr double kTwoThirds = 2.0 / 3.0;

}  // namespace

// Mean open-channel velocity by Manning's equation in SI units, V = (1/n) R^(2/3) S^(1/2). A
// negative roughness manning_n is refused; a zero n or negative slope is refused as a non-finite
// result.
// Returns: V in m/s (R in m).
double manning_velocity(double manning_n, double hydraulic_radius, double slope) {
  argument_checks::require_non_negative("manning_n", manning_n);
  return std::sqrt(slope) * ((1 / manning_n) * rt::pow(hydraulic_radius, kTwoThirds));
}

// Open-channel discharge by Manning's equation, Q = A (1/n) R^(2/3) S^(1/2), SI units. A negative
// roughness manning_n is refused.
// Returns: Q in m^3/s (A in m^2, R in m).
double manning_discharge(double manning_n, double area, double hydraulic_radius, double slope) {
  return manning_velocity(manning_n, hydraulic_radius, slope) * area;
}

// Hydraulic radius, flow area over wetted perimeter. A zero perimeter is refused as a non-finite
// result.
// Returns: area / wetted_perimeter.
double hydraulic_radius(double area, double wetted_perimeter) { return area / wetted_perimeter; }

// Froude number of open-channel flow, V / sqrt(g D) (below 1 subcritical, above 1 supercritical). A
// zero depth is refused as a non-finite result.
// Returns: the Froude number.
double froude_number(double velocity, double depth, double gravity) {
  return velocity / std::sqrt(gravity * depth);
}

// Reynolds number of pipe flow, V D / nu with the kinematic viscosity. A zero viscosity is refused
// as a non-finite result.
// Returns: the Reynolds number.
double reynolds_number_pipe(double velocity, double diameter, double kinematic_viscosity) {
  return (diameter * velocity) / kinematic_viscosity;
}

// Friction head loss in a pipe by Darcy-Weisbach, h_f = f (L / D) V^2 / (2 g).
// Returns: the head loss, in length units (m in SI).
double darcy_weisbach_head_loss(double friction_factor, double length, double diameter, double velocity,
                                double gravity) {
  return ((length / diameter) * friction_factor * (velocity * velocity)) / (2 * gravity);
}

// Peak runoff by the rational method, Q = C i A, with no unit factor (so the caller's units carry
// through; in US units multiply by 1.008 for cfs). A negative rainfall_intensity is refused.
// Returns: C * i * A.
double rational_method_peak_flow(double runoff_coefficient, double rainfall_intensity, double area) {
  argument_checks::require_non_negative("rainfall_intensity", rainfall_intensity);
  return (rainfall_intensity * runoff_coefficient) * area;
}

// Time of concentration by the Kirpich formula, 0.0078 L^0.77 S^-0.385, with the channel length in
// feet and slope in ft/ft.
// Returns: the time in minutes.
double time_of_concentration_kirpich(double channel_length, double slope) {
  return rt::pow(slope, -0.385) * (rt::pow(channel_length, 0.77) * 0.0078);
}

// Direct runoff depth by the SCS curve-number method in inches: S = 1000 / CN - 10, initial
// abstraction 0.2 S, Q = (P - 0.2 S)^2 / (P + 0.8 S). Precipitation at or below the initial
// abstraction answers 0.0.
// Returns: the runoff depth in inches.
double curve_number_runoff(double precipitation, double curve_number) {
  const double s = 1000 / curve_number - 10;
  const double ia = 0.2 * s;
  if (!(ia < precipitation)) return 0.0;
  const double excess = precipitation - ia;
  return (excess * excess) / (precipitation + 0.8 * s);
}

// Reference evapotranspiration by Hargreaves, 0.0023 Ra (T_mean + 17.8) sqrt(T_max - T_min),
// temperatures in C and the extraterrestrial radiation in mm/day of evaporation equivalent.
// Returns: ET0 in mm/day.
double evapotranspiration_hargreaves(double mean_temperature, double temperature_range,
                                     double extraterrestrial_radiation) {
  return std::sqrt(temperature_range) * ((mean_temperature + 17.8) * (extraterrestrial_radiation * 0.0023));
}

// Specific yield as a ratio of volumes, drainable over total (unlike
// `hydrogeology.specific_yield`). A zero total is refused as a non-finite result.
// Returns: drainable_volume / total_volume.
double specific_yield(double drainable_volume, double total_volume) { return drainable_volume / total_volume; }

// Darcy flux q = K i, hydraulic conductivity times gradient; not divided by porosity.
// Returns: the flux, in K's unit.
double darcy_groundwater_velocity(double hydraulic_conductivity, double hydraulic_gradient) {
  return hydraulic_gradient * hydraulic_conductivity;
}

const Module& module() {
  static const Module m{"hydrology",
                        {
                            fn("manning_velocity", &manning_velocity),
                            fn("manning_discharge", &manning_discharge),
                            fn("hydraulic_radius", &hydraulic_radius),
                            fn("froude_number", &froude_number),
                            fn("reynolds_number_pipe", &reynolds_number_pipe),
                            fn("darcy_weisbach_head_loss", &darcy_weisbach_head_loss),
                            fn("rational_method_peak_flow", &rational_method_peak_flow),
                            fn("time_of_concentration_kirpich", &time_of_concentration_kirpich),
                            fn("curve_number_runoff", &curve_number_runoff),
                            fn("evapotranspiration_hargreaves", &evapotranspiration_hargreaves),
                            fn("specific_yield", &specific_yield),
                            fn("darcy_groundwater_velocity", &darcy_groundwater_velocity),
                        }};
  return m;
}

}  // namespace vorn::lib::hydrology
