// magnetism: magnetostatics and charged-particle formulas. Each step rounds
// once, in the order written; sin and cos are the C library's. The constants
// are the short decimal values, not the exact physical ones. A divisor
// argument at or below zero answers 0.0.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::magnetism {

constexpr double kMu0 = 1.2566370614e-06;
constexpr double kTwoMu0 = 2.5132741228e-06;
constexpr double kElementaryCharge = 1.60217663e-19;
constexpr double kTwoPi = 6.283185307179586;

double biot_savart_infinite_wire(double current, double r) {
  if (r <= 0) return 0.0;
  return (current * kMu0) / (r * kTwoPi);
}

double magnetic_force_wire(double field, double current, double length, double theta) {
  return ((field * current) * length) * std::sin(theta);
}

double solenoid_field(double current, double turns, double length) {
  if (length <= 0) return 0.0;
  return ((turns / length) * kMu0) * current;
}

double toroid_field(double turns, double current, double r) {
  if (r <= 0) return 0.0;
  return ((current * kMu0) * turns) / (r * kTwoPi);
}

double magnetic_flux(double field, double area, double theta) { return (field * area) * std::cos(theta); }

double inductance_solenoid(double turns, double area, double length, double mu_r) {
  if (length <= 0) return 0.0;
  return ((((mu_r * kMu0) * turns) * turns) * area) / length;
}

double magnetic_energy_density(double field) { return (field * field) / kTwoMu0; }

// A zero or negative field or charge answers 0.0, never a negative radius.
double cyclotron_radius(double mass, double speed, double charge, double field) {
  if (field <= 0 || charge <= 0) return 0.0;
  return (mass * speed) / (charge * field);
}

double larmor_frequency(double charge, double field, double mass) {
  if (mass <= 0) return 0.0;
  return (charge * field) / (mass * kTwoPi);
}

double hall_voltage(double current, double field, double density, double thickness) {
  if (thickness <= 0 || density <= 0) return 0.0;
  return (current * field) / ((density * kElementaryCharge) * thickness);
}

const Module& module() {
  static const Module m{"magnetism",
                        {
                            fn("biot_savart_infinite_wire", &biot_savart_infinite_wire),
                            fn("magnetic_force_wire", &magnetic_force_wire),
                            fn("solenoid_field", &solenoid_field),
                            fn("toroid_field", &toroid_field),
                            fn("magnetic_flux", &magnetic_flux),
                            fn("inductance_solenoid", &inductance_solenoid),
                            fn("magnetic_energy_density", &magnetic_energy_density),
                            fn("cyclotron_radius", &cyclotron_radius),
                            fn("larmor_frequency", &larmor_frequency),
                            fn("hall_voltage", &hall_voltage),
                        }};
  return m;
}

}  // namespace vorn::lib::magnetism
