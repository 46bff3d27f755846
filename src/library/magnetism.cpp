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

// Magnetic field at distance r from an infinite straight wire, mu0 I / (2 pi r), SI units (A, m)
// with mu0 = 1.2566370614e-6. An r at or below 0 answers 0.0.
// Returns: the field in tesla.
double biot_savart_infinite_wire(double current, double r) {
  if (r <= 0) return 0.0;
  return (current * kMu0) / (r * kTwoPi);
}

// Force on a straight current-carrying wire in a uniform field, B I L sin(theta), theta in radians
// between wire and field (SI units).
// Returns: the force in newtons (signed by sin theta).
double magnetic_force_wire(double field, double current, double length, double theta) {
  return ((field * current) * length) * std::sin(theta);
}

// Field inside a long solenoid, mu0 (N / L) I, length in metres and current in amperes. A length at
// or below 0 answers 0.0.
// Returns: the field in tesla.
double solenoid_field(double current, double turns, double length) {
  if (length <= 0) return 0.0;
  return ((turns / length) * kMu0) * current;
}

// Field inside a toroid at radius r, mu0 N I / (2 pi r), SI units. An r at or below 0 answers 0.0.
// Returns: the field in tesla.
double toroid_field(double turns, double current, double r) {
  if (r <= 0) return 0.0;
  return ((current * kMu0) * turns) / (r * kTwoPi);
}

// Magnetic flux through a flat area, B A cos(theta), theta in radians between the field and the
// area's normal.
// Returns: the flux in webers (for T and m^2).
double magnetic_flux(double field, double area, double theta) { return (field * area) * std::cos(theta); }

// Inductance of a long solenoid, mu_r mu0 N^2 A / L, area in m^2 and length in m, mu_r the core's
// relative permeability. A length at or below 0 answers 0.0.
// Returns: the inductance in henries.
double inductance_solenoid(double turns, double area, double length, double mu_r) {
  if (length <= 0) return 0.0;
  return ((((mu_r * kMu0) * turns) * turns) * area) / length;
}

// Energy density of a magnetic field in vacuum, B^2 / (2 mu0), B in tesla.
// Returns: the energy density in J/m^3.
double magnetic_energy_density(double field) { return (field * field) / kTwoMu0; }

// Radius of a charged particle's circular path in a uniform field (Larmor radius), m v / (|q| B),
// SI units. A charge or field at or below 0 answers 0.0, never a negative radius.
// Returns: the radius in metres.
double cyclotron_radius(double mass, double speed, double charge, double field) {
  if (field <= 0 || charge <= 0) return 0.0;
  return (mass * speed) / (charge * field);
}

// Cyclotron (Larmor) frequency of a charged particle, q B / (2 pi m), SI units. A mass at or below
// 0 answers 0.0.
// Returns: the frequency in hertz.
double larmor_frequency(double charge, double field, double mass) {
  if (mass <= 0) return 0.0;
  return (charge * field) / (mass * kTwoPi);
}

// Hall voltage across a conductor, I B / (n e t), with n the carrier density (1/m^3), t the
// thickness (m) and e = 1.60217663e-19 C. A density or thickness at or below 0 answers 0.0.
// Returns: the Hall voltage in volts.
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
