// Module welding: arc heat input, carbon equivalent, cooling, dilution and
// fillet relations. No formula is guarded: a zero divisor or an overflow is a
// non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::welding {

// Arc heat input: V * I / travel speed (V, A and mm/s give J/mm), with no arc-efficiency factor. No
// guard: a zero speed gives a non-finite result.
// Returns: the heat input, in J per unit length.
double heat_input(double voltage, double current, double travel_speed) { return (current * voltage) / travel_speed; }
// Arc heat input in kJ/mm: V * I * 60 / (travel speed * 1000), with the travel speed in mm/min. No
// guard: a zero speed gives a non-finite result.
// Returns: the heat input, in kJ/mm.
double heat_input_kj(double voltage, double current, double travel_speed) {
  return ((current * voltage) * 60.0) / (travel_speed * 1000.0);
}

// IIW carbon equivalent of a steel from its composition in weight percent: C + Mn/6 + (Cr + Mo +
// V)/5 + (Ni + Cu)/15.
// Returns: the carbon equivalent, in weight percent (above about 0.45 usually calls for preheat).
double preheat_carbon_equivalent(double c, double mn, double cr, double mo, double v, double ni, double cu) {
  return ((mn / 6.0 + c) + ((mo + cr) + v) / 5.0) + (cu + ni) / 15.0;
}

// Two-dimensional (thin plate) cooling term: (temp_2 - temp_1)^2 / divisor, the squared difference
// of the two temperatures over the plate and heat-input factor. No guard: a zero divisor gives a
// non-finite result.
// Returns: the cooling term, in squared temperature per unit of the divisor.
double cooling_rate_2d(double divisor, double temp_1, double temp_2) {
  return ((temp_2 - temp_1) * (temp_2 - temp_1)) / divisor;
}
// Weld dilution: part / (part + other_part) * 100, the melted base-metal area over the whole fusion
// zone (base plus filler). No guard: a zero total gives a non-finite result.
// Returns: the dilution, in percent.
double weld_dilution(double part, double other_part) { return (part / (part + other_part)) * 100.0; }
// Electrode consumption: a * b, e.g. the deposited weld metal mass times the electrode-to-deposit
// factor (about 1.6 for stick electrodes, to cover stub and spatter losses).
// Returns: the electrode mass, in the unit of the deposit.
double electrode_consumption(double a, double b) { return b * a; }
// Travel speed that a deposition rate supports: deposition / (c * b), the deposited mass per time
// over the deposit mass per length (the weld cross-section times the metal density).
// Returns: the travel speed, in length per the deposition's time unit. No guard: a zero divisor
// gives a non-finite result.
double welding_speed_from_deposition(double deposition, double b, double c) { return deposition / (c * b); }
// Weld joint efficiency: the joint's strength over the base metal's strength (same unit), * 100. No
// guard: a zero reference gives a non-finite result.
// Returns: the efficiency, in percent.
double joint_efficiency(double joint_value, double reference_value) { return (joint_value / reference_value) * 100.0; }
// Effective throat of an equal-leg fillet weld: leg * 0.707 (leg / sqrt 2).
// Returns: the throat thickness, in the leg's length unit.
double throat_thickness_fillet(double leg) { return leg * 0.707; }
// Allowable load of a fillet weld in shear: throat * length * allowable shear stress (e.g. mm, mm
// and MPa give N).
// Returns: the allowable force, in the unit the product gives.
double allowable_shear_fillet(double throat, double length, double allowable_stress) {
  return (length * throat) * allowable_stress;
}
// Maximum interpass temperature from the carbon equivalent a: 350 - 200 a (one fused multiply-add).
// Returns: the temperature limit, in degrees C.
double interpass_temperature_max(double a) { return rt::fma(a, -200.0, 350.0); }
// Hydrogen cracking risk index: 10 a + 0.5 b + c, a weighted sum of three factors (e.g. carbon
// equivalent, diffusible hydrogen and restraint).
// Returns: the index (higher means more risk).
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
