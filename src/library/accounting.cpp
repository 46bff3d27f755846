// Module accounting: depreciation, time value of money, growth, break-even
// and financial ratios. Powers are the runtime's x^y (whole exponents by
// repeated squaring, so a negative base is allowed with them); Int
// arguments are converted to Float64 before any arithmetic. A ratio over a
// zero divisor is the division's infinity (non_finite_result); a margin of
// no revenue and a life, year or span outside its range are refused.
#include <cstdint>
#include <limits>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::accounting {

namespace {

double as_double(int64_t v) { return static_cast<double>(v); }

void require_life(int64_t life) {
  if (life < 1) fail("life must be at least 1 year, got " + num::format_int(life));
}

}  // namespace

// Yearly straight-line depreciation (cost - salvage) / life. A life below 1 year is refused.
// Returns: the depreciation per year, in the cost's currency.
double straight_line_depreciation(double cost, double salvage, int64_t life) {
  require_life(life);
  return (cost - salvage) / as_double(life);
}

// Book value after `years` years of declining-balance depreciation at the fractional rate: cost (1
// - rate)^years. Negative years are refused.
// Returns: the remaining book value, in the cost's currency.
double declining_balance(double cost, double rate, int64_t years) {
  if (years < 0) fail("years must not be negative, got " + num::format_int(years));
  return cost * rt::pow(1.0 - rate, as_double(years));
}

// Sum-of-the-years'-digits depreciation for one year (1-based) of the life: (cost - salvage) (life
// - year + 1) / (life (life + 1) / 2). A year past the life is fully depreciated and answers 0.0;
// a life below 1 or a year below 1 is refused.
// Returns: that year's depreciation, in the cost's currency.
double sum_of_years_digits(double cost, double salvage, int64_t life, int64_t year) {
  require_life(life);
  if (year < 1) fail("year must be at least 1, got " + num::format_int(year));
  if (year > life) return 0.0;
  const double l = as_double(life), y = as_double(year);
  return (cost - salvage) * ((l - y) + 1.0) / (((l + 1.0) * l) * 0.5);
}

// Future value of a single sum compounded once per period: present_value (1 + rate)^periods, rate
// as a fraction per period (negative periods discount).
// Returns: the value after the periods, in present_value's currency.
double future_value(double present_value, double rate, int64_t periods) {
  return rt::pow(1.0 + rate, as_double(periods)) * present_value;
}

// Present value of a single future sum discounted once per period: future_value / (1 +
// rate)^periods, rate as a fraction per period; a rate of exactly -1 is refused unless periods is 0.
// Returns: the value today, in future_value's currency.
double present_value_single(double future_value, double rate, int64_t periods) {
  return future_value / rt::pow(1.0 + rate, as_double(periods));
}

// Gross profit margin (revenue - cogs) / revenue. Zero revenue has no margin and is refused.
// Returns: the margin as a fraction of revenue (0.4 for 40%).
double gross_profit_margin(double revenue, double cogs) {
  if (revenue == 0.0) fail("revenue must not be zero");
  return (revenue - cogs) / revenue;
}

// Net profit margin net_income / revenue. Zero revenue has no margin and is refused.
// Returns: the margin as a fraction of revenue.
double net_profit_margin(double net_income, double revenue) {
  if (revenue == 0.0) fail("revenue must not be zero");
  return net_income / revenue;
}

// Current ratio: current assets over current liabilities. Zero liabilities give an unbounded
// ratio: non_finite_result.
// Returns: the ratio assets / liabilities.
double current_ratio(double assets, double liabilities) { return assets / liabilities; }

// Debt-to-equity ratio: total debt over shareholders' equity. Zero equity gives an unbounded
// ratio: non_finite_result.
// Returns: the ratio debt / equity.
double debt_to_equity(double debt, double equity) { return debt / equity; }

// Return on equity: net income over shareholders' equity. Zero equity gives an unbounded return:
// non_finite_result.
// Returns: the return as a fraction of equity (0.15 for 15%).
double return_on_equity(double net_income, double equity) { return net_income / equity; }

// Break-even volume: fixed costs over the contribution margin per unit (price - variable_cost). A
// zero margin never breaks even (non_finite_result); a negative margin gives a negative count.
// Returns: the number of units to sell to cover fixed costs (not rounded).
double break_even_units(double fixed_costs, double price, double variable_cost) {
  return fixed_costs / (price - variable_cost);
}

// Compound annual growth rate (ending / beginning)^(1/years) - 1. Years below 1 are refused; growth
// from a zero beginning value to another is unbounded (non_finite_result), from 0 to 0 has no rate
// (refused); a negative ratio over more than one year is refused (its root is not real).
// Returns: the growth rate per year as a fraction (0.05 for 5%).
double compound_annual_growth(double beginning, double ending, int64_t years) {
  if (years < 1) fail("years must be at least 1, got " + num::format_int(years));
  if (beginning == 0.0) {
    if (ending == 0.0) fail("growth from 0 to 0 has no rate");
    return std::numeric_limits<double>::infinity();
  }
  const double ratio = ending / beginning;
  if (ratio < 0.0 && years > 1)
    fail("ending / beginning must not be negative over more than one year (its root is not real), got " +
         num::format_float64(ratio));
  return rt::pow(ratio, 1.0 / as_double(years)) - 1.0;
}

const Module& module() {
  static const Module m{"accounting", {
      fn("straight_line_depreciation", &straight_line_depreciation),
      fn("declining_balance", &declining_balance),
      fn("sum_of_years_digits", &sum_of_years_digits),
      fn("future_value", &future_value),
      fn("present_value_single", &present_value_single),
      fn("gross_profit_margin", &gross_profit_margin),
      fn("net_profit_margin", &net_profit_margin),
      fn("current_ratio", &current_ratio),
      fn("debt_to_equity", &debt_to_equity),
      fn("return_on_equity", &return_on_equity),
      fn("break_even_units", &break_even_units),
      fn("compound_annual_growth", &compound_annual_growth),
  }};
  return m;
}

}  // namespace vorn::lib::accounting
