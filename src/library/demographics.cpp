// Module demographics: population rates and indicators. Each quotient is
// formed first and then scaled; a zero or negative divisor answers 0.0.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::demographics {

namespace {
// (num / den) * scale, or 0.0 when den is not positive.
double scaled_rate(double num, double den, double scale) { return den <= 0 ? 0.0 : (num / den) * scale; }
}  // namespace

double crude_birth_rate(double births, double population) { return scaled_rate(births, population, 1000.0); }

double crude_death_rate(double deaths, double population) { return scaled_rate(deaths, population, 1000.0); }

double natural_increase_rate(double birth_rate, double death_rate) { return birth_rate - death_rate; }

double total_fertility_rate(double x0, double x1) { return x1 * x0; }

double infant_mortality_rate(double infant_deaths, double live_births) {
  return scaled_rate(infant_deaths, live_births, 1000.0);
}

double life_expectancy_approx(double x0, double x1) { return formula::quotient_if_positive(x0, x1, 0.0); }

double dependency_ratio(double young, double old, double working) { return scaled_rate(old + young, working, 100.0); }

double sex_ratio(double males, double females) { return scaled_rate(males, females, 100.0); }

double population_growth_rate(double births, double deaths, double migration, double population) {
  return scaled_rate((births - deaths) + migration, population, 100.0);
}

double doubling_time(double rate) { return formula::quotient_if_positive(70.0, rate, 0.0); }

double urbanization_rate(double urban, double total) { return scaled_rate(urban, total, 100.0); }

// No clamp: the estimate may be negative or above 100.
double median_age_estimate(double q0, double q1) {
  const double u = rt::fma(1 - q0 / 100.0, 50.0, 15.0);
  return rt::fma(q1 / 100.0, -10.0, u);
}

const Module& module() {
  static const Module m{"demographics", {
      fn("crude_birth_rate", &crude_birth_rate),
      fn("crude_death_rate", &crude_death_rate),
      fn("natural_increase_rate", &natural_increase_rate),
      fn("total_fertility_rate", &total_fertility_rate),
      fn("infant_mortality_rate", &infant_mortality_rate),
      fn("life_expectancy_approx", &life_expectancy_approx),
      fn("dependency_ratio", &dependency_ratio),
      fn("sex_ratio", &sex_ratio),
      fn("population_growth_rate", &population_growth_rate),
      fn("doubling_time", &doubling_time),
      fn("urbanization_rate", &urbanization_rate),
      fn("median_age_estimate", &median_age_estimate),
  }};
  return m;
}

}  // namespace vorn::lib::demographics
