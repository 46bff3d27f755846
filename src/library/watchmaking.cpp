// Module watchmaking: gear, balance, beat, reserve and case figures of
// mechanical movements. No divisor or root is guarded; the one Int result
// wraps modulo 2^64, which takes more than 2^62 pivots, far beyond any
// movement, so it is kept as it is.
#include <cmath>
#include <cstdint>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/intops.h"

namespace vorn::lib::watchmaking {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

// Ratio of a gear pair: teeth of the driven wheel over teeth of the driver. No guard: a zero driver
// gives a non-finite result.
// Returns: the ratio (above 1 means the driven wheel turns slower).
double gear_ratio(double driver, double driven) { return driven / driver; }
// Overall ratio of a gear train, passed through: the caller supplies the product of the stage
// ratios.
// Returns: its argument, unchanged.
double gear_train_ratio(double x) { return x; }
// Oscillation period of a balance and hairspring: 2 pi sqrt(I / k), from the balance's moment of
// inertia and the hairspring's torsional stiffness (kg*m^2 and N*m/rad give s). No guard: a zero
// stiffness gives a non-finite result.
// Returns: the period, in seconds.
double balance_wheel_period(double inertia, double stiffness) { return std::sqrt(inertia / stiffness) * kTwoPi; }

// Beat rate of a movement from its balance frequency: two beats per oscillation, f * 3600 * 2.
// Returns: the beats per hour (e.g. 28,800 for 4 Hz).
double beats_per_hour(double f) {
  const double y = f * 3600.0;
  return y + y;
}

// Balance frequency from the beat rate: bph / 7200 (two beats per oscillation, 3600 s per hour).
// Returns: the frequency, in Hz (4 Hz for 28,800 bph).
double frequency_from_bph(double bph) { return bph / 7200.0; }
// Rate error of a watch in seconds per day: ((measured - nominal) / nominal) * 86400, from the
// measured and nominal frequency (or beat rate). No guard: a zero nominal gives a non-finite
// result.
// Returns: the error, in seconds per day (positive means the watch gains).
double escapement_error_spd(double measured, double nominal) { return ((measured - nominal) / nominal) * 86400.0; }
// Mainspring torque from its rate and winding angle: rate * angle (a linear spring, e.g. N*mm per
// turn times turns).
// Returns: the torque, in the unit the product gives.
double mainspring_torque(double rate, double angle) { return rate * angle; }
// Power reserve: the stored mainspring reserve (turns or energy) over the amount used per hour. No
// guard: zero use gives a non-finite result.
// Returns: the reserve, in hours.
double power_reserve_hours(double reserve, double per_hour) { return reserve / per_hour; }
// Crown turns to wind a given length of mainspring travel: length / (pi * diameter), one turn
// advancing one circumference of the winding wheel.
// Returns: the number of turns.
double crown_winding_turns(double length, double diameter) { return length / (diameter * kPi); }
// Minimum jewel count rule: 2 n + 1 for n jewelled pivots (Int arithmetic, wrapping modulo 2^64).
// A negative number of pivots is refused.
// Returns: 2 n + 1.
int64_t jewel_count_minimum(int64_t n) {
  argument_checks::require_count("n", n);
  return intops::wrap_add(intops::wrap_mul(2, n), 1);
}
// Converts a movement size from lignes to millimetres: lignes * 2.2558.
// Returns: the diameter, in mm.
double case_diameter_mm(double lignes) { return lignes * 2.2558; }
// Pressure at a diving depth in metres of water: depth / 10 + 1 (one atmosphere per 10 m plus the
// surface atmosphere).
// Returns: the absolute pressure, in atm.
double water_resistance_atm(double depth) { return depth / 10.0 + 1.0; }

const Module& module() {
  static const Module m{"watchmaking", {
      fn("gear_ratio", &gear_ratio),
      fn("gear_train_ratio", &gear_train_ratio),
      fn("balance_wheel_period", &balance_wheel_period),
      fn("beats_per_hour", &beats_per_hour),
      fn("frequency_from_bph", &frequency_from_bph),
      fn("escapement_error_spd", &escapement_error_spd),
      fn("mainspring_torque", &mainspring_torque),
      fn("power_reserve_hours", &power_reserve_hours),
      fn("crown_winding_turns", &crown_winding_turns),
      fn("jewel_count_minimum", &jewel_count_minimum),
      fn("case_diameter_mm", &case_diameter_mm),
      fn("water_resistance_atm", &water_resistance_atm),
  }};
  return m;
}

}  // namespace vorn::lib::watchmaking
