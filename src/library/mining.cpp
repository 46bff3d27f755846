// Module mining: calculators of mine planning and mineral processing. A
// divisor of 0 that has no quotient is refused; where the true value is
// infinite (no production, no paying grade, no ore under the waste) the
// reply is non_finite_result. Nothing is clamped, so negative arguments pass
// through.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/argument_checks.h"

namespace vorn::lib::mining {

using argument_checks::over_nonzero;

namespace {
// (a / b) * 100, refusing a b of 0.
double percent_of(double a, double b, const char* name) { return over_nonzero(name, a, b) * 100; }
}  // namespace

// Ore grade, 100 * a / b: the metal (or mineral) content a over the ore mass b. A b of 0 is
// refused.
// Returns: the grade in percent.
double ore_grade(double a, double b) { return percent_of(a, b, "ore mass b"); }

// Stripping ratio, waste / ore (tonnes or volumes). No ore makes the ratio infinite
// (non_finite_result).
// Returns: the units of waste per unit of ore.
double strip_ratio(double waste, double ore) { return waste / ore; }

// Metallurgical recovery, 100 * a / b: the metal recovered a over the metal in the feed b. A b of 0
// is refused.
// Returns: the recovery in percent.
double recovery_rate(double a, double b) { return percent_of(a, b, "metal in the feed b"); }

// Mill throughput as a product, a * b (such as the feed rate in tonnes per hour times the operating
// hours).
// Returns: the product, the tonnage processed.
double mill_throughput(double a, double b) { return a * b; }

// Comminution energy by Bond's law, 10 Wi (1 / sqrt(P80) - 1 / sqrt(F80)), with the work index Wi
// in kWh/t and the product and feed 80 % passing sizes in micrometres. A size at or below 0 is
// refused; a feed finer than the product gives a negative energy.
// Returns: the specific energy in kWh per tonne.
double bond_work_index_energy(double work_index, double product, double feed) {
  if (product <= 0 || feed <= 0)
    fail("product and feed sizes must be positive, got " + num::format_float64(product) + " and " +
         num::format_float64(feed));
  return (10 * work_index) * (1 / std::sqrt(product) - 1 / std::sqrt(feed));
}

// Break-even cut-off grade, 100 * (a + b) / (c * d): the costs a and b (such as mining and
// processing per tonne) over the value of a unit of metal c (price) times the recovery d as a
// fraction. A c * d of 0 (no value recovered) makes the grade infinite (non_finite_result).
// Returns: the cut-off grade in percent.
double cut_off_grade(double a, double b, double c, double d) { return ((a + b) / (c * d)) * 100; }

// Mining dilution, 100 * waste / (waste + ore). A total of 0 is refused.
// Returns: the dilution in percent.
double dilution_factor(double waste, double ore) { return percent_of(waste, waste + ore, "waste + ore"); }

// Net smelter return, (a * b / 100) * c / 100 - d: such as the grade a in percent times the tonnage
// or price b, times the payable share c in percent, less the charges d. No guard.
// Returns: the net return, in the currency of the product and d.
double net_smelter_return(double a, double b, double c, double d) { return ((((a * b) / 100) * c) / 100) - d; }

// Life of a reserve, a / b: the reserves over the annual production. With no production the life is
// infinite (non_finite_result).
// Returns: the life in years (for an annual rate).
double reserve_life(double a, double b) { return a / b; }

// Blasting powder factor, a / b: the explosive mass over the rock broken (tonnes or cubic metres).
// A b of 0 is refused.
// Returns: the explosive per unit of rock (kg/t or kg/m^3).
double powder_factor(double a, double b) { return over_nonzero("rock broken b", a, b); }

// Ventilation air quantity, a * b: the air velocity times the airway cross-section (m/s times m^2).
// Returns: the air flow in m^3/s for those units.
double ventilation_quantity(double a, double b) { return a * b; }

// Subsidence factor, a / b: the maximum surface subsidence over the extracted seam thickness. A b of
// 0 is refused.
// Returns: the factor (dimensionless).
double subsidence_factor(double a, double b) { return over_nonzero("seam thickness b", a, b); }

const Module& module() {
  static const Module m{"mining", {
      fn("ore_grade", &ore_grade),
      fn("strip_ratio", &strip_ratio),
      fn("recovery_rate", &recovery_rate),
      fn("mill_throughput", &mill_throughput),
      fn("bond_work_index_energy", &bond_work_index_energy),
      fn("cut_off_grade", &cut_off_grade),
      fn("dilution_factor", &dilution_factor),
      fn("net_smelter_return", &net_smelter_return),
      fn("reserve_life", &reserve_life),
      fn("powder_factor", &powder_factor),
      fn("ventilation_quantity", &ventilation_quantity),
      fn("subsidence_factor", &subsidence_factor),
  }};
  return m;
}

}  // namespace vorn::lib::mining
