// Module welding: arc heat input, carbon equivalent, cooling, dilution and
// fillet relations. No formula is guarded: a zero divisor or an overflow is a
// non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::welding {

double heat_input(double voltage, double current, double travel_speed) { return (current * voltage) / travel_speed; }
double heat_input_kj(double voltage, double current, double travel_speed) {
  return ((current * voltage) * 60.0) / (travel_speed * 1000.0);
}

// The IIW carbon equivalent: C + Mn/6 + (Cr + Mo + V)/5 + (Ni + Cu)/15.
double preheat_carbon_equivalent(double c, double mn, double cr, double mo, double v, double ni, double cu) {
  return ((mn / 6.0 + c) + ((mo + cr) + v) / 5.0) + (cu + ni) / 15.0;
}

double cooling_rate_2d(double divisor, double temp_1, double temp_2) {
  return ((temp_2 - temp_1) * (temp_2 - temp_1)) / divisor;
}
double weld_dilution(double part, double other_part) { return (part / (part + other_part)) * 100.0; }
double electrode_consumption(double a, double b) { return b * a; }
double welding_speed_from_deposition(double deposition, double b, double c) { return deposition / (c * b); }
double joint_efficiency(double joint_value, double reference_value) { return (joint_value / reference_value) * 100.0; }
double throat_thickness_fillet(double leg) { return leg * 0.707; }
double allowable_shear_fillet(double throat, double length, double allowable_stress) {
  return (length * throat) * allowable_stress;
}
double interpass_temperature_max(double a) { return rt::fma(a, -200.0, 350.0); }
double hydrogen_cracking_risk(double a, double b, double c) { return rt::fma(a, 10.0, b * 0.5) + c; }

const Module& module() {
  static const Module m{"welding", {
      fn("heat_input", &heat_input),
      fn("heat_input_kj", &heat_input_kj),
      fn("preheat_carbon_equivalent", &preheat_carbon_equivalent),
      fn("cooling_rate_2d", &cooling_rate_2d),
      fn("weld_dilution", &weld_dilution),
      fn("electrode_consumption", &electrode_consumption),
      fn("welding_speed_from_deposition", &welding_speed_from_deposition),
      fn("joint_efficiency", &joint_efficiency),
      fn("throat_thickness_fillet", &throat_thickness_fillet),
      fn("allowable_shear_fillet", &allowable_shear_fillet),
      fn("interpass_temperature_max", &interpass_temperature_max),
      fn("hydrogen_cracking_risk", &hydrogen_cracking_risk),
  }};
  return m;
}

}  // namespace vorn::lib::welding
