// hydraulics: fluid-power calculators (Pascal's law, cylinders, pumps, power,
// losses, accumulators, relief valves, oil compressibility), any consistent
// units. Each step rounds once, in the order written; no divisor is guarded,
// so a zero one surfaces as a non-finite result.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::hydraulics {

// Force from pressure on a piston area, F = p A (Pa and m^2 give N; any consistent units).
// Returns: pressure * area.
double pascals_law_force(double pressure, double area) { return area * pressure; }

// Pressure from a force over an area, p = F / A. A zero area is refused as a non-finite result.
// Returns: force / area.
double pascals_law_pressure(double force, double area) { return force / area; }

// Mechanical advantage of a hydraulic press, output piston area over input piston area. A zero
// input area is refused as a non-finite result.
// Returns: output_area / input_area.
double hydraulic_advantage(double output_area, double input_area) { return output_area / input_area; }

// Flow needed to move a cylinder, piston area times velocity.
// Returns: piston_area * velocity.
double flow_rate_cylinder(double piston_area, double velocity) { return velocity * piston_area; }

// Cylinder speed from the flow rate and piston area. A zero area is refused as a non-finite result.
// Returns: flow_rate / piston_area.
double cylinder_velocity(double flow_rate, double piston_area) { return flow_rate / piston_area; }

// Hydraulic power, pressure times flow rate (Pa and m^3/s give W).
// Returns: pressure * flow_rate.
double hydraulic_power(double pressure, double flow_rate) { return flow_rate * pressure; }

// Pressure loss of a system modelled as quadratic in flow, k Q^2.
// Returns: loss_coefficient * flow_rate^2.
double system_pressure_loss(double flow_rate, double loss_coefficient) {
  return (flow_rate * flow_rate) * loss_coefficient;
}

// Pump displacement per revolution, flow rate over shaft speed. A zero speed is refused as a
// non-finite result.
// Returns: flow_rate / shaft_speed.
double pump_displacement(double flow_rate, double shaft_speed) { return flow_rate / shaft_speed; }

// Usable volume of an accumulator from isothermal (Boyle's law) expansion of its gas charge: V_gas
// (p_initial / p_final - 1). A zero final pressure is refused as a non-finite result.
// Returns: the volume change, in gas_volume's unit.
double accumulator_volume(double gas_volume, double final_pressure, double initial_pressure) {
  return (initial_pressure / final_pressure - 1) * gas_volume;
}

// Flow through a relief valve, linear above its cracking pressure: (p_system - p_crack) * gain
// while the system is strictly above cracking, else 0.
// Returns: the relief flow.
double relief_valve_flow(double system_pressure, double cracking_pressure, double flow_gain) {
  if (cracking_pressure < system_pressure) return (system_pressure - cracking_pressure) * flow_gain;
  return 0.0;
}

// Volume reduction of oil under a pressure rise, V delta_p / K with the bulk modulus K. A zero
// modulus is refused as a non-finite result.
// Returns: the volume change, in volume's unit.
double oil_compressibility(double volume, double pressure_change, double bulk_modulus) {
  return (pressure_change * volume) / bulk_modulus;
}

// Cylinder bore needed to produce a force at a pressure, the diameter of the circle of area F / p:
// sqrt(4 F / (pi p)). A zero pressure is refused as a non-finite result.
// Returns: the bore diameter (m with N and Pa).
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
