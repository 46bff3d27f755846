// economic_indicators: textbook macro-economic ratios. Rates are fractions
// (real_gdp divides by an index based at 100). Every divisor, however small,
// is divided by: a zero one gives an unbounded value (non_finite_result), and
// a share of a zero labour force is refused. gini_coefficient takes the list
// as given: negative values enter the sums, infinities end in NaN.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/rtmath.h"

namespace vorn::lib::economic_indicators {

// GDP growth (current - previous) / previous as a fraction. A previous value of 0 answers
// non_finite_result.
// Returns: the growth rate (0.03 = 3 %).
double gdp_growth(double current, double previous) { return (current - previous) / previous; }

// Inflation (now - before) / before from two price levels, as a fraction. A before of 0 answers
// non_finite_result.
// Returns: the inflation rate (0.02 = 2 %).
double inflation_rate(double now, double before) { return gdp_growth(now, before); }

// Unemployment rate: unemployed over labour force, as a fraction. A labour force of 0 is refused.
// Returns: the rate (0.05 = 5 %).
double unemployment_rate(double unemployed, double labour_force) {
  if (labour_force == 0) fail("labour_force must not be zero");
  return unemployed / labour_force;
}

// Real GDP: nominal GDP / deflator * 100, the deflator an index based at 100. A deflator of 0
// answers non_finite_result.
// Returns: the real GDP, in the nominal GDP's currency.
double real_gdp(double nominal, double deflator) { return (nominal / deflator) * 100.0; }

// Gini coefficient of a distribution: (2 sum i x_(i) - S (n + 1)) / (S n) over the values sorted
// ascending (i from 1, S their sum). Values are taken as given (negatives enter the sums). An empty
// list (no distribution) is refused; one value, or a sum of exactly 0 (nothing to share unequally),
// answers 0.0.
// Returns: the Gini coefficient (0 equal, towards 1 concentrated).
//
// Ties keep input order (what a straight insertion sort gives; equal values, so the sums are the
// same either way); W = sum of i x(i) is accumulated by fma.
double gini_coefficient(const std::vector<double>& values) {
  const std::size_t n = values.size();
  if (n == 0) fail("values is empty: no distribution to measure");
  if (n < 2) return 0.0;
  guard::check_allocation(n, sizeof(double));
  std::vector<double> x = values;
  std::stable_sort(x.begin(), x.end(), [](double a, double b) { return a < b; });
  double s = 0.0;
  for (double v : x) s += v;
  if (s == 0) return 0.0;
  double w = 0.0;
  for (std::size_t i = 0; i < n; ++i) w = rt::fma(static_cast<double>(i + 1), x[i], w);
  const double count = static_cast<double>(n);
  return rt::fma(2.0, w, -(s * (count + 1.0))) / (s * count);
}

// Phillips-curve inflation deviation (natural rate - unemployment) * slope.
// Returns: the deviation of inflation from expected, in the rates' units.
double phillips_curve(double unemployment, double natural_rate, double slope) {
  return (natural_rate - unemployment) * slope;
}

// Okun's law: the output gap over the Okun coefficient (2 when omitted) gives the change in
// unemployment. A coefficient of 0 answers non_finite_result.
// Returns: the unemployment change, in the gap's units (percentage points).
double okuns_law(double gap, std::optional<double> coefficient) {
  if (!coefficient) return gap * 0.5;
  return gap / *coefficient;
}

// Velocity of money: nominal GDP over money supply. A money supply of 0 answers non_finite_result.
// Returns: the velocity (turnovers per period).
double velocity_of_money(double nominal_gdp, double money_supply) { return nominal_gdp / money_supply; }

// Approximate Fisher equation: real rate = nominal rate - inflation.
// Returns: the real interest rate, in the rates' units.
double fisher_equation(double nominal_rate, double inflation) { return nominal_rate - inflation; }

// Trade balance: exports - imports.
// Returns: the balance (negative is a deficit), in the currency of the inputs.
double trade_balance(double exports, double imports) { return exports - imports; }

// GDP per person: GDP over population. A population of 0 is refused.
// Returns: the GDP per capita.
double gdp_per_capita(double gdp, double population) {
  if (population == 0) fail("population must not be zero");
  return gdp / population;
}

// Purchasing-power-parity exchange rate: the price of a basket in the first currency over its price
// in the second. A second price of 0 answers non_finite_result.
// Returns: units of the first currency per unit of the second.
double purchasing_power_parity(double price_first, double price_second) { return price_first / price_second; }

const Module& module() {
  static const Module m{"economic_indicators", {
      fn("gdp_growth", &gdp_growth),
      fn("inflation_rate", &inflation_rate),
      fn("unemployment_rate", &unemployment_rate),
      fn("real_gdp", &real_gdp),
      fn("gini_coefficient", &gini_coefficient),
      fn("phillips_curve", &phillips_curve),
      fn("okuns_law", &okuns_law),
      fn("velocity_of_money", &velocity_of_money),
      fn("fisher_equation", &fisher_equation),
      fn("trade_balance", &trade_balance),
      fn("gdp_per_capita", &gdp_per_capita),
      fn("purchasing_power_parity", &purchasing_power_parity),
  }};
  return m;
}

}  // namespace vorn::lib::economic_indicators
