// Module entomology: closed-form calculators of insect development,
// population growth, trapping and pest control. Nothing is guarded: a zero
// divisor, the logarithm of zero or of a negative value and an overflowing
// exponential surface as a non-finite result.

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::entomology {

// Daily degree-days by the average method without an upper threshold: max(0, (t_max + t_min) / 2 -
// base), temperatures in one unit.
// Returns: the degree-days for the day.
double degree_days(double t_max, double t_min, double base) {
  const double m = (t_min + t_max) * 0.5 - base;
  return m < 0 ? 0.0 : m;
}

// Accumulated degree-days: daily degree-days times the number of days.
// Returns: the accumulated degree-days.
double accumulated_degree_days(double daily, double days) { return days * daily; }

// Exponential growth N0 e^(r t) at the intrinsic rate of increase r (runtime exponential; overflow
// fails as non-finite).
// Returns: the population at time t.
double population_growth_intrinsic(double n0, double rate, double time) { return rt::exp(time * rate) * n0; }

// Net reproductive rate R0 as survivorship times fecundity (sum of l_x m_x for one age class).
// Returns: R0, offspring per individual per generation.
double net_reproductive_rate(double survivorship, double fecundity) { return fecundity * survivorship; }

// Mean generation time ln(R0) / r (runtime logarithm). Unguarded: r = 0 or R0 at or below 0 fails
// as non-finite.
// Returns: the generation time, in the inverse of r's time unit.
double generation_time(double r0, double rate) { return rt::ln(r0) / rate; }

// Population doubling time ln 2 / r. r = 0 fails the call as non-finite.
// Returns: the doubling time, in the inverse of r's time unit.
double doubling_time_population(double rate) { return rt::kLn2 / rate; }

// Simpson diversity 1 - D from the dominance index D = sum p^2.
// Returns: the diversity, 0 to 1 for a valid D.
double species_diversity_simpson(double dominance) { return 1.0 - dominance; }

// Trap catch index: insects caught per trap per unit time, catch / (traps * time). A zero divisor
// fails the call as non-finite. A negative catch_count is refused.
// Returns: the catch per trap per time unit.
double trap_catch_index(double catch_count, double traps, double time) {
  argument_checks::require_non_negative("catch_count", catch_count);
  return catch_count / (time * traps);
}

// Infestation rate infested / inspected * 100. Zero inspected fails the call as non-finite.
// Returns: the percent infested.
double infestation_rate(double infested, double inspected) { return (infested / inspected) * 100.0; }

// Control efficacy (control - treated) / control * 100 from pest counts in the control and treated
// plots (Abbott-style). A zero control fails the call as non-finite.
// Returns: the efficacy in percent (negative when the treatment did worse).
double biocontrol_efficacy(double treated, double control) { return ((control - treated) / control) * 100.0; }

// Larval mortality (start - surviving) / start * 100. A zero start fails the call as non-finite.
// Returns: the mortality in percent.
double larval_mortality_rate(double start, double surviving) { return ((start - surviving) / start) * 100.0; }

// Insect metabolic rate 0.01 m^0.75 e^(0.07 T), from body mass and temperature (the power as
// e^(0.75 ln m): 0 at m = 0, a negative mass fails as non-finite).
// Returns: the metabolic rate, in the units the 0.01 coefficient implies.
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
