// Module demographics: population rates and indicators. Each quotient is
// formed first and then scaled; a population, count or rate divided by must
// be positive, or the call is refused.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::demographics {

using argument_checks::over_positive;

namespace {

// (num / den) * scale; a den at or below 0 is refused.
double scaled_rate(double num, double den, double scale, const char* what) {
  return over_positive(what, num, den) * scale;
}

}  // namespace

// Crude birth rate: births / population * 1000. A population at or below 0 is refused.
// Returns: births per 1,000 people.
double crude_birth_rate(double births, double population) { return scaled_rate(births, population, 1000.0, "population"); }

// Crude death rate: deaths / population * 1000. A population at or below 0 is refused.
// Returns: deaths per 1,000 people.
double crude_death_rate(double deaths, double population) { return scaled_rate(deaths, population, 1000.0, "population"); }

// Rate of natural increase: birth rate minus death rate, both in the same units (e.g. per 1,000).
// Returns: the difference, in the rates' units.
double natural_increase_rate(double birth_rate, double death_rate) { return birth_rate - death_rate; }

// Total fertility rate as the product x0 * x1 of its two factors (e.g. the summed age-specific
// fertility rates per woman and the width of the age bands in years).
// Returns: the product (children per woman for those factors).
double total_fertility_rate(double x0, double x1) { return x1 * x0; }

// Infant mortality rate: infant deaths / live births * 1000. Live births at or below 0 are refused.
// Returns: deaths per 1,000 live births.
double infant_mortality_rate(double infant_deaths, double live_births) {
  return scaled_rate(infant_deaths, live_births, 1000.0, "live_births");
}

// Life expectancy as the quotient x0 / x1 (e.g. total person-years still to be lived T_x over
// survivors l_x). An x1 at or below 0 is refused.
// Returns: the life expectancy, in years for those inputs.
double life_expectancy_approx(double x0, double x1) { return over_positive("x1", x0, x1); }

// Dependency ratio (young + old) / working-age population * 100. A working-age population at or
// below 0 is refused.
// Returns: dependants per 100 people of working age.
double dependency_ratio(double young, double old, double working) { return scaled_rate(old + young, working, 100.0, "working"); }

// Sex ratio males / females * 100. Females at or below 0 are refused.
// Returns: males per 100 females.
double sex_ratio(double males, double females) { return scaled_rate(males, females, 100.0, "females"); }

// Population growth rate (births - deaths + net migration) / population * 100. A population at or
// below 0 is refused.
// Returns: the growth rate in percent.
double population_growth_rate(double births, double deaths, double migration, double population) {
  return scaled_rate((births - deaths) + migration, population, 100.0, "population");
}

// Rule-of-70 doubling time 70 / rate, the rate in percent per year. A rate at or below 0 never
// doubles and is refused.
// Returns: the doubling time in years.
double doubling_time(double rate) { return over_positive("rate", 70.0, rate); }

// Urban share urban / total population * 100. A total at or below 0 is refused.
// Returns: the urban percentage.
double urbanization_rate(double urban, double total) { return scaled_rate(urban, total, 100.0, "total"); }

// Rough median age 15 + 50 * (1 - q0 / 100) - 10 * (q1 / 100) from two percentages (q0 the share of
// young people, q1 a second share), not clamped: it may be negative or above 100.
// Returns: the estimated median age in years.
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
