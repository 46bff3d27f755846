// orthodontics: ratios, arch dimensions, wire force and torque from beam
// theory (millimetres and gigapascals in, newtons out), growth and retainer
// force. Products and quotients go left to right as written; pow and exp are
// the runtime's. A divisor (a force, span, length or width sum) that is not
// above 0 is refused.
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::orthodontics {

using argument_checks::over_positive;

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

// Ratio a1 / a2 capped at 1 (a rate against its maximum, say); a negative quotient passes
// unchanged. An a2 that is not above 0 is refused.
// Returns: min(1, a1 / a2).
//
// At most 1; a negative quotient passes unchanged.
double tooth_movement_rate(double a1, double a2) { return rt::min(1.0, over_positive("a2", a1, a2)); }

// Moment-to-force ratio of an orthodontic force system, moment / force, which sets the centre of
// rotation. A force that is not above 0 is refused.
// Returns: the ratio, in the moment's length unit (mm for N mm over N).
double moment_to_force_ratio(double moment, double force) { return over_positive("force", moment, force); }

// Anchorage loss as the quotient a1 / a2. An a2 that is not above 0 is refused.
// Returns: a1 / a2.
double anchorage_loss_estimate(double a1, double a2) { return over_positive("a2", a1, a2); }

// Force of an arch wire deflected at the centre of its span, from beam theory: 48 E I delta / L^3
// with I = pi d^4 / 64; deflection, wire diameter and span in millimetres, the elastic modulus in
// GPa. A span that is not above 0 is refused; a span so short that L^3 underflows to 0 is refused
// with non_finite_result.
// Returns: the force in newtons.
//
// Centre-loaded beam, 48 E I delta / L^3 with I = pi d^4 / 64. A span so short that L^3 is 0 ends
// as non_finite_result.
double arch_wire_force(double deflection, double diameter, double modulus, double span) {
  if (span <= 0) fail("span must be positive, got " + num::format_float64(span));
  const double d = 0.001 * diameter;
  const double l = span * 0.001;
  const double delta = 0.001 * deflection;
  const double k = (modulus * 1e9) * 48.0;
  const double n = (((rt::pow_squaring_unbounded(d, 4.0) * kPi) * 0.015625) * k) * delta;
  return n / rt::pow_squaring_unbounded(l, 3.0);
}

// Torque of a round wire twisted by an angle, from torsion theory: G J theta / L with J = pi d^4 /
// 32; twist in degrees, diameter and length in millimetres, the shear modulus in GPa. A length that
// is not above 0 is refused.
// Returns: the torque in N mm.
//
// Torsion G J theta / L with J = pi d^4 / 32, in N mm.
double levelling_torque(double twist_deg, double diameter, double shear_modulus, double length) {
  const double theta = (kPi * twist_deg) / 180.0;
  const double j = (rt::pow_squaring_unbounded(0.001 * diameter, 4.0) * kPi) * 0.03125;
  const double t = ((shear_modulus * 1e9) * j) * theta;
  if (length <= 0) fail("length must be positive, got " + num::format_float64(length));
  const double l = 0.001 * length;
  return (t / l) * 1000.0;
}

// Bolton tooth-size ratio: the summed mandibular widths a1 over the maxillary widths a2, times 100.
// An a2 that is not above 0 is refused.
// Returns: the ratio in percent.
double bolton_ratio(double a1, double a2) { return over_positive("maxillary widths a2", a1, a2) * 100.0; }

// Pont's index, the predicted arch width from the summed widths of the four maxillary incisors:
// incisors * 100 / 64 when the selector is above 0.5 (the molar width), else / 80 (the premolar
// width).
// Returns: the predicted arch width, in the unit of the incisor widths.
//
// A selector above 0.5 divides by 64, else by 80.
double pont_index(double incisors, double selector) { return (incisors * 100.0) / (selector > 0.5 ? 64.0 : 80.0); }

// Arch perimeter estimated as the sum of two segment lengths, a1 + a2.
// Returns: the perimeter, in the segments' unit.
double arch_perimeter_estimate(double a1, double a2) { return a1 + a2; }

// Cephalometric growth prediction (a1 - a2) - a3 / 10.
// Returns: the predicted value, in the measurements' unit.
double growth_prediction_cephalometric(double a1, double a2, double a3) { return (a1 - a2) + a3 / -10.0; }

// Force of a retainer decaying exponentially: f0 * exp(-rate * t), the rate per unit of t.
// Returns: the force at time t, in the units of f0.
double retainer_force_decay(double f0, double t, double rate) { return rt::exp((-rate) * t) * f0; }

const Module& module() {
  static const Module m{"orthodontics",
                        {
                            fn("tooth_movement_rate", &tooth_movement_rate),
                            fn("moment_to_force_ratio", &moment_to_force_ratio),
                            fn("anchorage_loss_estimate", &anchorage_loss_estimate),
                            fn("arch_wire_force", &arch_wire_force),
                            fn("levelling_torque", &levelling_torque),
                            fn("bolton_ratio", &bolton_ratio),
                            fn("pont_index", &pont_index),
                            fn("arch_perimeter_estimate", &arch_perimeter_estimate),
                            fn("growth_prediction_cephalometric", &growth_prediction_cephalometric),
                            fn("retainer_force_decay", &retainer_force_decay),
                        }};
  return m;
}

}  // namespace vorn::lib::orthodontics
