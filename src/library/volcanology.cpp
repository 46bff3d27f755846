// Module volcanology: eruption energy, flow, column and hazard figures. No
// divisor, root or power is guarded. Powers are the runtime's pow, the sine
// the C library's.
#include <cmath>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::volcanology {

namespace {
constexpr double kPi = 3.141592653589793;
}

// Order-of-magnitude eruption energy from the Volcanic Explosivity Index: 10^(VEI + 7).
// Returns: the energy estimate (10^7 at VEI 0, 10^12 at VEI 5).
double vei_energy_estimate(double v) { return rt::pow(10.0, v + 7.0); }

// Mean velocity of a lava flow by the Jeffreys equation: rho g h^2 sin(theta) / (3 eta), from the
// slope angle theta in degrees, viscosity eta (Pa s), flow thickness h (m), density rho (kg/m^3)
// and gravity g (m/s^2). No guard: a zero viscosity gives a non-finite result.
// Returns: the velocity, in m/s for SI inputs.
double lava_flow_velocity(double theta, double eta, double h, double rho, double g) {
  const double p = g * rho;
  const double s = std::sin((theta * kPi) / 180.0);
  return (h * (h * (s * p))) / (eta * 3.0);
}

// Empirical magma viscosity from its silica content: 10^((x - 40) / 10), with x the SiO2 weight
// percent.
// Returns: the viscosity, in Pa s (10^1 at 50 wt% SiO2, 10^3 at 70 wt%).
double magma_viscosity_estimate(double x) { return rt::pow(10.0, (x - 40.0) * 0.1); }
// Eruption column height from the mass eruption rate: 0.25 * Q^(1/4) (a Morton-Taylor-style
// fourth-root law; Q in kg/s gives km roughly); the second argument is read and not used.
// Returns: the column height, 0.25 * Q^0.25.
double eruption_column_height(double q, [[maybe_unused]] double w) { return rt::pow(q, 0.25) * 0.25; }
// Mean effusion rate of an eruption: the erupted volume over the duration (e.g. m^3 and s give
// m^3/s). No guard: a zero duration gives a non-finite result.
// Returns: the volume per unit time.
double effusion_rate(double volume, double duration) { return volume / duration; }
// Mean tephra fallout thickness: the deposited volume over the area it covers (e.g. m^3 and m^2
// give m). No guard: a zero area gives a non-finite result.
// Returns: the thickness, in the length unit.
double tephra_fallout_thickness(double volume, double area) { return volume / area; }
// Pyroclastic flow runout estimate: 10 * height * factor, a collapse height times a mobility factor
// (an energy-line style rule). A negative height is refused.
// Returns: the runout distance, in the height's length unit.
double pyroclastic_flow_runout(double height, double factor) {
  argument_checks::require_non_negative("height", height);
  return (height * factor) * 10.0;
}
// Lahar (debris flow) velocity estimate: sqrt(9.81 * slope * depth), from the slope (as a gradient)
// and the flow depth in metres; a negative product gives a non-finite result.
// Returns: the velocity, in m/s.
double lahar_velocity(double depth, double slope) { return std::sqrt((slope * 9.81) * depth); }

// Caldera collapse volume as a cylinder: pi (D / 2)^2 * depth, from the caldera diameter and the
// collapse depth (same length unit).
// Returns: the volume, in the length unit cubed (e.g. km^3 for km).
double caldera_collapse_volume(double diameter, double depth) {
  const double r = diameter * 0.5;
  return (r * (r * kPi)) * depth;
}

// Volcanic gas emission rate: a * b, e.g. the plume's gas concentration times the plume flux (or
// the column amount times the wind speed).
// Returns: the emission rate, in the unit the product gives (e.g. kg/s or t/day).
double volcanic_gas_emission_rate(double a, double b) { return a * b; }
// Mean recurrence interval of eruptions: the time span over the number of eruptions in it. A
// negative count is refused; a zero count gives a non-finite result.
// Returns: the interval, in the span's time unit.
double recurrence_interval(double count, double span) {
  argument_checks::require_non_negative("count", count);
  return span / count;
}
// Overall alert level as the highest of three monitoring levels (e.g. seismic, deformation and
// gas), max(a, b, c).
// Returns: the largest of the three, in their common scale.
double alert_level(double a, double b, double c) { return rt::max(rt::max(a, b), c); }

const Module& module() {
  static const Module m{"volcanology", {
      fn("vei_energy_estimate", &vei_energy_estimate),
      fn("lava_flow_velocity", &lava_flow_velocity),
      fn("magma_viscosity_estimate", &magma_viscosity_estimate),
      fn("eruption_column_height", &eruption_column_height),
      fn("effusion_rate", &effusion_rate),
      fn("tephra_fallout_thickness", &tephra_fallout_thickness),
      fn("pyroclastic_flow_runout", &pyroclastic_flow_runout),
      fn("lahar_velocity", &lahar_velocity),
      fn("caldera_collapse_volume", &caldera_collapse_volume),
      fn("volcanic_gas_emission_rate", &volcanic_gas_emission_rate),
      fn("recurrence_interval", &recurrence_interval),
      fn("alert_level", &alert_level),
  }};
  return m;
}

}  // namespace vorn::lib::volcanology
