// magnetism: magnetostatics and charged-particle formulas. Each step rounds
// once, in the order written; sin and cos are the C library's. The constants
// are the short decimal values, not the exact physical ones. A distance,
// length, mass, density or thickness at or below zero is refused.
#include <cmath>
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/argument_checks.h"

namespace vorn::lib::magnetism {

using argument_checks::require_positive;

constexpr double kMu0 = 1.2566370614e-06;
constexpr double kTwoMu0 = 2.5132741228e-06;
constexpr double kElementaryCharge = 1.60217663e-19;
constexpr double kTwoPi = 6.283185307179586;

// Magnetic field at distance r from an infinite straight wire, mu0 I / (2 pi r), SI units (A, m)
// with mu0 = 1.2566370614e-6. An r at or below 0 is refused.
// Returns: the field in tesla.
double biot_savart_infinite_wire(double current, double r) {
  require_positive("distance r", r);
  return (current * kMu0) / (r * kTwoPi);
}

// Force on a straight current-carrying wire in a uniform field, B I L sin(theta), theta in radians
// between wire and field (SI units).
// Returns: the force in newtons (signed by sin theta).
double magnetic_force_wire(double field, double current, double length, double theta) {
  return ((field * current) * length) * std::sin(theta);
}

// Field inside a long solenoid, mu0 (N / L) I, length in metres and current in amperes. A length at
// or below 0 is refused.
// Returns: the field in tesla.
double solenoid_field(double current, double turns, double length) {
  require_positive("length", length);
  return ((turns / length) * kMu0) * current;
}

// Field inside a toroid at radius r, mu0 N I / (2 pi r), SI units. An r at or below 0 is refused.
// Returns: the field in tesla.
double toroid_field(double turns, double current, double r) {
  require_positive("radius r", r);
  return ((current * kMu0) * turns) / (r * kTwoPi);
}

// Magnetic flux through a flat area, B A cos(theta), theta in radians between the field and the
// area's normal.
// Returns: the flux in webers (for T and m^2).
double magnetic_flux(double field, double area, double theta) { return (field * area) * std::cos(theta); }

// Inductance of a long solenoid, mu_r mu0 N^2 A / L, area in m^2 and length in m, mu_r the core's
// relative permeability. A length at or below 0 is refused.
// Returns: the inductance in henries.
double inductance_solenoid(double turns, double area, double length, double mu_r) {
  require_positive("length", length);
  return ((((mu_r * kMu0) * turns) * turns) * area) / length;
}

// Energy density of a magnetic field in vacuum, B^2 / (2 mu0), B in tesla.
// Returns: the energy density in J/m^3.
double magnetic_energy_density(double field) { return (field * field) / kTwoMu0; }

// Radius of a charged particle's circular path in a uniform field (Larmor radius), m v / (|q| B),
// SI units, the field B its magnitude. A negative charge curves the other way on a circle of the
// same radius; an uncharged particle or a zero field leaves the path straight, an infinite radius
// (non_finite_result); a negative field is refused.
// Returns: the radius in metres.
double cyclotron_radius(double mass, double speed, double charge, double field) {
  if (field < 0) fail("field B must not be negative, got " + num::format_float64(field));
  if (field == 0 || charge == 0) return std::numeric_limits<double>::infinity();
  return (mass * speed) / (std::fabs(charge) * field);
}

// Cyclotron (Larmor) frequency of a charged particle, q B / (2 pi m), SI units. A mass at or below
// 0 is refused.
// Returns: the frequency in hertz.
double larmor_frequency(double charge, double field, double mass) {
  require_positive("mass", mass);
  return (charge * field) / (mass * kTwoPi);
}

// Hall voltage across a conductor, I B / (n e t), with n the carrier density (1/m^3), t the
// thickness (m) and e = 1.60217663e-19 C. A density or thickness at or below 0 is refused.
// Returns: the Hall voltage in volts.
double hall_voltage(double current, double field, double density, double thickness) {
  require_positive("thickness", thickness);
  require_positive("carrier density", density);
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
