// Module watchmaking: gear, balance, beat, reserve and case figures of
// mechanical movements. No divisor or root is guarded; the one Int result
// wraps modulo 2^64.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/intops.h"

namespace vorn::lib::watchmaking {

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

double gear_ratio(double driver, double driven) { return driven / driver; }
double gear_train_ratio(double x) { return x; }
double balance_wheel_period(double inertia, double stiffness) { return std::sqrt(inertia / stiffness) * kTwoPi; }

// Two beats per oscillation.
double beats_per_hour(double f) {
  const double y = f * 3600.0;
  return y + y;
}

double frequency_from_bph(double bph) { return bph / 7200.0; }
double escapement_error_spd(double measured, double nominal) { return ((measured - nominal) / nominal) * 86400.0; }
double mainspring_torque(double rate, double angle) { return rate * angle; }
double power_reserve_hours(double reserve, double per_hour) { return reserve / per_hour; }
double crown_winding_turns(double length, double diameter) { return length / (diameter * kPi); }
int64_t jewel_count_minimum(int64_t n) { return intops::wrap_add(intops::wrap_mul(2, n), 1); }
double case_diameter_mm(double lignes) { return lignes * 2.2558; }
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
