// hydraulics: fluid-power calculators (Pascal's law, cylinders, pumps, power,
// losses, accumulators, relief valves, oil compressibility), any consistent
// units. Each step rounds once, in the order written; no divisor is guarded,
// so a zero one surfaces as a non-finite result.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::hydraulics {

double pascals_law_force(double pressure, double area) { return area * pressure; }

double pascals_law_pressure(double force, double area) { return force / area; }

double hydraulic_advantage(double output_area, double input_area) { return output_area / input_area; }

double flow_rate_cylinder(double piston_area, double velocity) { return velocity * piston_area; }

double cylinder_velocity(double flow_rate, double piston_area) { return flow_rate / piston_area; }

double hydraulic_power(double pressure, double flow_rate) { return flow_rate * pressure; }

double system_pressure_loss(double flow_rate, double loss_coefficient) {
  return (flow_rate * flow_rate) * loss_coefficient;
}

double pump_displacement(double flow_rate, double shaft_speed) { return flow_rate / shaft_speed; }

// Isothermal (Boyle) expansion of the gas charge: the growth of its volume.
double accumulator_volume(double gas_volume, double final_pressure, double initial_pressure) {
  return (initial_pressure / final_pressure - 1) * gas_volume;
}

// Flow passes only while the system is strictly above the cracking pressure.
double relief_valve_flow(double system_pressure, double cracking_pressure, double flow_gain) {
  if (cracking_pressure < system_pressure) return (system_pressure - cracking_pressure) * flow_gain;
  return 0.0;
}

double oil_compressibility(double volume, double pressure_change, double bulk_modulus) {
  return (pressure_change * volume) / bulk_modulus;
}

// Diameter of the circle whose area is force / pressure.
double cylinder_bore_from_force(double force, double pressure) {
  return std::sqrt((force * 4) / (pressure * 3.141592653589793));
}

const Module& module() {
  static const Module m{"hydraulics",
                        {
                            fn("pascals_law_force", &pascals_law_force),
                            fn("pascals_law_pressure", &pascals_law_pressure),
                            fn("hydraulic_advantage", &hydraulic_advantage),
                            fn("flow_rate_cylinder", &flow_rate_cylinder),
                            fn("cylinder_velocity", &cylinder_velocity),
                            fn("hydraulic_power", &hydraulic_power),
                            fn("system_pressure_loss", &system_pressure_loss),
                            fn("pump_displacement", &pump_displacement),
                            fn("accumulator_volume", &accumulator_volume),
                            fn("relief_valve_flow", &relief_valve_flow),
                            fn("oil_compressibility", &oil_compressibility),
                            fn("cylinder_bore_from_force", &cylinder_bore_from_force),
                        }};
  return m;
}

}  // namespace vorn::lib::hydraulics
