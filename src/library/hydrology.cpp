// hydrology: open-channel and pipe flow, catchment runoff, reference
// evapotranspiration and groundwater. Each step rounds once, in the order
// written; powers are the runtime's pow. Nothing is guarded: a zero divisor
// or an argument outside a formula's domain surfaces as a non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::hydrology {

namespace {

constexpr double kTwoThirds = 2.0 / 3.0;

}  // namespace

// SI Manning equation.
double manning_velocity(double manning_n, double hydraulic_radius, double slope) {
  return std::sqrt(slope) * ((1 / manning_n) * rt::pow(hydraulic_radius, kTwoThirds));
}

double manning_discharge(double manning_n, double area, double hydraulic_radius, double slope) {
  return manning_velocity(manning_n, hydraulic_radius, slope) * area;
}

double hydraulic_radius(double area, double wetted_perimeter) { return area / wetted_perimeter; }

double froude_number(double velocity, double depth, double gravity) {
  return velocity / std::sqrt(gravity * depth);
}

double reynolds_number_pipe(double velocity, double diameter, double kinematic_viscosity) {
  return (diameter * velocity) / kinematic_viscosity;
}

double darcy_weisbach_head_loss(double friction_factor, double length, double diameter, double velocity,
                                double gravity) {
  return ((length / diameter) * friction_factor * (velocity * velocity)) / (2 * gravity);
}

// No unit factor: the caller's units carry through.
double rational_method_peak_flow(double runoff_coefficient, double rainfall_intensity, double area) {
  return (rainfall_intensity * runoff_coefficient) * area;
}

// Kirpich, feet and minutes.
double time_of_concentration_kirpich(double channel_length, double slope) {
  return rt::pow(slope, -0.385) * (rt::pow(channel_length, 0.77) * 0.0078);
}

// SCS curve number, inches; initial abstraction 0.2 S.
double curve_number_runoff(double precipitation, double curve_number) {
  const double s = 1000 / curve_number - 10;
  const double ia = 0.2 * s;
  if (!(ia < precipitation)) return 0.0;
  const double excess = precipitation - ia;
  return (excess * excess) / (precipitation + 0.8 * s);
}

// Hargreaves, radiation in mm/day of evaporation equivalent.
double evapotranspiration_hargreaves(double mean_temperature, double temperature_range,
                                     double extraterrestrial_radiation) {
  return std::sqrt(temperature_range) * ((mean_temperature + 17.8) * (extraterrestrial_radiation * 0.0023));
}

// Ratio of volumes (not hydrogeology's porosity less retention).
double specific_yield(double drainable_volume, double total_volume) { return drainable_volume / total_volume; }

// Darcy flux; no division by porosity.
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
