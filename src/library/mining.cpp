// Module mining: calculators of mine planning and mineral processing. A
// divisor below 1e-30 in absolute value gives 0 (exactly 1e-30 divides);
// nothing is clamped, so negative arguments pass through.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"

namespace vorn::lib::mining {

using formula::quotient_unless_tiny;
using formula::tiny_divisor;

namespace {
// (a / b) * 100, or 0 for a tiny b.
double percent_of(double a, double b) { return tiny_divisor(b) ? 0.0 : (a / b) * 100; }
}  // namespace

double ore_grade(double a, double b) { return percent_of(a, b); }

double strip_ratio(double waste, double ore) { return quotient_unless_tiny(waste, ore, 0.0); }

double recovery_rate(double a, double b) { return percent_of(a, b); }

double mill_throughput(double a, double b) { return a * b; }

// Bond's law; a feed finer than the product gives a negative energy.
double bond_work_index_energy(double work_index, double product, double feed) {
  if (product <= 0 || feed <= 0) return 0.0;
  return (10 * work_index) * (1 / std::sqrt(product) - 1 / std::sqrt(feed));
}

double cut_off_grade(double a, double b, double c, double d) { return percent_of(a + b, c * d); }

double dilution_factor(double waste, double ore) { return percent_of(waste, waste + ore); }

double net_smelter_return(double a, double b, double c, double d) { return ((((a * b) / 100) * c) / 100) - d; }

double reserve_life(double a, double b) { return quotient_unless_tiny(a, b, 0.0); }

double powder_factor(double a, double b) { return quotient_unless_tiny(a, b, 0.0); }

double ventilation_quantity(double a, double b) { return a * b; }

double subsidence_factor(double a, double b) { return quotient_unless_tiny(a, b, 0.0); }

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
