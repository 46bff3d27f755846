// Module water_chemistry: pH, hardness, alkalinity and treatment figures.
// log10 and pow are the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::water_chemistry {

namespace {
// a - b, or 0.0 when the difference is negative.
double clamped_difference(double a, double b) {
  const double d = a - b;
  return d < 0 ? 0.0 : d;
}
}  // namespace

// pH from the hydrogen ion activity: -log10([H+]) with [H+] in mol/L. A concentration of zero
// (an infinite pH) or below (no logarithm) is answered as non_finite_result: a pH of 14 would be a
// reading nobody took.
// Returns: the pH.
double ph_from_hydrogen_ion(double hydrogen_ion) { return -std::log10(hydrogen_ion); }
// Hydrogen ion activity from pH: 10^-pH.
// Returns: [H+], in mol/L.
double hydrogen_ion_from_ph(double ph) { return std::pow(10.0, -ph); }
// Total hardness as CaCO3 from calcium and magnesium (mg/L): 2.497 * Ca + 4.118 * Mg.
// Returns: the hardness, in mg/L as CaCO3.
double water_hardness(double calcium, double magnesium) { return rt::fma(calcium, 2.497, magnesium * 4.118); }
// Total alkalinity as CaCO3 from the ion concentrations (mg/L): 0.82 * bicarbonate + 1.67 *
// carbonate + 2.94 * hydroxide (the equivalent-weight ratios to CaCO3).
// Returns: the alkalinity, in mg/L as CaCO3.
double alkalinity_as_caco3(double bicarbonate, double carbonate, double hydroxide) {
  return rt::fma(hydroxide, 2.94, rt::fma(bicarbonate, 0.82, carbonate * 1.67));
}
// Langelier saturation index: the measured pH minus the saturation pH of calcium carbonate.
// Returns: the LSI (positive: scale-forming; negative: corrosive; 0: balanced).
double langelier_saturation_index(double ph_measured, double ph_saturation) { return ph_measured - ph_saturation; }
// Estimated Secchi disk depth from turbidity: 1.13 / NTU^0.59 (an empirical power law). A
// turbidity of zero (an unbounded depth under the law) or below (no real power) is answered as
// non_finite_result rather than a fixed 10 m.
// Returns: the depth, in metres.
double turbidity_ntu_to_sdd(double turbidity_ntu) { return 1.13 / std::pow(turbidity_ntu, 0.59); }
// Chlorine demand: the dose minus the residual (mg/L), not below 0.
// Returns: the demand, in mg/L; 0.0 when the residual exceeds the dose.
double chlorine_demand(double dose, double residual) { return clamped_difference(dose, residual); }
// Dissolved oxygen deficit: the saturation concentration minus the measured one (mg/L), not below
// 0.
// Returns: the deficit, in mg/L; 0.0 when the water is supersaturated.
double dissolved_oxygen_deficit(double saturation, double measured) { return clamped_difference(saturation, measured); }
// Total dissolved solids from electrical conductivity: conductivity (uS/cm) * factor (typically
// 0.55 to 0.7).
// A negative argument is refused.
// Returns: the TDS, in mg/L.
double conductivity_tds(double conductivity, double factor) {
  if (conductivity < 0) fail("conductivity must not be negative, got " + num::format_float64(conductivity));
  if (factor < 0) fail("factor must not be negative, got " + num::format_float64(factor));
  return conductivity * factor;
}

// BOD removal efficiency: (influent - effluent) / influent * 100, not below 0.
// An influent of zero or below is refused.
// Returns: the removal, in percent; 0.0 when the effluent exceeds the influent.
double bod_removal(double influent, double effluent) {
  if (!(influent > 0)) fail("influent must be positive, got " + num::format_float64(influent));
  const double r = ((influent - effluent) / influent) * 100.0;
  return r < 0 ? 0.0 : r;
}

const Module& module() {
  static const Module m{"water_chemistry", {
      fn("ph_from_hydrogen_ion", &ph_from_hydrogen_ion),
      fn("hydrogen_ion_from_ph", &hydrogen_ion_from_ph),
      fn("water_hardness", &water_hardness),
      fn("alkalinity_as_caco3", &alkalinity_as_caco3),
      fn("langelier_saturation_index", &langelier_saturation_index),
      fn("turbidity_ntu_to_sdd", &turbidity_ntu_to_sdd),
      fn("chlorine_demand", &chlorine_demand),
      fn("dissolved_oxygen_deficit", &dissolved_oxygen_deficit),
      fn("conductivity_tds", &conductivity_tds),
      fn("bod_removal", &bod_removal),
  }};
  return m;
}

}  // namespace vorn::lib::water_chemistry
