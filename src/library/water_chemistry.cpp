// Module water_chemistry: pH, hardness, alkalinity and treatment figures.
// log10 and pow are the C library's.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::water_chemistry {

namespace {
// a - b, or 0.0 when the difference is negative.
double clamped_difference(double a, double b) {
  const double d = a - b;
  return d < 0 ? 0.0 : d;
}
}  // namespace

// Zero and negative concentrations read as the alkaline end of the scale.
double ph_from_hydrogen_ion(double a) { return a <= 0 ? 14.0 : -std::log10(a); }
double hydrogen_ion_from_ph(double a) { return std::pow(10.0, -a); }
double water_hardness(double a, double b) { return std::fma(a, 2.497, b * 4.118); }
double alkalinity_as_caco3(double a, double b, double c) { return std::fma(c, 2.94, std::fma(a, 0.82, b * 1.67)); }
double langelier_saturation_index(double a, double b) { return a - b; }
double turbidity_ntu_to_sdd(double a) { return a <= 0 ? 10.0 : 1.13 / std::pow(a, 0.59); }
double chlorine_demand(double a, double b) { return clamped_difference(a, b); }
double dissolved_oxygen_deficit(double a, double b) { return clamped_difference(a, b); }
double conductivity_tds(double a, double b) { return (a < 0 || b < 0) ? 0.0 : a * b; }

double bod_removal(double a, double b) {
  if (a <= 0) return 0.0;
  const double r = ((a - b) / a) * 100.0;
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
