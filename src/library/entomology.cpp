// Module entomology: closed-form calculators of insect development,
// population growth, trapping and pest control. Nothing is guarded: a zero
// divisor, the logarithm of zero or of a negative value and an overflowing
// exponential surface as a non-finite result.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::entomology {

// Average method without an upper threshold, floored at 0 after the base.
double degree_days(double t_max, double t_min, double base) {
  const double m = (t_min + t_max) * 0.5 - base;
  return m < 0 ? 0.0 : m;
}

double accumulated_degree_days(double daily, double days) { return days * daily; }

double population_growth_intrinsic(double n0, double rate, double time) { return rt::exp(time * rate) * n0; }

double net_reproductive_rate(double survivorship, double fecundity) { return fecundity * survivorship; }

double generation_time(double r0, double rate) { return rt::ln(r0) / rate; }

double doubling_time_population(double rate) { return rt::kLn2 / rate; }

double species_diversity_simpson(double dominance) { return 1.0 - dominance; }

double trap_catch_index(double catch_count, double traps, double time) { return catch_count / (time * traps); }

double infestation_rate(double infested, double inspected) { return (infested / inspected) * 100.0; }

double biocontrol_efficacy(double treated, double control) { return ((control - treated) / control) * 100.0; }

double larval_mortality_rate(double start, double surviving) { return ((start - surviving) / start) * 100.0; }

// 3/4-power mass law, the power as e^(0.75 ln m): 0 at m = 0, NaN below.
double metabolic_rate_insect(double mass, double temperature) {
  const double p = rt::exp(0.75 * rt::ln(mass));
  return rt::exp(0.07 * temperature) * (p * 0.01);
}

const Module& module() {
  static const Module m{"entomology", {
      fn("degree_days", &degree_days),
      fn("accumulated_degree_days", &accumulated_degree_days),
      fn("population_growth_intrinsic", &population_growth_intrinsic),
      fn("net_reproductive_rate", &net_reproductive_rate),
      fn("generation_time", &generation_time),
      fn("doubling_time_population", &doubling_time_population),
      fn("species_diversity_simpson", &species_diversity_simpson),
      fn("trap_catch_index", &trap_catch_index),
      fn("infestation_rate", &infestation_rate),
      fn("biocontrol_efficacy", &biocontrol_efficacy),
      fn("larval_mortality_rate", &larval_mortality_rate),
      fn("metabolic_rate_insect", &metabolic_rate_insect),
  }};
  return m;
}

}  // namespace vorn::lib::entomology
