// Module volcanology: eruption energy, flow, column and hazard figures. No
// divisor, root or power is guarded. Powers are the runtime's pow, the sine
// the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::volcanology {

namespace {
constexpr double kPi = 3.141592653589793;
}

double vei_energy_estimate(double v) { return rt::pow(10.0, v + 7.0); }

double lava_flow_velocity(double theta, double eta, double h, double rho, double g) {
  const double p = g * rho;
  const double s = std::sin((theta * kPi) / 180.0);
  return (h * (h * (s * p))) / (eta * 3.0);
}

double magma_viscosity_estimate(double x) { return rt::pow(10.0, (x - 40.0) * 0.1); }
double eruption_column_height(double q, [[maybe_unused]] double w) { return rt::pow(q, 0.25) * 0.25; }
double effusion_rate(double volume, double duration) { return volume / duration; }
double tephra_fallout_thickness(double volume, double area) { return volume / area; }
double pyroclastic_flow_runout(double height, double factor) { return (height * factor) * 10.0; }
double lahar_velocity(double depth, double slope) { return std::sqrt((slope * 9.81) * depth); }

double caldera_collapse_volume(double diameter, double depth) {
  const double r = diameter * 0.5;
  return (r * (r * kPi)) * depth;
}

double volcanic_gas_emission_rate(double a, double b) { return a * b; }
double recurrence_interval(double count, double span) { return span / count; }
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
